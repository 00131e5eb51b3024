// Folders named by the environment, which a set-user-id program does not trust.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace valcora::platform {

// None unless the variable holds an absolute path.
inline std::optional<std::string> FolderFromEnvironment(const char* variable) {
    const char* folder = secure_getenv(variable);
    if (folder == nullptr || folder[0] != '/') {
        return std::nullopt;
    }
    return folder;
}

// One of the user's XDG base folders.
inline std::optional<std::string> UserBaseFolder(const char* variable, const char* defaultBelowHome) {
    if (auto folder = FolderFromEnvironment(variable)) {
        return folder;
    }
    if (const auto home = FolderFromEnvironment("HOME")) {
        return *home + '/' + defaultBelowHome;
    }
    return std::nullopt;
}

}  // namespace valcora::platform
