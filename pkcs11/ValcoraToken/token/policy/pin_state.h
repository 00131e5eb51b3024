// When the user has to change the PIN: by order, or because of its age. Each function runs in its caller's
// card transaction.
#pragma once

#include "core/bytes.h"
#include "valcora/card_api.h"

namespace valcora {

// The order is in the low four bits of its byte; the high four are its minutes of grace.
inline constexpr u8 kMustChangeOrderMask = 0x0F;

// The order may grant some minutes of grace, counted from a time stamp. Never fails.
bool IsPinChangeRequired(ICardAPI& card);

// Whether the PIN has outlived the policy's days. Never fails.
bool IsPinTooOld(ICardAPI& card);

// Whether the policy has the user replace a PIN that the officer has unblocked. Never fails.
bool IsMustChangeAfterUnlock(ICardAPI& card);

// For a new token: gives a pending order ten minutes of grace from now, in which the token can be filled.
// Writes the time stamp to what is selected, and leaves writing the order to the caller.
void GrantInitialGrace(ICardAPI& card, MutableByteView order);

// Orders a change without grace.
void WriteUserMustChange(ICardAPI& card);

// Withdraws the order. False when the card has no place for one.
bool WithdrawMustChange(ICardAPI& card);

// Records today as the day of the last change, on a card that keeps that day.
void StampPinChangeDate(ICardAPI& card);

}  // namespace valcora
