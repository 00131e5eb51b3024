#include "platform/app_data.h"

#include <sys/stat.h>

#include "platform/posix/environment.h"

namespace valcora::platform {

std::optional<std::filesystem::path> LocalAppDataFolder() {
    // A new account has no cache folder until the first program wants one.
    const auto folder = UserBaseFolder("XDG_CACHE_HOME", ".cache");
    if (!folder || !CreateUserFolder(*folder)) {
        return std::nullopt;
    }
    return *folder;
}

bool CreateUserFolder(const std::filesystem::path& folder) {
    std::error_code error;
    return mkdir(folder.c_str(), S_IRWXU) == 0 || std::filesystem::is_directory(folder, error);
}

}  // namespace valcora::platform
