// Libraries loaded at run time.
#pragma once

#include <string>

#include "platform/handle.h"

namespace valcora::platform {

// Whether the path names one file whatever the current folder is.
bool IsFullPath(const std::string& path);

// Loads the library at a full path, ".dll" and all, and looks for it nowhere else. Null on failure, and for a
// path that is not full: the system would look for that along its search path. On Windows what the library
// imports comes from its own folder or the system folder.
Handle LoadDynamicLibrary(const std::string& path);

// A library of this file name that the process has loaded already; null when there is none. Loads nothing.
Handle FindLoadedLibrary(const std::string& fileName);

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
