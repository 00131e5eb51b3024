#include "platform/registry.h"

#include "platform/posix/hive_file.h"

namespace valcora::platform {
namespace {

std::optional<std::size_t> Decode(const RegistryKey& key, const char* name, std::span<u8> out) {
    const HiveFile file{key.hive};
    const auto value = file.FindValue(key.path, name);
    return value ? DecodeHiveValue(*value, out) : std::nullopt;
}

}  // namespace

bool RegistryKey::Exists() const {
    return HiveFile{hive}.HasKey(path);
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
    return HiveFile{hive}.SubKeyNames(path);
}

std::optional<std::size_t> RegistryKey::ValueSize(const char* name) const {
    return Decode(*this, name, {});
}

std::optional<std::size_t> RegistryKey::ReadValue(const char* name, std::span<u8> out) const {
    const auto size = Decode(*this, name, out);
    return size && *size <= out.size() ? size : std::nullopt;
}

bool RegistryKey::WriteDword(const char* name, u32 value) const {
    const HiveFile file{hive};
    const auto old = file.FindValue(path, name);
    return old && file.SaveReplacing(*old, "dword:" + std::to_string(value));
}

}  // namespace valcora::platform
