// The last four arguments of the card operations that set a PIN or a key.
#pragma once

#include "cardapi/key_wrapping.h"
#include "cardapi/valcora_card_api.h"

namespace valcora {

// Reads the public half of the import key from a card that takes the protected path; other cards need none.
class WrappingKey {
public:
    explicit WrappingKey(ValcoraCardAPI& card)
        : m_modulus(card.IsProtected() ? ReadImportModulus(card) : Bytes{}) {}

    [[nodiscard]] static const u8* Exponent() { return kImportExponent.data(); }
    [[nodiscard]] static u32 ExponentLength() { return LengthOf(kImportExponent); }
    [[nodiscard]] const u8* Modulus() const { return m_modulus.data(); }
    [[nodiscard]] u32 ModulusLength() const { return LengthOf(m_modulus); }

private:
    Bytes m_modulus;
};

}  // namespace valcora
