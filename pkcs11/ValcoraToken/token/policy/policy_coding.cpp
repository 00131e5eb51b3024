/*
 * Translates between the fields of a PinComp and the tagged objects of the policy and PIN state
 * files. Encoding builds a whole file as a list of objects; decoding takes one object at a time
 * and puts defaults in for a missing one. The tables of plain objects and rule fields drive both
 * directions, so that a change to a table changes reading and writing together. Encoding clamps
 * many values, so a policy may come back different from what went in. The check for possible PINs
 * works on encoded objects and thus judges what the card would hold.
 */
#include "token/policy/policy_coding.h"

#include <algorithm>
#include <array>
#include <variant>

#include "cardapi/data_objects.h"
#include "cardapi/pin_policy.h"
#include "token/auth/random_pin.h"
#include "token/policy/card_settings.h"
#include "token/policy/pin_state.h"

namespace valcora {
namespace {

// Rules must reach at least to the digit count. The fields after it may be missing, and
// DecodeRules then leaves them alone.
constexpr std::size_t kShortestRules = pin_rules::kMinDigits + 1;

// An object that holds one field, big-endian.
struct PlainObject {
    u16 tag;
    // The bytes that are written, and the least that a stored object must have to be read.
    std::size_t size;
    // The fields differ in width, so each use goes through std::visit.
    std::variant<u8 PinComp::*, i16 PinComp::*, u32 PinComp::*> field;
    // Taken when the object is missing or too short.
    u32 fallback;
};

// A tag with a row here needs no code of its own: EncodePolicyFile walks the table, and
// DecodePolicyObject searches it for tags that its switch does not name.
constexpr std::array<PlainObject, 10> kPlainObjects{{
    {card_tag::kCardType, 1, &PinComp::CardType, 0},
    {card_tag::kPinCacheMinutes, 4, &PinComp::DeltaInMinutes, 0},
    {card_tag::kPinValidityDays, 4, &PinComp::DeltaInDays, 0},
    {card_tag::kAllowCardWipe, 1, &PinComp::AllowCardWipe, 0},
    {card_tag::kImageQuality, 1, &PinComp::ImageQuality, kDefaultImageQuality},
    {card_tag::kEnrollmentPurpose, 4, &PinComp::EnrollmentPurpose, kDefaultEnrollmentPurpose},
    {card_tag::kMaxBioFingers, 1, &PinComp::MaxBioFingers, kDefaultMaxBioFingers},
    {card_tag::kGenerateX931, 1, &PinComp::GenerateX931RsaKeys, 0},
    {card_tag::kMaxUnblockBio, 1, &PinComp::MaxUnblockBio, 0},
    {card_tag::kMustChangeAfterUnlock, 1, &PinComp::UserMustChangeAfterUnlock, 0},
}};

// The fields of one PIN's rules.
struct RuleFields {
    // The order is the layout: encoding and decoding both walk these as consecutive bytes, so two
    // swapped entries would exchange two rules on the card.
    std::array<i16 PinComp::*, 8> counts;  // In the card's order, from pin_rules::kMinLength on.
    u8 PinComp::*history;
    u8 PinComp::*occurrence;
    u8 PinComp::*sequence;
    // When false, the history count is written as 0, and a stored one is read as 0.
    bool keepsHistory;
};

constexpr RuleFields kUserRules{
    {&PinComp::UserMinChars, &PinComp::UserMaxChars, &PinComp::UserMinAlphaBetic,
     &PinComp::UserMinAlphaNumeric, &PinComp::UserMinUpper, &PinComp::UserMinLower, &PinComp::UserMinNum,
     &PinComp::UserMinNonAlphaNumeric},
    &PinComp::UserPinHistoryCount,
    &PinComp::Occurrence,
    &PinComp::Sequence,
    true};

constexpr RuleFields kOfficerRules{
    {&PinComp::AdminMinChars, &PinComp::AdminMaxChars, &PinComp::AdminMinAlphaBetic,
     &PinComp::AdminMinAlphaNumeric, &PinComp::AdminMinUpper, &PinComp::AdminMinLower, &PinComp::AdminMinNum,
     &PinComp::AdminMinNonAlphaNumeric},
    &PinComp::AdminPinHistoryCount,
    &PinComp::AdminOccurrence,
    &PinComp::AdminSequence,
    false};

// Demands no characters of any kind, keeps no history, and bounds only the length.
constexpr std::array<u8, pin_rules::kSize> kDefaultRules{
    0, 0, card_key::kMaxPinLength, 0, 0, 0, 0, 0, 0, 0, pin_rules::kNoLimit, pin_rules::kNoLimit};

// Negative numbers become 0 and larger ones become `highest`: with 15 as the limit, -1 gives 0 and
// 127 gives 15.
u8 Clamped(i16 value, int highest) {
    return static_cast<u8>(std::clamp<int>(value, 0, highest));
}

// Applied on writing and on reading, so a mode of 0 neither reaches the card nor comes back from
// it.
u8 AuthModeOrPin(u8 mode) {
    return mode == 0 ? auth_mode::kPin : mode;
}

Bytes EncodeHeader(const PinComp& policy) {
    // A quota of 0 is how the card says that there is none, so a PkcsDirSize without LimitDF is
    // not written.
    const u32 quota = policy.LimitDF != 0 ? policy.PkcsDirSize : 0;
    return {HighByte(quota),
            LowByte(quota),
            Clamped(policy.UserMaxAttempts, pin_counters::kMaxTries),
            Clamped(policy.UserMaxUnblock, card_key::kNeverUnblock),
            Clamped(policy.AdminMaxAttempts, pin_counters::kMaxTries),
            policy.AdminIsChalRes,
            AuthModeOrPin(policy.UserKeyType)};
}

Bytes EncodeRules(const PinComp& policy, const RuleFields& fields) {
    // Starts as all zeros, so bytes that no field covers are written as 0.
    Bytes rules(pin_rules::kSize);
    std::ranges::transform(fields.counts, &rules[pin_rules::kMinLength],
                           [&](auto field) { return Clamped(policy.*field, card_key::kMaxPinLength); });
    rules[pin_rules::kHistoryCount] = fields.keepsHistory ? policy.*fields.history : u8{0};
    rules[pin_rules::kOccurrenceLimit] = policy.*fields.occurrence;
    rules[pin_rules::kRunLimit] = policy.*fields.sequence;
    return rules;
}

Bytes EncodePlain(const PinComp& policy, const PlainObject& plain) {
    ByteWriter number;
    std::visit([&](auto field) { number.U32(static_cast<u32>(policy.*field)); }, plain.field);
    // The number is four bytes, most significant first, and the last ones are kept: an image
    // quality of 51 is 00 00 00 33 and leaves 33.
    const ByteView value = number.View().last(plain.size);
    return {value.begin(), value.end()};
}

void DecodeHeader(const std::optional<Bytes>& object, PinComp& policy) {
    using namespace policy_header;
    const ByteView header = object ? ByteView{*object} : kDefaultPolicyHeader;
    const u32 quota = NumberAt(header, kDirSize, sizeof(u16));
    policy.LimitDF = quota != 0 ? 1 : 0;
    // A header that is there but has no quota leaves PkcsDirSize as the caller had it; only a
    // missing header sets it to 0. LimitDF is what tells whether the size applies.
    if (quota != 0 || !object) {
        policy.PkcsDirSize = quota;
    }
    policy.UserMaxAttempts = ByteAt(header, kUserMaxAttempts);
    policy.UserMaxUnblock = ByteAt(header, kUserMaxUnblock);
    policy.AdminMaxAttempts = ByteAt(header, kAdminMaxAttempts);
    // The flag is believed only in a header of full size; in a shorter one it is off.
    policy.AdminIsChalRes = header.size() >= kSize ? header[kAdminIsChalRes] : u8{0};
    policy.UserKeyType = AuthModeOrPin(ByteAt(header, kAuthMode));
}

// The rules grew by a byte at a time. Fields that an earlier card does not have stay as they are.
void DecodeRules(const std::optional<Bytes>& object, const RuleFields& fields, PinComp& policy) {
    // Rules that are missing or too short are replaced as a whole by the defaults, which are
    // complete and so set every field.
    ByteReader rules{object && object->size() >= kShortestRules ? ByteView{*object} : kDefaultRules};
    rules.Skip(pin_rules::kMinLength);
    const auto take = [&](auto field) {
        // Once a shorter object is used up, each further take does nothing.
        if (!rules.AtEnd()) {
            policy.*field = rules.U8();
        }
    };
    std::ranges::for_each(fields.counts, take);
    // Has to be asked before the history is taken, because taking it moves the reader on. The
    // officer's count is then cleared only if the card had that byte.
    const bool hasHistory = !rules.AtEnd();
    take(fields.history);
    if (hasHistory && !fields.keepsHistory) {
        policy.*fields.history = 0;
    }
    take(fields.occurrence);
    take(fields.sequence);
}

void DecodePlain(const std::optional<Bytes>& object, const PlainObject& plain, PinComp& policy) {
    // A longer object is accepted too, and only its first plain.size bytes are read.
    const bool complete = object && object->size() >= plain.size;
    const u32 value = complete ? NumberAt(*object, 0, plain.size) : plain.fallback;
    // The lambda learns the field's type from the pointer, so the cast always fits the field that
    // it fills.
    std::visit([&]<class Field>(Field PinComp::*field) { policy.*field = static_cast<Field>(value); },
               plain.field);
}

void DecodeChangeDate(const std::optional<Bytes>& object, PinComp& policy) {
    // Cleared first, so that a missing or short object leaves zeros and not the date of an earlier
    // reading.
    std::ranges::fill(policy.PinChangeDate, 0);
    if (object && object->size() >= sizeof policy.PinChangeDate) {
        std::copy_n(object->begin(), sizeof policy.PinChangeDate, policy.PinChangeDate);
    }
}

}  // namespace

std::vector<PolicyObject> EncodePolicyFile(const PinComp& policy) {
    std::vector<PolicyObject> objects{{card_tag::kPolicyHeader, EncodeHeader(policy)},
                                      {card_tag::kUserPinRules, EncodeRules(policy, kUserRules)},
                                      {card_tag::kOfficerPinRules, EncodeRules(policy, kOfficerRules)}};
    for (const PlainObject& plain : kPlainObjects) {
        objects.push_back({plain.tag, EncodePlain(policy, plain)});
    }
    return objects;
}

// Kept apart from EncodePolicyFile because these two objects belong to another file. The order
// byte is written as the policy has it, without adding any grace.
std::vector<PolicyObject> EncodePinStateFile(const PinComp& policy) {
    return {{card_tag::kMustChange, {policy.UserMustChange}},
            {card_tag::kPinChangeDate, {std::begin(policy.PinChangeDate), std::end(policy.PinChangeDate)}}};
}

void DecodePolicyObject(u16 tag, const std::optional<Bytes>& object, PinComp& policy) {
    switch (tag) {
        case card_tag::kPolicyHeader:
            return DecodeHeader(object, policy);
        case card_tag::kUserPinRules:
            return DecodeRules(object, kUserRules, policy);
        case card_tag::kOfficerPinRules:
            return DecodeRules(object, kOfficerRules, policy);
        case card_tag::kMustChange:
            // Drops the minutes of grace: 0xA1 is read as 1, so a policy that is read and written
            // again carries the order without its grace.
            policy.UserMustChange = object ? LowByte(ByteAt(*object, 0) & kMustChangeOrderMask) : u8{0};
            return;
        case card_tag::kPinChangeDate:
            return DecodeChangeDate(object, policy);
        default:
            break;
    }
    // A tag that is in neither the switch nor the table changes nothing in the policy.
    if (const auto* plain = std::ranges::find(kPlainObjects, tag, &PlainObject::tag);
        plain != kPlainObjects.end()) {
        DecodePlain(object, *plain, policy);
    }
}

// Only PINs that will be used are checked: the user's if the mode has one, and the officer's
// unless challenge-response is on. Rules that no PIN can meet would otherwise leave the token
// without a usable one.
void RequirePinsPossible(ByteView header, ByteView userRules, ByteView officerRules) {
    const bool userHasPin =
        auth_mode::UsesPin(auth_mode::FromPolicy(ByteAt(header, policy_header::kAuthMode)));
    const bool officerHasPin = ByteAt(header, policy_header::kAdminIsChalRes) == 0;
    // The user's first PIN is the random one that initialisation makes.
    const auto userPinPossible = [&] {
        const PinRules rules = PinRules::Of(userRules);
        // Both conditions are needed, since rules that a chosen PIN could meet may still be out of
        // reach for the random maker. The officer's rules are tested only for the first.
        return SomePinMeets(rules) && RandomPinCanMeet(rules);
    };
    if ((userHasPin && !userPinPossible()) || (officerHasPin && !SomePinMeets(officerRules))) {
        throw ckePinInvalid{};
    }
}

void RequirePinsPossible(const std::vector<PolicyObject>& policyFile) {
    const auto value = [&](u16 tag) -> ByteView {
        const auto object = std::ranges::find(policyFile, tag, &PolicyObject::tag);
        // A missing object is passed on as an empty view, so the order of the list does not matter
        // and a gap does not fail here.
        return object != policyFile.end() ? ByteView{object->value} : ByteView{};
    };
    RequirePinsPossible(value(card_tag::kPolicyHeader), value(card_tag::kUserPinRules),
                        value(card_tag::kOfficerPinRules));
}

}  // namespace valcora
