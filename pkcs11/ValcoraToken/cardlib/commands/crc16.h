// The checksum over a fingerprint template.
#pragma once

#include "core/bytes.h"

namespace valcora::TirelLib {

// Polynomial x^16 + x^12 + x^5 + 1, least significant bit first, no final XOR.
u16 CRC16(u16 start, ByteView data);

}  // namespace valcora::TirelLib
