#include "platform/dynamic_library.h"

#include <windows.h>

namespace valcora::platform {

Handle LoadDynamicLibrary(const std::string& fileName) {
    return LoadLibraryA(fileName.c_str());
}

bool UnloadDynamicLibrary(Handle library) {
    return library != nullptr && FreeLibrary(static_cast<HMODULE>(library));
}

AnyFunction FindAnyEntryPoint(Handle library, const char* name) {
    // A null module would mean the program itself.
    if (library == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<AnyFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace valcora::platform
