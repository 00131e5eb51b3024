// How PINs and keys are hidden on their way to a protected card.
#pragma once

#include <array>

#include "core/bytes.h"
#include "valcora/card_api.h"

namespace valcora {

// The card's import key, as initialisation has it made.
inline constexpr u16 kImportKeyBits = 1280;
inline constexpr std::array<u8, 3> kImportExponent{0x01, 0x00, 0x01};

// Fails on a card without import key; such a card needs none, so pass it an empty modulus.
Bytes ReadImportModulus(ICardAPI& card);

}  // namespace valcora
