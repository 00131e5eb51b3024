#include "core/secure_bytes.h"

#include <cstring>

namespace valcora {

void SecureWipe(void* memory, std::size_t size) noexcept {
    // The compiler cannot know what a volatile pointer will point to, so it must make the call.
    static void* (*const volatile fill)(void*, int, std::size_t) = std::memset;
    if (size != 0) {
        fill(memory, 0, size);
    }
}

}  // namespace valcora
