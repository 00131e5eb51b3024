#include "platform/app_data.h"

#include <windows.h>

#include <shlobj.h>

namespace valcora::platform {

std::optional<std::filesystem::path> LocalAppDataFolder() {
    // The wide form, since a user's name need not fit the ANSI code page.
    wchar_t folder[MAX_PATH]{};
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
        return std::nullopt;
    }
    return folder;
}

// The folder inherits the access list of the user's profile.
bool CreateUserFolder(const std::filesystem::path& folder) {
    std::error_code error;
    return CreateDirectoryW(folder.c_str(), nullptr) || std::filesystem::is_directory(folder, error);
}

}  // namespace valcora::platform
