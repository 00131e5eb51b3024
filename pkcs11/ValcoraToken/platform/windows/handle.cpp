#include "platform/handle.h"

#include <windows.h>

namespace valcora::platform {

u32 LastError() {
    return GetLastError();
}

}  // namespace valcora::platform
