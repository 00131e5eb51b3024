#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace valcora::platform {

Handle LoadDynamicLibrary(const std::string& fileName) {
    // An empty name would give the program itself.
    return fileName.empty() ? nullptr : dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

bool UnloadDynamicLibrary(Handle library) {
    return library != nullptr && dlclose(library) == 0;
}

AnyFunction FindAnyEntryPoint(Handle library, const char* name) {
    return library == nullptr ? nullptr : reinterpret_cast<AnyFunction>(dlsym(library, name));
}

}  // namespace valcora::platform
