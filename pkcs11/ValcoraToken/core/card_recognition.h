// Which cards the library serves: those that an administrator registered, and those of the built-in rule.
#pragma once

#include "core/bytes.h"
#include "valcora/supported_card.h"

namespace valcora {

bool IsAtrRegistered(ByteView atr) noexcept;

// The ATR ends in 80 51 00 61 xx 30 xx.
bool MatchesBuiltInAtrRule(ByteView atr) noexcept;

// ckeTokenNotRecognized unless one of the two accepts the ATR.
void RequireSupportedAtr(ByteView atr);

// The work of GetSupportedCards. `count` is set also with ckeBufferTooSmall.
void EnumSupportedCards(SupportedCardRecord* records, u32& count);

}  // namespace valcora
