// The registry. On POSIX each hive is a text file; see docs/settings.md.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "valcora/types.h"

namespace valcora::platform {

enum class Hive { Machine, User };

// The address of a key, which need not exist. Every operation opens and closes the key itself. Names of keys
// and values ignore letter case.
struct RegistryKey {
    Hive hive;
    std::string path;  // Separated by backslashes.

    [[nodiscard]] RegistryKey SubKey(const std::string& name) const { return {hive, path + '\\' + name}; }

    [[nodiscard]] bool Exists() const;
    [[nodiscard]] std::vector<std::string> SubKeyNames() const;

    // The room that a value's data needs, a text's terminator included; none when the value is absent.
    [[nodiscard]] std::optional<std::size_t> ValueSize(const char* name) const;

    // Copies a value's data, of whatever type, and returns its size; none when it is absent or does not fit.
    [[nodiscard]] std::optional<std::size_t> ReadValue(const char* name, std::span<u8> out) const;

    // Replaces an existing value.
    [[nodiscard]] bool WriteDword(const char* name, u32 value) const;
};

}  // namespace valcora::platform
