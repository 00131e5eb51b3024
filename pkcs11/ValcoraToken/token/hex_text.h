// Bytes as upper-case hexadecimal, two digits each.
#pragma once

#include <string>

#include "core/bytes.h"

namespace valcora {

// The form for secrets.
SecureBytes HexEncode(ByteView bytes);

std::string HexText(ByteView bytes);

}  // namespace valcora
