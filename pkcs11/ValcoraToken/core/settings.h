// The registry settings; docs/settings.md describes each. A missing or malformed value gives the default.
#pragma once

#include <limits>
#include <optional>
#include <string>

#include "core/secure_bytes.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "valcora/pin_comp.h"

namespace valcora {

// SOFTWARE\Sorvek\Kestrune, under which all settings lie.
platform::RegistryKey ProductKey(platform::Hive hive = platform::Hive::Machine);

// A value's data; none when it is absent, unreadable or longer than maxSize.
std::optional<SecureBytes> ReadSetting(const platform::RegistryKey& key, const char* name,
                                       std::size_t maxSize = std::numeric_limits<std::size_t>::max());

// A value's data up to its first NUL; empty when there is no such value.
std::string ReadTextSetting(const platform::RegistryKey& key, const char* name);

// A value of at most 4 bytes as a little-endian number.
std::optional<u32> ReadNumberSetting(const platform::RegistryKey& key, const char* name);

// The bits of GetOptions: the zones whose certificates are hashed and cached on disk.
inline constexpr u32 kOptionCacheSorvek = 1;
inline constexpr u32 kOptionCachePublic = 2;
inline constexpr u32 kOptionCachePrivate = 4;

// Remembered after the first successful read.
u32 GetOptions();

// 1..4, or 0.
i32 GetDebugLevel();

// The path of the primary log; empty when there is to be none.
std::string GetTraceLogFilename();

inline constexpr u32 kVerificationTypeFromCard = 16;
inline constexpr u32 kVerificationTypeNotSet = 0xFFFFFFFF;

// 1, 3, 4, 5 or one of the two above.
u32 GetVerificationType();

bool IsAutoPinEnabled();
bool IsBioEnabled();
bool IsCachedBioTicketEnabled();

// 1..100, or 0.
u8 GetBioImageQuality();

// The programs that may use the virtual channel, separated by ';'.
std::string GetCitrixApps();

// Null when the library cannot be loaded. The caller keeps the handle.
platform::Handle LoadPinDialogLibrary();
platform::Handle LoadBioLibrary();

// Counts a fingerprint login, if the administrator has created the counter.
void IncrementBioLoginCounter(bool success) noexcept;

// Fills the record from the user's policy. Fields without a value are all one-bits.
void ReadPersonalizationPolicy(PinComp* record);

// The installation's three secrets. Each is a machine-wide setting with a default chosen at build time.
// Never log them.

// The setting alone, as stored, so with the terminator of a text. Empty when it is not set.
SecureBytes GetTransparentPinValue();

// The PIN to present to the card: GetTransparentPinValue, else the default.
SecureBytes GetTransportPin();

inline constexpr std::size_t kInitialSecretSize = 8;

// The initial values of the ticket key and of the two spare PIN objects; kInitialSecretSize bytes each.
SecureBytes GetTicketKeyValue();
SecureBytes GetInitialPinObjectValue();

}  // namespace valcora
