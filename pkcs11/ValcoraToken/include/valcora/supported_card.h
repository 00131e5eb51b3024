// One entry of the list that GetSupportedCards fills.
#pragma once

#include <cstddef>

#include "valcora/types.h"

namespace valcora {

// A card matches when its ATR, ANDed with atrMask, equals atr. Unused bytes are zero.
struct SupportedCardRecord {
    char name[261];  // NUL-terminated.
    u8 atr[36];
    u8 filler[3];
    u32 atrLen;
    u8 atrMask[36];
    u32 atrMaskLen;
};

static_assert(sizeof(SupportedCardRecord) == 344);
static_assert(offsetof(SupportedCardRecord, atr) == 261);
static_assert(offsetof(SupportedCardRecord, atrLen) == 300);
static_assert(offsetof(SupportedCardRecord, atrMask) == 304);
static_assert(offsetof(SupportedCardRecord, atrMaskLen) == 340);

}  // namespace valcora
