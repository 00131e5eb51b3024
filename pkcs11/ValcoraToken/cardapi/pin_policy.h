// The card's rules for a new PIN, and its history of earlier ones.
#pragma once

#include "cardapi/card_layout.h"
#include "core/bytes.h"
#include "valcora/card_api.h"

namespace valcora {

// Where the rules and the history of one PIN are kept.
struct PinPolicy {
    u16 rulesTag;
    u16 historyFile;
};

inline constexpr PinPolicy kUserPinPolicy{card_tag::kUserPinRules, card_file::kUserPinHistory};
inline constexpr PinPolicy kOfficerPinPolicy{card_tag::kOfficerPinRules, card_file::kOfficerPinHistory};

// ckePinLenRange unless the card can hold a PIN of this length, whatever its rules say.
void RequireStorablePin(ByteView pin);

// One PIN's rules as the card's data object holds them. The check, the question whether any PIN passes, and
// the making of a random PIN all read them so. Rules cut short demand nothing beyond their end. Their minimum
// of letters or digits is stored, but is no rule.
struct PinRules {
    u8 minLength = 0;
    u8 maxLength = pin_rules::kNoLimit;
    u8 minLetters = 0;
    u8 minUpper = 0;
    u8 minLower = 0;
    u8 minDigits = 0;
    u8 minOthers = 0;
    u8 occurrence = pin_rules::kNoLimit;  // The most times one character may occur; 0 for no limit.
    u8 run = pin_rules::kNoLimit;         // The run measure that is refused, and any above; 0 for none.

    static PinRules Of(ByteView rules);
};

// Refuses a PIN with ckePinLenRange or ckePinInvalid. Empty rules allow everything.
void CheckPinQuality(ByteView rules, ByteView pin);
void CheckPinQuality(const PinRules& rules, ByteView pin);

// As above with the card's rules; a PIN in the history is ckePinInvalid too. What cannot be read, of rules or
// history, is not applied.
void CheckPinPolicy(ICardAPI& card, const PinPolicy& policy, ByteView pin);

// The two halves of CheckPinPolicy, for a change that presents the old PIN in between. Anybody may read the
// rules, so a PIN that breaks them is refused before a try is at stake; only the PIN's owner or the officer
// may read the history, which is looked at once the old PIN has been proved. Empty rules where the card has
// none, or they cannot be read.
Bytes ReadPinRules(ICardAPI& card, const PinPolicy& policy);
void RequireNotInHistory(ICardAPI& card, const PinPolicy& policy, ByteView pin);

// Whether any PIN that the card can hold passes these rules. Where none does, a PIN once set under them can
// never be replaced.
bool SomePinMeets(ByteView rules);
bool SomePinMeets(const PinRules& rules);

// Adds a PIN or key that has been set to its history. Many cards keep none, so a failure is not reported.
void AppendToPinHistory(ICardAPI& card, const PinPolicy& policy, ByteView pin);

}  // namespace valcora
