// Laying the registry's policy over the card's.
#include <algorithm>
#include <limits>

#include "cardapi/card_layout.h"
#include "core/settings.h"
#include "core/time_rules.h"
#include "token/policy/policy_coding.h"
#include "token/policy/policy_record.h"

namespace valcora {
namespace {

// A value above `highest` is taken as `replacement`.
template <class Field>
struct MergeRule {
    // A pointer to a member, so that one loop in Merge can serve all fields of the same type.
    Field PinComp::*field;
    // Left out, this is the type's maximum and the rule lets every value through.
    Field highest = std::numeric_limits<Field>::max();
    // Left out, this equals `highest` and the rule is a plain cap.
    Field replacement = highest;
};

constexpr i16 kLongest = card_key::kMaxPinLength;

// A replacement need not be the limit: an image quality of 120 becomes 0, not 100, and 11 fingers
// become 1.
constexpr MergeRule<u8> kByteRules[] = {
    // The registry cannot ask for PIN and finger together; only a host's WritePinComp can.
    {&PinComp::UserKeyType, auth_mode::kPinOrFinger, auth_mode::kPin},
    {&PinComp::UserMustChange},
    {&PinComp::AdminIsChalRes},
    {&PinComp::LimitDF},
    {&PinComp::CardType},
    {&PinComp::UserPinHistoryCount},
    {&PinComp::AdminPinHistoryCount},
    {&PinComp::AllowCardWipe},
    {&PinComp::ImageQuality, 100, 0},
    {&PinComp::MaxBioFingers, 10, 1},
    {&PinComp::GenerateX931RsaKeys},
    {&PinComp::UserMustChangeAfterUnlock},
    {&PinComp::Occurrence},
    {&PinComp::Sequence},
    {&PinComp::AdminOccurrence},
    {&PinComp::AdminSequence},
};

// The user's tries above 127 become 10, so 200 gives 10. The officer's become 255, which
// EncodeHeader later cuts to 15, as it does with 100. UserMaxChars has no cap here because
// EncodeRules clamps it.
constexpr MergeRule<i16> kShortRules[] = {
    {&PinComp::UserMaxChars},
    {&PinComp::UserMinChars, kLongest},
    {&PinComp::UserMinNum, kLongest},
    {&PinComp::UserMinAlphaNumeric, kLongest},
    {&PinComp::UserMinNonAlphaNumeric, kLongest},
    {&PinComp::UserMinLower, kLongest},
    {&PinComp::UserMinUpper, kLongest},
    {&PinComp::UserMinAlphaBetic, kLongest},
    {&PinComp::UserMaxUnblock, 255, 0},
    {&PinComp::UserMaxAttempts, 127, 10},
    {&PinComp::AdminMaxChars, kLongest},
    {&PinComp::AdminMinChars, kLongest},
    {&PinComp::AdminMinNum, kLongest},
    {&PinComp::AdminMinAlphaNumeric, kLongest},
    {&PinComp::AdminMinNonAlphaNumeric, kLongest},
    {&PinComp::AdminMinLower, kLongest},
    {&PinComp::AdminMinUpper, kLongest},
    {&PinComp::AdminMinAlphaBetic, kLongest},
    {&PinComp::AdminMaxAttempts, 127, 255},
    {&PinComp::MaxUnblockBio},
};

// These have no limits, so a configured number is taken over unchanged.
constexpr MergeRule<u32> kLongRules[] = {
    {&PinComp::PkcsDirSize},
    {&PinComp::DeltaInMinutes},
    {&PinComp::DeltaInDays},
    {&PinComp::EnrollmentPurpose},
};

// All bits set marks a value that is not configured: 255 in a byte, -1 in an i16, 0xFFFFFFFF in a
// u32. A byte field therefore cannot be configured as 255.
template <class Field>
bool IsSet(Field value) {
    // The cast matters for small unsigned types: a byte of 255 is promoted to the int 255 and
    // would never equal a plain -1.
    return value != static_cast<Field>(-1);
}

// A field that is not configured keeps what `policy` already holds, so `policy` must be filled
// from the card before.
template <class Rules>
void Merge(const Rules& rules, const PinComp& configured, PinComp& policy) {
    for (const auto& rule : rules) {
        if (const auto value = configured.*rule.field; IsSet(value)) {
            policy.*rule.field = value > rule.highest ? rule.replacement : value;
        }
    }
}

}  // namespace

PinComp PersonalizedPolicy(ValcoraToken& token) {
    PinComp configured{};
    ReadPersonalizationPolicy(&configured);
    PinComp policy{};
    // The card's present policy is the base, and the three merges below change only what the
    // registry sets.
    readPinComp(token, &policy, sizeof policy, PolicyOrder::MasterFileFirst);

    Merge(kByteRules, configured, policy);
    Merge(kShortRules, configured, policy);
    Merge(kLongRules, configured, policy);
    // A validity period that the registry has just set counts from today; measured from an older
    // date, the PIN could be out of date at once. Without such a period the date read from the
    // card stays.
    if (IsSet(configured.DeltaInDays) && policy.DeltaInDays != 0) {
        std::ranges::copy(FormatLocalDate().date, policy.PinChangeDate);
    }
    // Refused before it is written, so that the card keeps the policy that it had.
    RequirePinsPossible(EncodePolicyFile(policy));
    return policy;
}

void WritePersonalization(ValcoraToken& token, PinComp policy) {
    writePinComp(token, &policy, sizeof policy);
}

// The argument is worked out and checked completely before the write starts, so an impossible
// policy throws while the card is still unchanged.
void ApplyPersonalization(ValcoraToken& token) {
    WritePersonalization(token, PersonalizedPolicy(token));
}

}  // namespace valcora
