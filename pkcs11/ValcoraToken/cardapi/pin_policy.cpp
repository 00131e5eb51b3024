#include "cardapi/pin_policy.h"

#include <algorithm>

#include "cardapi/data_objects.h"
#include "core/crypto/sha1.h"
#include "core/error_handling.h"

namespace valcora {
namespace {

constexpr unsigned kMaxHistoryRecords = 255;

// The classes are those of ASCII, whatever the locale.
constexpr bool IsUpper(u8 c) {
    return c >= 'A' && c <= 'Z';
}

constexpr bool IsLower(u8 c) {
    return c >= 'a' && c <= 'z';
}

constexpr bool IsDigit(u8 c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsLetter(u8 c) {
    return IsUpper(c) || IsLower(c);
}

constexpr bool IsOther(u8 c) {
    return !IsLetter(c) && !IsDigit(c);
}

struct ClassMinimum {
    u8 PinRules::*minimum;
    bool (*isMember)(u8);
};

constexpr ClassMinimum kClassMinimums[] = {
    {&PinRules::minLetters, IsLetter}, {&PinRules::minUpper, IsUpper},  {&PinRules::minLower, IsLower},
    {&PinRules::minDigits, IsDigit},   {&PinRules::minOthers, IsOther},
};

constexpr u32 MembersOf(const ClassMinimum& minimum) {
    u32 members = 0;
    for (unsigned c = 0; c <= 0xFF; ++c) {
        members += minimum.isMember(static_cast<u8>(c)) ? 1 : 0;
    }
    return members;
}

bool MeetsClassMinimums(const PinRules& rules, ByteView pin) {
    return std::ranges::all_of(kClassMinimums, [&](const ClassMinimum& minimum) {
        return std::ranges::count_if(pin, minimum.isMember) >= rules.*minimum.minimum;
    });
}

bool RepeatsTooOften(ByteView pin, u8 limit) {
    return limit != 0 && std::ranges::any_of(pin, [&](u8 c) { return std::ranges::count(pin, c) > limit; });
}

// Not the longest ascending run: a change of step does not restart the count. The run limits on issued cards
// refer to this measure.
int RunMeasure(ByteView pin) {
    int run = 1;
    int best = 0;
    int lastStep = 0;
    for (std::size_t i = 1; i < pin.size(); ++i) {
        const int step = pin[i] - pin[i - 1];
        if (IsOther(pin[i - 1]) || IsOther(pin[i])) {
            run = 0;
        } else if (lastStep == 1 && step == 1) {
            best = std::max(best, ++run);
        } else {
            lastStep = step;
        }
    }
    return best;
}

bool AscendsTooLong(ByteView pin, u8 limit) {
    return limit != 0 && RunMeasure(pin) >= limit;
}

bool IsInHistory(ICardAPI& card, u16 historyFile, ByteView pin) {
    const FIDInDFPathFID history{historyFile, card_folder::kApplication};
    const Sha1Hash digest = Sha1Digest(pin);
    for (unsigned number = 1; number <= kMaxHistoryRecords; ++number) {
        Sha1Hash record;
        u16 length = kSha1Size;
        // The card tells the end of the history by refusing the record.
        if (!IgnoringCardErrors(
                [&] { card.ReadRecord(history, LowByte(number), false, &length, record.data()); })) {
            break;
        }
        // A record cut short is no earlier PIN, whatever its first bytes.
        if (length == kSha1Size && record == digest) {
            return true;
        }
    }
    return false;
}

}  // namespace

void RequireStorablePin(ByteView pin) {
    if (pin.size() < card_key::kMinPinLength || pin.size() > card_key::kMaxPinLength) {
        throw ckePinLenRange{};
    }
}

PinRules PinRules::Of(ByteView rules) {
    using namespace pin_rules;
    const bool hasLimits = rules.size() >= kSize;
    return {.minLength = ByteAt(rules, kMinLength),
            .maxLength = rules.size() > kMaxLength ? rules[kMaxLength] : kNoLimit,
            .minLetters = ByteAt(rules, kMinLetters),
            .minUpper = ByteAt(rules, kMinUpper),
            .minLower = ByteAt(rules, kMinLower),
            .minDigits = ByteAt(rules, kMinDigits),
            .minOthers = ByteAt(rules, kMinOthers),
            .occurrence = hasLimits ? rules[kOccurrenceLimit] : kNoLimit,
            .run = hasLimits ? rules[kRunLimit] : kNoLimit};
}

void CheckPinQuality(ByteView rules, ByteView pin) {
    if (!rules.empty()) {
        CheckPinQuality(PinRules::Of(rules), pin);
    }
}

void CheckPinQuality(const PinRules& rules, ByteView pin) {
    if (pin.size() < rules.minLength || pin.size() > rules.maxLength) {
        throw ckePinLenRange{};
    }
    if (!MeetsClassMinimums(rules, pin) || RepeatsTooOften(pin, rules.occurrence) ||
        AscendsTooLong(pin, rules.run)) {
        throw ckePinInvalid{};
    }
}

bool SomePinMeets(ByteView rules) {
    return SomePinMeets(PinRules::Of(rules));
}

bool SomePinMeets(const PinRules& rules) {
    const u32 shortest = std::max<u32>(rules.minLength, card_key::kMinPinLength);
    const u32 longest = std::min<u32>(rules.maxLength, card_key::kMaxPinLength);
    const u32 letters = std::max<u32>(rules.minLetters, u32{rules.minUpper} + rules.minLower);
    const u32 needed = letters + rules.minDigits + rules.minOthers;
    // Where each character may occur only so often, a class offers only so many.
    const bool classesSuffice =
        rules.occurrence == 0 || std::ranges::all_of(kClassMinimums, [&](const ClassMinimum& minimum) {
            return rules.*minimum.minimum <= MembersOf(minimum) * rules.occurrence;
        });
    // No run limit excludes every PIN: in descending order, any PIN measures 0.
    return shortest <= longest && needed <= longest && classesSuffice;
}

void CheckPinPolicy(ICardAPI& card, const PinPolicy& policy, ByteView pin) {
    CheckPinQuality(ReadPinRules(card, policy), pin);
    RequireNotInHistory(card, policy, pin);
}

Bytes ReadPinRules(ICardAPI& card, const PinPolicy& policy) {
    return TryReadPolicyObject(card, policy.rulesTag, PolicyOrder::ApplicationFirst).value_or(Bytes{});
}

void RequireNotInHistory(ICardAPI& card, const PinPolicy& policy, ByteView pin) {
    if (IsInHistory(card, policy.historyFile, pin)) {
        throw ckePinInvalid{};
    }
}

void AppendToPinHistory(ICardAPI& card, const PinPolicy& policy, ByteView pin) {
    const FIDInDFPathFID history{policy.historyFile, card_folder::kApplication};
    IgnoringCardErrors([&] { card.AppendRecord(history, kSha1Size, Sha1Digest(pin).data()); });
}

}  // namespace valcora
