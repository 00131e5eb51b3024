// The kernel objects that the library uses, with its naming, its errors and its log lines.
#pragma once

#include "platform/handle.h"

namespace valcora::OSServices {

using platform::Handle;

// An unnamed mutex for a null name, else the session's mutex of that name. ckeGeneralError on failure.
Handle MutexCreate(const char* name);
void CloseMutex(Handle mutex);

// An abandoned mutex counts as acquired. ckeMutexNotLocked on a time-out, ckeMutexBad on any other failure.
void MutexLock(Handle mutex, u32 timeoutMs);
void MutexRelease(Handle mutex);

// Atomic; both return the new value.
u32 FetchAndIncrement(u32* value);
u32 FetchAndDecrement(u32* value);

// Opens the session's block of that name, or creates it zeroed. Hold a mutex of the block's across this and
// its initialisation. All four fail with ckeGeneralError; unmap before closing.
Handle SharedMemoryCreate(const char* name, u32 size, bool* created);
void* SharedMemoryMap(Handle block, u32 size);
void SharedMemoryUnmap(void* view, u32 size);
void SharedMemoryClose(Handle block);

// The terminal session that the caller works for. Sets *fromThreadToken when that is the session of a user
// whom a service impersonates, and otherwise leaves it alone.
u32 GetSessionId(bool* fromThreadToken);

bool IsVistaOrLater();

}  // namespace valcora::OSServices
