// Flat SELECT commands. The conventions are those of tirel.h.
//
// `info` is optional. With it the card is asked for the file control information, and a reply without any,
// such as the refusal 6A82, is a failure: the status word is stored and `info` is left alone. Success writes
// the fields only; padding, the reserved word and the bytes behind the name's terminator keep what they held.
#pragma once

#include "cardlib/flat/result.h"
#include "valcora/file_info.h"
#include "valcora/talker.h"

namespace valcora {

TirelResult TirelSelectEF(TirelTalkerHandle talker, u16 fileId, TirelEFInfo* info, u16* sw) noexcept;

TirelResult TirelSelectDF(TirelTalkerHandle talker, u8 p1, u16 fileId, TirelDFInfo* info, u16* sw) noexcept;
TirelResult TirelSelectDFByName(TirelTalkerHandle talker, u8 p2, const u8* name, u32 nameLen,
                                TirelDFInfo* info, u16* sw) noexcept;

// As above, with the 32-bit memory figures of newer cards.
TirelResult TirelSelectDFEx(TirelTalkerHandle talker, u8 p1, u16 fileId, TirelDFInfoEx* info,
                            u16* sw) noexcept;
TirelResult TirelSelectDFByNameEx(TirelTalkerHandle talker, u8 p2, const u8* name, u32 nameLen,
                                  TirelDFInfoEx* info, u16* sw) noexcept;

}  // namespace valcora
