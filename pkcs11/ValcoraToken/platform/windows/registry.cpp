#include "platform/registry.h"

#include <windows.h>

#include <memory>

namespace valcora::platform {
namespace {

using OpenKey = std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)>;

OpenKey Open(const RegistryKey& key, REGSAM access = KEY_READ) {
    const HKEY root = key.hive == Hive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY opened = nullptr;
    const bool succeeded = RegOpenKeyExA(root, key.path.c_str(), 0, access, &opened) == ERROR_SUCCESS;
    return {succeeded ? opened : nullptr, RegCloseKey};
}

// Without room this gives only the size.
std::optional<std::size_t> Query(const RegistryKey& key, const char* name, std::span<u8> out) {
    const OpenKey opened = Open(key);
    auto size = static_cast<DWORD>(out.size());
    if (opened == nullptr || RegQueryValueExA(opened.get(), name, nullptr, nullptr,
                                              out.empty() ? nullptr : out.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return size;
}

}  // namespace

bool RegistryKey::Exists() const {
    return Open(*this) != nullptr;
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
    std::vector<std::string> names;
    const OpenKey opened = Open(*this);
    for (DWORD index = 0; opened != nullptr; ++index) {
        char name[MAX_PATH + 1];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(opened.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

std::optional<std::size_t> RegistryKey::ValueSize(const char* name) const {
    return Query(*this, name, {});
}

std::optional<std::size_t> RegistryKey::ReadValue(const char* name, std::span<u8> out) const {
    const auto size = Query(*this, name, out);
    return size && *size <= out.size() ? size : std::nullopt;
}

bool RegistryKey::WriteDword(const char* name, u32 value) const {
    const OpenKey opened = Open(*this, KEY_READ | KEY_WRITE);
    return opened != nullptr && ValueSize(name) &&
           RegSetValueExA(opened.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

}  // namespace valcora::platform
