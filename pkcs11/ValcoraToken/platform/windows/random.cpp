#include "platform/random.h"

#include <windows.h>

#include <bcrypt.h>

namespace valcora::platform {

bool FillSecureRandom(std::span<u8> out) {
    const auto size = static_cast<ULONG>(out.size());
    return out.empty() ||
           (size == out.size() &&
            BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), size, BCRYPT_USE_SYSTEM_PREFERRED_RNG)));
}

}  // namespace valcora::platform
