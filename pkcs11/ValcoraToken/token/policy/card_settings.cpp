/*
 * Reads and writes single policy values on the card, mostly one byte or one number out of a tagged
 * object. The lookups differ in where they search: some take a PolicyOrder between the application
 * folder and the master file, others name one place. Lookups that try give a fallback for a
 * missing object, while ReadPolicyObject passes its error on. Nothing is cached here, but the
 * calls move the card's current selection, and several steps rely on what the step before them
 * selected.
 */
#include "token/policy/card_settings.h"

#include "cardapi/data_objects.h"
#include "cardapi/valcora_card_api.h"
#include "cardapi/verification_type.h"
#include "cardlib/secattr/format.h"
#include "core/error_handling.h"
#include "core/settings.h"
#include "token/card_files.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

constexpr std::size_t kNumberSize = 4;

// The fallback stands only for an object that is missing. One that is there but shorter than the
// index still goes through ByteAt.
u8 ReadPolicyByte(ICardAPI& card, u16 tag, PolicyOrder order, std::size_t index, u8 fallback) {
    const auto object = TryReadPolicyObject(card, tag, order);
    return object ? ByteAt(*object, index) : fallback;
}

// The user's and the officer's rules share one layout, so the same index serves both.
u8 ReadHistoryCount(ICardAPI& card, u16 rulesTag) {
    return ReadPolicyByte(card, rulesTag, PolicyOrder::ApplicationFirst, pin_rules::kHistoryCount, 0);
}

void WritePolicyObject(ICardAPI& card, u16 tag, ByteView value) {
    WriteDataObject(card, FIDInDFPathFID{card_file::kPolicy, card_folder::kApplication}, tag, value);
}

void PutBioMatchParameter(ICardAPI& card, u8 value) {
    WriteDataObject(card, FIDInDFPathFID{card_file::kBioParameters, card_folder::kPublic},
                    card_tag::kBioMatchParameter, {&value, 1});
}

void EnsureBioParameterFile(ICardAPI& card, u8 authMode) {
    // Any card error in either selection counts as a missing file.
    const bool exists = IgnoringCardErrors([&] {
        card.SelectDF(StringFID{card_folder::kPublic});
        card.SelectEF(ShortFID{card_file::kBioParameters}, nullptr);
    });
    if (!exists) {
        // Creation is a best effort: the first step that fails ends it, and the caller goes on
        // without the file.
        IgnoringCardErrors([&] {
            card.CreateDataObject(FIDInDFPathFID{card_file::kBioParameters, card_folder::kPublic},
                                  card_file::kDataObjectFileSize,
                                  ValcoraDOFAccessCondition{DOFAccess::OfficerOrPinWrites, authMode});
            // The default goes in before the activation, while the file's access conditions do not
            // yet stand in the way.
            PutBioMatchParameter(card, kDefaultBioMatchParameter);
            // Until then anybody could write it.
            card.SelectDF(StringFID{card_folder::kPublic});
            // Activation works on the current file, so the file is selected again after the write.
            card.SelectEF(ShortFID{card_file::kBioParameters}, nullptr);
            card.ActivateCurrentFile();
        });
    }
}

}  // namespace

// Takes four neighbouring header bytes as one number for the pin_counters functions. The default
// header gives 0x0A00FF00, from which UserTries makes 10 and OfficerTries 0xFF & 0x0F = 15.
u32 ReadPinCounterConfig(ICardAPI& card) {
    const Bytes header = ReadPolicyObject(card, card_tag::kPolicyHeader, PolicyOrder::ApplicationFirst);
    return NumberAt(header, policy_header::kUserMaxAttempts, kNumberSize);
}

bool IsCardWipeAllowed(ICardAPI& card) {
    return ByteAt(ReadPolicyObject(card, card_tag::kAllowCardWipe, PolicyOrder::MasterFileFirst), 0) != 0;
}

// The answer is meant to be used as an option flag, and every doubtful case gives 0: a missing
// object, a zero byte or, during an initialisation, a card error.
u32 KeyWipeOption(ICardAPI& card, bool initialising) {
    if (initialising) {
        bool allowed = false;
        // IsCardWipeAllowed fails when no policy has the object; the error is dropped here and
        // `allowed` keeps its false.
        IgnoringCardErrors([&] { allowed = IsCardWipeAllowed(card); });
        return allowed ? ValcoraIEFAccessCondition::kWipeAllowed : 0;
    }
    // Names the application folder itself instead of a PolicyOrder, so a value in the master file
    // cannot answer in its place.
    const auto own = TryReadDataObject(card, StringFID{card_folder::kApplication}, card_tag::kAllowCardWipe);
    return own && ByteAt(*own, 0) != 0 ? ValcoraIEFAccessCondition::kWipeAllowed : 0;
}

u16 ReadPkcsDirSize(ICardAPI& card) {
    const Bytes header = ReadPolicyObject(card, card_tag::kPolicyHeader, PolicyOrder::ApplicationFirst);
    return static_cast<u16>(NumberAt(header, policy_header::kDirSize, sizeof(u16)));
}

// A missing header yields the PIN mode, and that too passes through auth_mode::FromPolicy like a
// stored byte.
u8 ReadUserKeyType(ICardAPI& card) {
    return auth_mode::FromPolicy(ReadPolicyByte(card, card_tag::kPolicyHeader, PolicyOrder::MasterFileFirst,
                                                policy_header::kAuthMode, auth_mode::kPin));
}

void WriteUserKeyTypePin(ICardAPI& card) {
    // This read also selects the place that the write below goes to, since that write has an empty
    // path. No other selection may come between them.
    Bytes header = ReadPolicyObject(card, card_tag::kPolicyHeader, PolicyOrder::ApplicationFirst);
    // A header of another size is not patched but replaced as a whole, so its quota and counters
    // go back to the defaults too.
    if (header.size() != policy_header::kSize) {
        header.assign(kDefaultPolicyHeader.begin(), kDefaultPolicyHeader.end());
    }
    header[policy_header::kAuthMode] = auth_mode::kPin;
    WriteDataObject(card, PathFID{}, card_tag::kPolicyHeader, header);
}

bool IsAdminChallengeResponse(ICardAPI& card) {
    const Bytes header = ReadPolicyObject(card, card_tag::kPolicyHeader, PolicyOrder::MasterFileFirst);
    return ByteAt(header, policy_header::kAdminIsChalRes) != 0;
}

u8 ReadCardType(ICardAPI& card) {
    const auto type = TryReadDataObject(card, MFFID{}, card_tag::kCardType);
    return type ? ByteAt(*type, 0) : u8{0};
}

u8 ReadUserPinHistoryCount(ICardAPI& card) {
    return ReadHistoryCount(card, card_tag::kUserPinRules);
}

u8 ReadAdminPinHistoryCount(ICardAPI& card) {
    return ReadHistoryCount(card, card_tag::kOfficerPinRules);
}

u32 ReadPinCacheTimeout(ICardAPI& card) {
    const auto minutes = TryReadPolicyObject(card, card_tag::kPinCacheMinutes, PolicyOrder::ApplicationFirst);
    // The whole object is taken as the number, whatever its length.
    return minutes ? NumberAt(*minutes, 0, minutes->size()) : 0;
}

void WriteDeltaInMinutes(ICardAPI& card, u32 minutes) {
    WritePolicyObject(card, card_tag::kPinCacheMinutes, ByteWriter{}.U32(minutes).View());
}

void WriteDeltaInDays(ICardAPI& card, u32 days) {
    // Written as four bytes, which is the least that IsPinTooOld accepts.
    WritePolicyObject(card, card_tag::kPinValidityDays, ByteWriter{}.U32(days).View());
}

void WriteUserMustChangeAfterUnlock(ICardAPI& card, u8 rule) {
    WritePolicyObject(card, card_tag::kMustChangeAfterUnlock, {&rule, 1});
}

bool HasKeyFile1100(ICardAPI& card) {
    // Stands outside IgnoringCardErrors, so its failure reaches the caller instead of looking like
    // a card without the mark.
    card.SelectMF();
    return IgnoringCardErrors([&] { card.SelectEF(ShortFID{card_file::kPreIssuedMark}, nullptr); });
}

bool HasIssuedKey(ICardAPI& card, u16 key) {
    // HasKeyFile1100 has to run first: it selects the master file, in which the key is then looked
    // up. Without the mark the key is not tried at all.
    return HasKeyFile1100(card) && IgnoringCardErrors([&] { card.SelectEF(ShortFID{key}, nullptr); });
}

u8 ReadVerificationType(ICardAPI& card, u8 authMode, bool skipRegistry) {
    // A mode other than PIN or finger is its own answer, and neither the machine nor the card is
    // asked.
    if (authMode != auth_mode::kPinOrFinger) {
        return authMode;
    }
    // Skipping the registry gives an empty optional, which leads on to the card's own setting just
    // as an unconfigured machine does.
    if (const auto configured = skipRegistry ? std::nullopt : ConfiguredVerificationType()) {
        return *configured;
    }
    // If the master file cannot be selected, authMode is returned, which at this point is
    // kPinOrFinger.
    return IgnoringCardErrors([&] { card.SelectMF(); }) ? ReadStoredVerificationType(card) : authMode;
}

void CreateVerificationTypeFile(ICardAPI& card, u8 authMode, u8 type) {
    CreateFileWith(card, FIDInMFPathFID{card_file::kVerificationType},
                   ValcoraEFAccessCondition{EFAccess::Free, authMode}, {&type, 1});
}

void UpdateVerificationTypeFile(ICardAPI& card, u8 type) {
    card.SelectMF();
    UpdateFileBytes(card, FIDInMFPathFID{card_file::kVerificationType}, 0, {&type, 1});
}

BiometricParameters GetBiometricParameters(ICardAPI& card) {
    u8 quality = GetBioImageQuality();
    // Zero means that the machine has no setting; only then is the card asked.
    if (quality == 0) {
        quality = ReadPolicyByte(card, card_tag::kImageQuality, PolicyOrder::MasterFileFirst, 0,
                                 kDefaultImageQuality);
    }
    const auto purpose =
        TryReadPolicyObject(card, card_tag::kEnrollmentPurpose, PolicyOrder::MasterFileFirst);
    return {quality, purpose ? NumberAt(*purpose, 0, kNumberSize) : kDefaultEnrollmentPurpose};
}

u8 ReadMaxBioFingers(ICardAPI& card) {
    return ReadPolicyByte(card, card_tag::kMaxBioFingers, PolicyOrder::MasterFileFirst, 0,
                          kDefaultMaxBioFingers);
}

u8 ReadMaxUnblockBio(ICardAPI& card) {
    return ByteAt(ReadPolicyObject(card, card_tag::kMaxUnblockBio, PolicyOrder::ApplicationFirst), 0);
}

u8 ReadBioMatchParameter(ValcoraCardAPI& card, u8 authMode) {
    EnsureBioParameterFile(card, authMode);
    // A key that the mode does not use may be one that a stranger made.
    const u16 pin = auth_mode::UsesPin(authMode) ? card_key::kUserPin : card_key::kOfficer;
    // The officer's key takes the place of an unused one, so the list gets no weaker: a mode with
    // only a PIN is checked against officer, user PIN and officer again.
    const u16 finger = auth_mode::UsesFinger(authMode) ? card_key::kFingers : card_key::kOfficer;
    // The folder is selected first because IsWrittenOnlyBy is given only the file's short
    // identifier. A failed selection counts as a file that is not the token's own.
    const bool tokensOwn = IgnoringCardErrors([&] { card.SelectDF(StringFID{card_folder::kPublic}); }) &&
                           card.IsWrittenOnlyBy(card_file::kBioParameters, access_mode::kPutData,
                                                {card_key::kOfficer, pin, finger});
    if (!tokensOwn) {
        return kDefaultBioMatchParameter;
    }
    const auto value = TryReadDataObject(card, StringFID{card_folder::kPublic}, card_tag::kBioMatchParameter);
    // An object without content is treated like a missing one.
    return value && !value->empty() ? value->front() : kDefaultBioMatchParameter;
}

void WriteBioMatchParameter(ICardAPI& card, u8 authMode, u8 value) {
    EnsureBioParameterFile(card, authMode);
    // The file may still be missing here if its creation failed; the error of this write is then
    // dropped as well.
    IgnoringCardErrors([&] { PutBioMatchParameter(card, value); });
}

}  // namespace valcora
