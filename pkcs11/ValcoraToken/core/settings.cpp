#include "core/settings.h"

#include <algorithm>
#include <atomic>

#include "core/bytes.h"
#include "core/error_handling.h"
#include "core/plug_ins.h"

namespace valcora {
namespace {

using platform::Hive;
using platform::RegistryKey;

constexpr u32 kDefaultOptions = kOptionCacheSorvek | kOptionCachePublic;
constexpr i32 kMaxDebugLevel = 4;
constexpr u8 kMaxBioImageQuality = 100;

// The longest values that still count for the settings of which only the first byte is used.
constexpr std::size_t kMaxSwitchSize = 31;
constexpr std::size_t kMaxVerificationTypeSize = 32;

// 0 when there is none.
u8 FirstByteOf(const char* name, std::size_t maxSize) {
    const auto data = ReadSetting(ProductKey(), name, maxSize);
    return data && !data->empty() ? data->front() : 0;
}

// For the settings whose absence leaves an error line in the log.
std::optional<u32> ReadExpectedNumber(const char* name) {
    const auto number = ReadNumberSetting(ProductKey(), name);
    if (!number) {
        static_cast<void>(ckeGeneralError{});
    }
    return number;
}

platform::Handle LoadConfiguredLibrary(const char* setting, const char* defaultFile) {
    const std::string file = ReadTextSetting(ProductKey(), setting);
    return LoadPlugIn(file.empty() ? defaultFile : file);
}

}  // namespace

RegistryKey ProductKey(Hive hive) {
    return {hive, R"(SOFTWARE\Sorvek\Kestrune)"};
}

std::optional<SecureBytes> ReadSetting(const RegistryKey& key, const char* name, std::size_t maxSize) {
    const auto room = key.ValueSize(name);
    if (!room || *room > maxSize) {
        return std::nullopt;
    }
    SecureBytes data(*room);
    const auto size = key.ReadValue(name, data);
    if (!size) {
        return std::nullopt;
    }
    data.resize(*size);
    return data;
}

std::string ReadTextSetting(const RegistryKey& key, const char* name) {
    const auto data = ReadSetting(key, name);
    return data ? std::string(data->begin(), std::ranges::find(*data, 0)) : std::string{};
}

std::optional<u32> ReadNumberSetting(const RegistryKey& key, const char* name) {
    auto data = ReadSetting(key, name, sizeof(u32));
    if (!data) {
        return std::nullopt;
    }
    data->resize(sizeof(u32));
    return ByteReader{*data}.U32Le();
}

u32 GetOptions() {
    constexpr i64 kNotRead = -1;
    static std::atomic<i64> remembered = kNotRead;
    if (remembered == kNotRead) {
        const auto options = ReadExpectedNumber("Options");
        if (!options) {
            return kDefaultOptions;
        }
        remembered = *options;
    }
    return static_cast<u32>(remembered);
}

i32 GetDebugLevel() {
    const i32 level = FirstByteOf("DebugLevel", kMaxSwitchSize);
    return level <= kMaxDebugLevel ? level : 0;
}

std::string GetTraceLogFilename() {
    constexpr const char* kName = "TraceLogFilename";
    if (!ProductKey().Exists()) {
        return {};
    }
    // A user's empty text counts too: it switches the machine's log off.
    const RegistryKey userKey = ProductKey(Hive::User);
    const bool userDecides =
        FirstByteOf("useSysDef", kMaxSwitchSize) == 0 && userKey.ValueSize(kName).value_or(0) != 0;
    return ReadTextSetting(userDecides ? userKey : ProductKey(), kName);
}

u32 GetVerificationType() {
    constexpr std::array<u32, 5> kValid{1, 3, 4, 5, kVerificationTypeFromCard};
    const u32 type = FirstByteOf("verificationType", kMaxVerificationTypeSize);
    return std::ranges::find(kValid, type) != kValid.end() ? type : kVerificationTypeNotSet;
}

bool IsAutoPinEnabled() {
    return ProductKey().ValueSize("UseP11AutoPIN").has_value();
}

bool IsBioEnabled() {
    return ProductKey().ValueSize("EnableBio").has_value();
}

bool IsCachedBioTicketEnabled() {
    return ReadExpectedNumber("UseCachedBioTicket").value_or(0) != 0;
}

u8 GetBioImageQuality() {
    const u8 quality = FirstByteOf("BioImageQuality", sizeof(u32));
    return quality <= kMaxBioImageQuality ? quality : 0;
}

std::string GetCitrixApps() {
    return ReadTextSetting(ProductKey(), "citrixApps");
}

platform::Handle LoadPinDialogLibrary() {
    return LoadConfiguredLibrary("defPinDialog", "pinEntryUi.dll");
}

platform::Handle LoadBioLibrary() {
    return LoadConfiguredLibrary("defQenBio", "qenBio.dll");
}

void IncrementBioLoginCounter(bool success) noexcept {
    IgnoringAllErrors([&] {
        const RegistryKey key = ProductKey().SubKey("QenCounter");
        const char* name = success ? "bioLoginOK" : "bioLoginFail";
        const auto count = ReadSetting(key, name, sizeof(u32));
        if (count && count->size() == sizeof(u32)) {
            // Most users may not write to the machine hive; their logins go uncounted.
            static_cast<void>(key.WriteDword(name, ByteReader{*count}.U32Le() + 1));
        }
    });
}

}  // namespace valcora
