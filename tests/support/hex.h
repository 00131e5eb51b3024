#pragma once

#include <string>
#include <string_view>

#include "core/bytes.h"

namespace valcora::test {

// "00 A4 0400" as bytes; blanks are free.
Bytes Hex(std::string_view digits);

// Bytes as "00 A4 04 00". Compare these texts, so that a failure is readable.
std::string ToHex(ByteView bytes);

}  // namespace valcora::test
