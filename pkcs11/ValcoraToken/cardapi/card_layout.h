// The card's folders, files, keys and data objects. Cards in the field carry these names and numbers.
//
//   MF: the keys and a few small files
//   `- QENPKCS: token information, label, policy, PIN histories
//      |- PRIVATE, SORVEK: object zones
//      `- PUBLIC: object zone
//         `- QENCARDMOD: the change counters
#pragma once

#include <string_view>

#include "cardlib/command_format.h"
#include "valcora/object_id.h"
#include "valcora/types.h"

namespace valcora {

namespace card_folder {
inline constexpr const char* kApplication = "QENPKCS";
inline constexpr const char* kPrivate = "PRIVATE";
inline constexpr const char* kPublic = "PUBLIC";
inline constexpr const char* kSorvek = "SORVEK";
inline constexpr const char* kCardModule = "QENCARDMOD";

constexpr const char* Of(ObjectClass zone) {
    if (zone == ObjectClass::Private) {
        return kPrivate;
    }
    return zone == ObjectClass::Public ? kPublic : kSorvek;
}
}  // namespace card_folder

// All in the master file.
namespace card_key {
inline constexpr u16 kTransport = 0x0001;
inline constexpr u16 kOfficer = 0x1111;  // A PIN, or a DES key for challenge-response.
inline constexpr u16 kUserPin = 0x1112;
inline constexpr u16 kImportRsa = 0x1113;  // The import keys exist on protected cards only.
inline constexpr u16 kImportDes = 0x1114;
inline constexpr u16 kFirstPinObject = 0x1115;
inline constexpr u16 kSecondPinObject = 0x1116;
inline constexpr u16 kFingers = 0x1122;
inline constexpr u16 kTicket = 0x2222;

inline constexpr u32 kMinPinLength = 3;
inline constexpr u32 kMaxPinLength = 16;
inline constexpr u8 kNeverUnblock = 255;  // As an unblock limit.
inline constexpr std::string_view kFingerMatcher = "Precise BioMatch 2.0";
}  // namespace card_key

namespace card_file {
inline constexpr u16 kMasterFile = 0x3F00;

// In the master file.
inline constexpr u16 kCardIdentity = 0x001E;
inline constexpr u16 kVerificationType = 0x1000;
// The object-change and the PIN-change counter of the token before, kept over an initialisation.
inline constexpr u16 kSavedChangeCounter = 0x1001;
inline constexpr u16 kSavedPinChangeCounter = 0x1002;
inline constexpr u16 kPreIssuedMark = 0x1100;  // Initialisation keeps the officer and finger keys.

// Data-object files: in the master file at first, in the application folder after initialisation.
inline constexpr u16 kPolicy = 0xEEEE;
inline constexpr u16 kPinState = 0xEEEF;
inline constexpr u16 kDataObjectFileSize = 100;

// In the application folder.
inline constexpr u16 kOfficerPinHistory = TirelLib::pin_history_file::kOfficer;
inline constexpr u16 kUserPinHistory = TirelLib::pin_history_file::kUser;
inline constexpr u16 kPinHistoryRecordSize = 20;
inline constexpr u16 kTokenInfo = 0xC000;
inline constexpr u16 kLabel = 0xCC00;
inline constexpr u16 kTokenSupplement = 0xCCC0;

// In the card-module folder.
inline constexpr u16 kCardId = 0x4000;
inline constexpr u16 kCardModFile = 0x4001;  // The two change counters.
inline constexpr u16 kCardApplications = 0x4002;
inline constexpr u16 kSecondCounters = 0x4003;
inline constexpr u16 kCardModDirectory = 0xDDDD;

// In the public zone.
inline constexpr u16 kBioParameters = 0xEEED;

// In every zone.
inline constexpr u16 kJournal = 0xD000;
inline constexpr u16 kJournalSize = 2248;
inline constexpr u16 kScratch = 0xE000;
inline constexpr u16 kHashes = 0xF000;
inline constexpr u8 kHashRecordCount = 32;
inline constexpr u16 kHashRecordSize = 22;
inline constexpr u16 kHashFileSize = kHashRecordCount * kHashRecordSize;
inline constexpr u16 kAllocationFileSize = 34;

constexpr u16 ObjectFile(ObjectKind kind, u8 id) {
    return static_cast<u16>(kind | id);
}

// The card key behind a key object.
constexpr u16 KeyFile(ObjectKind kind, u8 id) {
    return static_cast<u16>(0x8000 | kind | id);
}

// The key that other software may have made to guard the use of a private key, given either of its files.
constexpr u16 GuardKeyFile(u16 file) {
    return static_cast<u16>(0xA000 | (file & 0x0FFF));
}

constexpr u16 AllocationFile(ObjectKind kind) {
    return static_cast<u16>(0x4000 | kind);
}
}  // namespace card_file

namespace card_tag {
// The card's own data objects.
inline constexpr u16 kFreeMemory = 0x110;
inline constexpr u16 kFreeMemoryShort = 0x111;  // For cards without kFreeMemoryLong.
inline constexpr u16 kVerifiedKeys = 0x113;
inline constexpr u16 kSerial = 0x114;
inline constexpr u16 kVersion = 0x116;
inline constexpr u16 kRevision = 0x117;
inline constexpr u16 kCapabilities = 0x118;
inline constexpr u16 kSecureMode = 0x11A;
inline constexpr u16 kFreeMemoryLong = 0x11C;
inline constexpr u16 kFeatures = 0x124;

// In card_file::kPolicy.
inline constexpr u16 kPolicyHeader = 0x2C0;
inline constexpr u16 kCardType = 0x2C1;
inline constexpr u16 kUserPinRules = 0x2C2;
inline constexpr u16 kOfficerPinRules = 0x2C3;
inline constexpr u16 kPinCacheMinutes = 0x2C5;
inline constexpr u16 kPinValidityDays = 0x2C6;
inline constexpr u16 kAllowCardWipe = 0x2C8;
inline constexpr u16 kImageQuality = 0x2C9;
inline constexpr u16 kEnrollmentPurpose = 0x2CA;
inline constexpr u16 kMaxBioFingers = 0x2CB;
inline constexpr u16 kGenerateX931 = 0x2CC;
inline constexpr u16 kMaxUnblockBio = 0x2CD;
inline constexpr u16 kMustChangeAfterUnlock = 0x2CF;

// In card_file::kPinState.
inline constexpr u16 kMustChange = 0x2C4;
inline constexpr u16 kPinChangeDate = 0x2C7;
inline constexpr u16 kMustChangeStamp = 0x2CE;

// In card_file::kBioParameters.
inline constexpr u16 kBioMatchParameter = 0x2D0;
}  // namespace card_tag

// Byte positions in card_tag::kPolicyHeader.
namespace policy_header {
inline constexpr std::size_t kDirSize = 0;  // Two bytes.
inline constexpr std::size_t kUserMaxAttempts = 2;
inline constexpr std::size_t kUserMaxUnblock = 3;
inline constexpr std::size_t kAdminMaxAttempts = 4;
inline constexpr std::size_t kAdminIsChalRes = 5;
inline constexpr std::size_t kAuthMode = 6;
inline constexpr std::size_t kSize = 7;
}  // namespace policy_header

// Byte positions in card_tag::kUserPinRules and kOfficerPinRules.
namespace pin_rules {
inline constexpr std::size_t kMinLength = 1;
inline constexpr std::size_t kMaxLength = 2;
inline constexpr std::size_t kMinLetters = 3;
inline constexpr std::size_t kMinLettersOrDigits = 4;
inline constexpr std::size_t kMinUpper = 5;
inline constexpr std::size_t kMinLower = 6;
inline constexpr std::size_t kMinDigits = 7;
inline constexpr std::size_t kMinOthers = 8;
inline constexpr std::size_t kHistoryCount = 9;
inline constexpr std::size_t kOccurrenceLimit = 10;
inline constexpr std::size_t kRunLimit = 11;
inline constexpr std::size_t kSize = 12;

// A value that no PIN reaches.
inline constexpr u8 kNoLimit = 255;
}  // namespace pin_rules

// How the user authenticates. A card may also hold 2, which has no meaning here.
namespace auth_mode {
inline constexpr u8 kPin = 1;
inline constexpr u8 kFinger = 3;
inline constexpr u8 kPinOrFinger = 4;
inline constexpr u8 kPinAndFinger = 5;

constexpr bool UsesPin(u8 mode) {
    return mode != kFinger;
}

constexpr bool UsesFinger(u8 mode) {
    return mode != kPin;
}

// The mode that a policy byte stands for.
constexpr u8 FromPolicy(u8 stored) {
    return stored >= kPin && stored <= kPinAndFinger ? stored : kPin;
}
}  // namespace auth_mode

}  // namespace valcora
