#include "platform/shared_memory.h"

#include <sys/mman.h>

#include "platform/posix/named_file.h"

namespace valcora::platform {
namespace {

constexpr const char* kKindPrefix = "memory-";

}  // namespace

Handle OpenSharedMemory(const std::string& name) {
    return NamedFile::Open(kKindPrefix + name).release();
}

Handle CreateSharedMemory(const std::string& name, u32 size, ObjectAccess /*access*/) {
    return NamedFile::OpenOrCreate(kKindPrefix + name, size).release();
}

// There are no integrity levels here, so none keeps a process of the user out.
bool SetObjectToLowIntegrity(Handle object) {
    return object != nullptr;
}

void* MapSharedMemory(Handle block, u32 size) {
    return block == nullptr ? nullptr : static_cast<NamedFile*>(block)->Map(size);
}

bool UnmapSharedMemory(void* view, u32 size) {
    return view != nullptr && munmap(view, size) == 0;
}

bool CloseSharedMemory(Handle block) {
    const std::unique_ptr<NamedFile> file{static_cast<NamedFile*>(block)};
    return file != nullptr;
}

}  // namespace valcora::platform
