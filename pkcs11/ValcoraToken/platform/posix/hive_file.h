// A registry hive as a text file, in the format that docs/settings.md describes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace valcora::platform {

// The file's content at the time of construction; empty when it cannot be read. Hives hold secrets, so the
// text is kept in one place and wiped.
class HiveFile {
public:
    explicit HiveFile(Hive hive);
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;
    ~HiveFile();

    [[nodiscard]] bool HasKey(std::string_view path) const;
    [[nodiscard]] std::vector<std::string> SubKeyNames(std::string_view path) const;

    // The value as written, "dword:3" say; a view into this object. Of two with one name the later holds.
    [[nodiscard]] std::optional<std::string_view> FindValue(std::string_view path,
                                                            std::string_view name) const;

    // Replaces the file, in one step, by one in which a result of FindValue reads `replacement`.
    [[nodiscard]] bool SaveReplacing(std::string_view value, std::string_view replacement) const;

private:
    struct Entry {
        std::string_view path;
        std::string_view name;  // Empty in the entry for a key's heading.
        std::string_view value;
    };

    void Load();
    void Parse();

    std::string m_path;
    std::string m_text;
    std::vector<Entry> m_entries;
};

// Writes as much of a value's data as fits, and returns its whole size; none when the value is malformed.
std::optional<std::size_t> DecodeHiveValue(std::string_view value, std::span<u8> out);

}  // namespace valcora::platform
