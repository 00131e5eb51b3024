#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace valcora::platform {

bool IsFullPath(const std::string& path) {
    return path.starts_with('/');
}

// dlopen searches for any name without a slash, and a relative one depends on the current folder.
Handle LoadDynamicLibrary(const std::string& path) {
    return IsFullPath(path) ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
}

// A name without a folder is matched against the SONAMEs of what is loaded; an empty one would give the
// program itself.
Handle FindLoadedLibrary(const std::string& fileName) {
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        return nullptr;
    }
    return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

bool UnloadDynamicLibrary(Handle library) {
    return library != nullptr && dlclose(library) == 0;
}

AnyFunction FindAnyEntryPoint(Handle library, const char* name) {
    return library == nullptr ? nullptr : reinterpret_cast<AnyFunction>(dlsym(library, name));
}

}  // namespace valcora::platform
