#include "platform/dynamic_library.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace valcora::platform {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

// A drive and its root, or a share. "C:name" and "\name" depend on the current drive's folder or on the
// current drive.
bool IsFullPath(const std::string& path) {
    const bool onDrive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                         path[1] == ':' && IsSeparator(path[2]);
    const bool onShare = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    return onDrive || onShare;
}

// The library's own imports are looked for in its folder and the system folder alone, never in the current
// folder or along PATH. Windows 7 and Server 2008 R2 know these flags only with update KB2533623; without it
// the call fails, and the library is not loaded at all rather than with the wider search. The flags take a
// path with backslashes.
Handle LoadDynamicLibrary(const std::string& path) {
    if (!IsFullPath(path)) {
        return nullptr;
    }
    std::string file = path;
    std::ranges::replace(file, '/', '\\');
    return LoadLibraryExA(file.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

Handle FindLoadedLibrary(const std::string& fileName) {
    if (fileName.empty() || std::ranges::any_of(fileName, IsSeparator)) {
        return nullptr;
    }
    return GetModuleHandleA(fileName.c_str());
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
