// The key that a host's object brings to the card, checked before anything is written.
#pragma once

#include "token/objects/host_object.h"
#include "valcora/card_api.h"

namespace valcora {

inline constexpr u32 kMaxExponentSize = 8;

// Each is ckeKeySizeRange for a size that the card cannot take. A restricted card takes fewer RSA sizes.
void RequireModulusBits(u64 bits, bool restricted);
void RequireExponentSize(ByteView exponent);
void RequireAesKeySize(std::size_t size);

// ckeGeneralError unless the object can record the length of an AES key.
void RequireValueLength(IPKCSObject& object);

// The Prepare functions give ckeGeneralError for a missing attribute and ckeKeySizeRange for a wrong size,
// and set the attributes that follow from the key. The Import functions make the card's key.
void PreparePublicKey(IPKCSObject& object, bool restricted);
void ImportPublicKey(ICardAPI& card, IPKCSObject& object, const IFID& path);

void PrepareSecretKey(IPKCSObject& object);
void ImportSecretKey(ICardAPI& card, IPKCSObject& object, const IFID& path);

// Holds copies, since the object's public exponent gives way to a placeholder while its file is made.
class PrivateKeyMaterial {
public:
    PrivateKeyMaterial(IPKCSObject& object, bool restricted);

    // Empty when the object has none.
    [[nodiscard]] ByteView PublicExponent() const { return m_publicExponent; }

    // Makes the card's key and returns its public exponent.
    Bytes Import(ICardAPI& card, const IFID& path) const;

private:
    SecureBytes m_modulus;
    SecureBytes m_publicExponent;
    SecureBytes m_privateExponent;
    SecureBytes m_primes;  // Joined. Empty when the key goes by its private exponent.
};

}  // namespace valcora
