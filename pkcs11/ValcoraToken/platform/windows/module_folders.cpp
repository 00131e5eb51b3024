#include "platform/module_folders.h"

#include <windows.h>

#include <array>

namespace valcora::platform {
namespace {

// Only this module's own code gives its address.
void InThisModule() {}

// Up to and with the last separator; empty for a name that was cut short or has no folder.
std::string FolderOf(const char* path, DWORD length, std::size_t room) {
    if (length == 0 || length >= room) {
        return {};
    }
    const std::string file{path, length};
    const std::size_t end = file.find_last_of("\\/");
    return end == std::string::npos ? std::string{} : file.substr(0, end + 1);
}

std::string ModuleFolder(HMODULE module) {
    std::array<char, MAX_PATH> path{};
    return FolderOf(path.data(), GetModuleFileNameA(module, path.data(), path.size()), path.size());
}

std::string ThisModuleFolder() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&InThisModule), &module)) {
        return {};
    }
    return ModuleFolder(module);
}

std::string SystemFolder() {
    std::array<char, MAX_PATH> path{};
    const UINT length = GetSystemDirectoryA(path.data(), path.size());
    if (length == 0 || length >= path.size()) {
        return {};
    }
    return std::string{path.data(), length} + '\\';
}

}  // namespace

ModuleFolders QueryModuleFolders() {
    return {.library = ThisModuleFolder(), .program = ModuleFolder(nullptr), .system = SystemFolder()};
}

}  // namespace valcora::platform
