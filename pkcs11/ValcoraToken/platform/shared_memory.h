// Named blocks of memory shared between processes. A block vanishes with its last user.
#pragma once

#include <string>

#include "platform/handle.h"

namespace valcora::platform {

// The existing block of that name, for writing; null when there is none.
Handle OpenSharedMemory(const std::string& name);

// A new block of zeros; null on failure. Hold a mutex from the failed open to here, so that the name stays
// free.
Handle CreateSharedMemory(const std::string& name, u32 size, ObjectAccess access);

// Lets low-integrity processes write to a kernel object.
bool SetObjectToLowIntegrity(Handle object);

// A writable view of the first `size` bytes; null on failure, also when the block is smaller.
void* MapSharedMemory(Handle block, u32 size);
bool UnmapSharedMemory(void* view, u32 size);

// Unmap the handle's views first.
bool CloseSharedMemory(Handle block);

}  // namespace valcora::platform
