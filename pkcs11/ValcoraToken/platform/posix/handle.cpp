/*
 * Hands out the calling thread's errno as the error code.
 */
#include "platform/handle.h"

#include <cerrno>

namespace valcora::platform {

u32 LastError() {
    return static_cast<u32>(errno);
}

}  // namespace valcora::platform
