// The system's cryptographically secure random generator.
#pragma once

#include <span>

#include "valcora/types.h"

namespace valcora::platform {

// After a failure the bytes must not be used.
[[nodiscard]] bool FillSecureRandom(std::span<u8> out);

}  // namespace valcora::platform
