#include "platform/mutex.h"

#include "platform/windows/object_security.h"

namespace valcora::platform {

static_assert(kWaitForever == INFINITE);

Handle CreateUnnamedMutex() {
    return CreateMutexA(nullptr, FALSE, nullptr);
}

Handle CreateNamedMutex(const std::string& name, ObjectAccess access) {
    ObjectSecurity security{access};
    if (!security.IsValid()) {
        return nullptr;
    }
    // Creating asks for all rights, which the access list of an existing mutex refuses.
    const HANDLE mutex = CreateMutexA(security.Attributes(), FALSE, name.c_str());
    return mutex != nullptr ? mutex : OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
}

WaitResult WaitForMutex(Handle mutex, u32 timeoutMs) {
    switch (WaitForSingleObject(mutex, timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::Acquired;
        case WAIT_ABANDONED:
            return WaitResult::Abandoned;
        case WAIT_TIMEOUT:
            return WaitResult::TimedOut;
        default:
            return WaitResult::Failed;
    }
}

bool UnlockMutex(Handle mutex) {
    return ReleaseMutex(mutex);
}

bool CloseMutex(Handle mutex) {
    return CloseHandle(mutex);
}

}  // namespace valcora::platform
