#include "platform/random.h"

#include <openssl/rand.h>

namespace valcora::platform {

bool FillSecureRandom(std::span<u8> out) {
    return out.empty() || RAND_priv_bytes_ex(nullptr, out.data(), out.size(), 0) == 1;
}

}  // namespace valcora::platform
