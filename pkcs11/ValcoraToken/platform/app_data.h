// Where the user's cached files belong.
#pragma once

#include <filesystem>
#include <optional>

namespace valcora::platform {

// The user's local application-data folder (on POSIX the XDG cache folder); none when it is unknown.
std::optional<std::filesystem::path> LocalAppDataFolder();

// Makes a folder inside it, for the user alone. True also when the folder is already there.
[[nodiscard]] bool CreateUserFolder(const std::filesystem::path& folder);

}  // namespace valcora::platform
