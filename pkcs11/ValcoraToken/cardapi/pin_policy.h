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

// Refuses a PIN with ckePinLenRange or ckePinInvalid. Empty rules allow everything.
void CheckPinQuality(ByteView rules, ByteView pin);

// As above with the card's rules; a PIN in the history is ckePinInvalid too. What cannot be read, of rules or
// history, is not applied.
void CheckPinPolicy(ICardAPI& card, const PinPolicy& policy, ByteView pin);

// Whether any PIN that the card can hold passes these rules. Where none does, a PIN once set under them can
// never be replaced.
bool SomePinMeets(ByteView rules);

// Adds a PIN or key that has been set to its history. Many cards keep none, so a failure is not reported.
void AppendToPinHistory(ICardAPI& card, const PinPolicy& policy, ByteView pin);

}  // namespace valcora
