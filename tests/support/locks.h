// Whether anybody holds a lockable.
#pragma once

#include <future>

#include "core/error_handling.h"
#include "core/os_services.h"
#include "valcora/lockable.h"

namespace valcora::test {

// The mutex is recursive, so this misses a plain hold of the calling thread.
inline bool IsMutexFreeForThisThread(CLockable& lockable) {
    return IgnoringCardErrors([&] {
        OSServices::MutexLock(lockable.m_hMutex, 0);
        OSServices::MutexRelease(lockable.m_hMutex);
    });
}

inline bool IsFreeForThisThread(CLockable& lockable) {
    return IsMutexFreeForThisThread(lockable) && lockable.UseCount() == 0;
}

inline bool IsFree(CLockable& lockable) {
    return std::async(std::launch::async, [&] { return IsFreeForThisThread(lockable); }).get();
}

}  // namespace valcora::test
