// Single settings of the card and of its policy. Each function runs in its caller's card transaction. One
// that names a default never fails; of the others, the last place's error goes to the caller.
#pragma once

#include <array>

#include "cardapi/card_layout.h"
#include "valcora/card_api.h"

namespace valcora {
class ValcoraCardAPI;
}

namespace valcora {

// What the policy file holds: the objects that every policy has, and those that came later.
inline constexpr std::array kRequiredPolicyTags{card_tag::kPolicyHeader, card_tag::kCardType,
                                                card_tag::kUserPinRules, card_tag::kOfficerPinRules};
inline constexpr std::array kOptionalPolicyTags{
    card_tag::kPinCacheMinutes, card_tag::kPinValidityDays,   card_tag::kAllowCardWipe,
    card_tag::kImageQuality,    card_tag::kEnrollmentPurpose, card_tag::kMaxBioFingers,
    card_tag::kGenerateX931,    card_tag::kMaxUnblockBio,     card_tag::kMustChangeAfterUnlock};

// No quota, ten tries for the user, no limits otherwise, and PINs for both.
inline constexpr std::array<u8, policy_header::kSize> kDefaultPolicyHeader{
    0, 0, 10, 0, 0xFF, 0, auth_mode::kPin};

// The policy header's user tries, user unblocks, officer tries and challenge-response flag, most significant
// byte first.
u32 ReadPinCounterConfig(ICardAPI& card);

// What initialisation makes the keys with where the card has no policy header: ten tries for the user, with
// no limit on unblocking, and three for the officer. A policy that is written with the default header gives
// the officer fifteen.
inline constexpr u32 kUserCountersWithoutPolicy = 0x0A000000;
inline constexpr u32 kOfficerCountersWithoutPolicy = 0x000003FF;

namespace pin_counters {
inline constexpr u8 kMaxTries = 0x0F;  // The card counts tries in four bits.

constexpr u8 UserTries(u32 counters) {
    return static_cast<u8>(counters >> 24 & kMaxTries);
}

constexpr u8 UserUnblocks(u32 counters) {
    return static_cast<u8>(counters >> 16);
}

constexpr u8 OfficerTries(u32 counters) {
    return static_cast<u8>(counters >> 8 & kMaxTries);
}
}  // namespace pin_counters

// Whether the transport key alone may erase the application.
bool IsCardWipeAllowed(ICardAPI& card);

// ValcoraIEFAccessCondition::kWipeAllowed or 0, for a key that is made in the master file now. During an
// initialisation the policy that the master file holds for the new token decides, as it does for the token's
// folder; afterwards only the token's own, since anybody may write the master file's.
u32 KeyWipeOption(ICardAPI& card, bool initialising);

// The application's quota in bytes; 0 for none.
u16 ReadPkcsDirSize(ICardAPI& card);

// An auth_mode; by default the PIN.
u8 ReadUserKeyType(ICardAPI& card);

// Sets it to the PIN, in the folder that holds the policy. A header of the wrong size gives way to the
// default.
void WriteUserKeyTypePin(ICardAPI& card);

// What the policy asks for, which need not be what the officer has now.
bool IsAdminChallengeResponse(ICardAPI& card);

// By default 0. Looks only in the master file, so ask before the policy is moved.
u8 ReadCardType(ICardAPI& card);

// By default 0, for no history.
u8 ReadUserPinHistoryCount(ICardAPI& card);
u8 ReadAdminPinHistoryCount(ICardAPI& card);

// Minutes; by default 0, for none.
u32 ReadPinCacheTimeout(ICardAPI& card);

// These change the policy of an initialised token: how long a login lasts, how long a PIN stays valid, and
// whether an unblocked PIN has to be replaced.
void WriteDeltaInMinutes(ICardAPI& card, u32 minutes);
void WriteDeltaInDays(ICardAPI& card, u32 days);
void WriteUserMustChangeAfterUnlock(ICardAPI& card, u8 rule);

// Whether the card was issued with officer and fingerprint keys that initialisation keeps. Fails only when
// the master file cannot be selected.
bool HasKeyFile1100(ICardAPI& card);

// Whether it is such a card, and has this key.
bool HasIssuedKey(ICardAPI& card, u16 key);

// The method that a dialog should ask for. Only auth_mode::kPinOrFinger leaves a choice: the machine's
// setting, else the card's, else by default both.
u8 ReadVerificationType(ICardAPI& card, u8 authMode, bool skipRegistry);

// The file that holds the card's choice.
void CreateVerificationTypeFile(ICardAPI& card, u8 authMode, u8 type);
void UpdateVerificationTypeFile(ICardAPI& card, u8 type);

// Fingerprints. The biometric library gives the values their meaning.

inline constexpr u8 kDefaultMaxBioFingers = 1;
inline constexpr u8 kDefaultImageQuality = 51;
inline constexpr u32 kDefaultEnrollmentPurpose = 214748;
inline constexpr u8 kDefaultBioMatchParameter = 100;

struct BiometricParameters {
    u8 imageQuality;  // The machine's setting goes before the card's.
    u32 enrollmentPurpose;
};

BiometricParameters GetBiometricParameters(ICardAPI& card);
u8 ReadMaxBioFingers(ICardAPI& card);
u8 ReadMaxUnblockBio(ICardAPI& card);  // Has no default.

// Both make the parameter's file on a card that lacks it, and neither reports a failure. Anybody may delete
// the file from the public zone and make another, so the parameter is read only from one that nobody but the
// officer or the user may write; otherwise it is the default.
u8 ReadBioMatchParameter(ValcoraCardAPI& card, u8 authMode);
void WriteBioMatchParameter(ICardAPI& card, u8 authMode, u8 value);

}  // namespace valcora
