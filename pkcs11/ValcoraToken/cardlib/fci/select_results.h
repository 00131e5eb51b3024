// What the SELECT response parsers deliver. The fields mean what those of valcora/file_info.h mean; rules
// beyond ruleCount are all zero.
#pragma once

#include "core/bytes.h"
#include "valcora/file_info.h"

namespace valcora {

struct SelectEFResult : TirelEFInfo {};

// What both forms of a DF's result hold.
struct SelectDFFields {
    u16 dataSize = 0;
    u16 totalSize = 0;
    u8 descriptor = 0;
    u16 fileId = 0;
    Bytes name;  // At most 16 bytes, which may include zeros.
    u16 proprietary[3]{};
    TirelAccessRule rules[kMaxDFRules]{};
    u32 ruleCount = 0;
    u8 lifeCycle = 0;
};

struct SelectDFResult : SelectDFFields {
    u16 info85High = 0;
    u16 info85Low = 0;
};

struct SelectDFResultEx : SelectDFFields {
    u32 ext1 = 0;
    u32 ext2 = 0;
};

}  // namespace valcora
