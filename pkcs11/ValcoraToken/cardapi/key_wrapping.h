// How PINs and keys are hidden on their way to a protected card.
#pragma once

#include <array>

#include "core/bytes.h"
#include "valcora/card_api.h"

namespace valcora {

// The card's import key, as initialisation has it made.
inline constexpr u16 kImportKeyBits = 1280;
inline constexpr std::size_t kImportModulusSize = kImportKeyBits / 8;
inline constexpr std::array<u8, 3> kImportExponent{0x01, 0x00, 0x01};

// Fails on a card without import key; such a card needs none, so pass it an empty modulus.
Bytes ReadImportModulus(ICardAPI& card);

// The public half of the import key.
struct WrappingKey {
    ByteView exponent;
    ByteView modulus;
};

// What a PKCS #1 v1.5 block adds to its payload at the least.
inline constexpr std::size_t kWrappingOverhead = 11;

// The payload in an encrypted block of type 2. ckeArgumentsBad for a key that is missing or too small.
Bytes WrapWithPublicKey(const WrappingKey& key, ByteView payload);

// The same for a PIN, which is padded with zeros to hide its length. ckePinLenRange unless the card can
// hold it.
Bytes WrapPin(const WrappingKey& key, ByteView pin);

// A fresh three-key triple-DES key, for what is too long for one RSA block.
class SessionKey {
public:
    static constexpr std::size_t kSize = 24;

    SessionKey();

    [[nodiscard]] ByteView Value() const { return m_value; }

    // Encrypts whole 8-byte blocks, each by itself.
    [[nodiscard]] Bytes Encrypt(ByteView plain) const;

private:
    SecureArray<kSize> m_value;
};

}  // namespace valcora
