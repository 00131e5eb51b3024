// What the services share. The platform layer reports failure by result; the layers above choose the error.
#pragma once

#include "valcora/types.h"

namespace valcora::platform {

// An object of the operating system; null is none. Valid in every copy of this code in the process.
using Handle = void*;

// Who may open a named object. On POSIX every named object is private to the user.
enum class ObjectAccess {
    Default,
    Everyone,  // Anyone may use it; nobody may change its owner or its access list.
};

// The system's code for the calling thread's latest failure. Ask right after the call that failed.
u32 LastError();

}  // namespace valcora::platform
