#include "token/cache/disk_cache.h"

#include <filesystem>
#include <fstream>

#include "core/error_handling.h"
#include "core/settings.h"
#include "platform/app_data.h"
#include "token/hex_text.h"
#include "token/objects/object_file.h"

namespace valcora {
namespace {

constexpr const char* kFolderName = "QenCerts";

// Makes the folder when it is missing.
std::filesystem::path CertCacheFolder(const std::filesystem::path& appData) {
    std::filesystem::path folder = appData / kFolderName;
    if (!platform::CreateUserFolder(folder)) {
        throw ckeGeneralError{};
    }
    return folder;
}

std::string CacheFileName(const CardSerial& serial, const ObjectLocation& object) {
    return card_folder::Of(object.zone) + HexText(ByteWriter{}.Append(serial).U16(object.File()).View());
}

template <class Work>
void WithCacheFile(const CardSerial& serial, const ObjectLocation& object, Work work) noexcept {
    IgnoringAllErrors([&] {
        if (!IsZoneCached(object.zone)) {
            return;
        }
        if (const auto appData = platform::LocalAppDataFolder()) {
            work(CertCacheFolder(*appData) / CacheFileName(serial, object));
        }
    });
}

}  // namespace

bool IsZoneCached(ObjectClass zone) {
    const u32 option = zone == ObjectClass::Private  ? kOptionCachePrivate
                       : zone == ObjectClass::Public ? kOptionCachePublic
                                                     : kOptionCacheSorvek;
    return (GetOptions() & option) != 0;
}

Bytes ReadCacheFile(const CardSerial& serial, const ObjectLocation& object) noexcept {
    Bytes image;
    WithCacheFile(serial, object, [&](const std::filesystem::path& path) {
        std::ifstream file{path, std::ios::binary};
        Bytes buffer(kMaxObjectFileSize);
        file.read(reinterpret_cast<char*>(buffer.data()), kMaxObjectFileSize);
        if (!file.bad()) {
            image.assign(buffer.begin(), buffer.begin() + file.gcount());
        }
    });
    return image;
}

void WriteCacheFile(const CardSerial& serial, const ObjectLocation& object, ByteView image) noexcept {
    WithCacheFile(serial, object, [&](const std::filesystem::path& path) {
        std::ofstream{path, std::ios::binary}.write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
    });
}

void DeleteCacheFile(const CardSerial& serial, const ObjectLocation& object) noexcept {
    WithCacheFile(serial, object, [](const std::filesystem::path& path) {
        if (std::error_code error; !std::filesystem::remove(path, error)) {
            throw ckeGeneralError{};  // For its line in the log.
        }
    });
}

}  // namespace valcora
