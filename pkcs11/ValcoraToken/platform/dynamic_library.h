// Libraries loaded at run time.
#pragma once

#include <string>

#include "platform/handle.h"

namespace valcora::platform {

// Loads a library; null on failure. The name is used as it stands on every system, ".dll" included. Without a
// folder it means a loaded library of that name (on POSIX: that SONAME), else one on the system's search
// path.
Handle LoadDynamicLibrary(const std::string& fileName);

bool UnloadDynamicLibrary(Handle library);

using AnyFunction = void (*)();

// Null when the library is null or does not export the name.
AnyFunction FindAnyEntryPoint(Handle library, const char* name);

// FindEntryPoint<u32(void*)>(library, "name")
template <class Signature>
Signature* FindEntryPoint(Handle library, const char* name) {
    return reinterpret_cast<Signature*>(FindAnyEntryPoint(library, name));
}

}  // namespace valcora::platform
