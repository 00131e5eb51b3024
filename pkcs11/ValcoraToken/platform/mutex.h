// Mutexes that are recursive, owned by a thread, timed, and handed on when their owner dies.
#pragma once

#include <string>

#include "platform/handle.h"

namespace valcora::platform {

inline constexpr u32 kWaitForever = 0xFFFFFFFF;

enum class WaitResult {
    Acquired,
    Abandoned,  // Acquired, from an owner that ended without releasing.
    TimedOut,
    Failed,
};

// A new mutex that nobody owns; null on failure.
Handle CreateUnnamedMutex();

// The mutex of that name, shared between processes; made when nobody has it open. Null on failure.
Handle CreateNamedMutex(const std::string& name, ObjectAccess access);

[[nodiscard]] WaitResult WaitForMutex(Handle mutex, u32 timeoutMs);

// Undoes one successful wait on the same handle. False when the calling thread is not the owner.
[[nodiscard]] bool UnlockMutex(Handle mutex);

bool CloseMutex(Handle mutex);

}  // namespace valcora::platform
