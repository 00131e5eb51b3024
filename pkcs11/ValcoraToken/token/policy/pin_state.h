// When the user has to change the PIN: by order, or because of its age. Each function runs in its caller's
// card transaction.
#pragma once

#include "valcora/card_api.h"

namespace valcora {

// The order may grant some minutes of grace, counted from a time stamp. Never fails.
bool IsPinChangeRequired(ICardAPI& card);

// Whether the PIN has outlived the policy's days. Never fails.
bool IsPinTooOld(ICardAPI& card);

// Orders a change without grace.
void WriteUserMustChange(ICardAPI& card);

// Withdraws the order. False when the card has no place for one.
bool WithdrawMustChange(ICardAPI& card);

// Records today as the day of the last change, on a card that keeps that day.
void StampPinChangeDate(ICardAPI& card);

}  // namespace valcora
