// The host's RSA key pair, under which the card returns verification tickets.
#pragma once

#include <memory>

#include "platform/host_rsa_key.h"

namespace valcora::CryptoServices {

// Empty until generated. Every failure is ckeGeneralError, but for a buffer that is too small.
class CCryptoRSA {
public:
    virtual ~CCryptoRSA() = default;

    // A failure leaves the object empty.
    virtual void GenerateKeyPair(u32 bits);

    // Big-endian; the exponent has 4 bytes. *len is the room on entry, also with a null `out`, and the size
    // on return, also with ckeBufferTooSmall.
    virtual void GetModulus(u8* out, u32* len);
    virtual void GetPublicExponent(u8* out, u32* len);

    // Replaces a big-endian PKCS #1 v1.5 block of *len bytes by its message, and *len by the message's
    // length.
    virtual void Decrypt(u8* data, u32* len);

private:
    std::unique_ptr<platform::HostRsaKey> m_key;
    platform::RsaPublicPart m_publicPart;
};

}  // namespace valcora::CryptoServices
