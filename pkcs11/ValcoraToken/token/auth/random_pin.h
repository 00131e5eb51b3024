// A PIN that nobody is to learn, made to pass the card's rules.
#pragma once

#include "cardapi/pin_policy.h"
#include "core/secure_bytes.h"
#include "valcora/types.h"

namespace valcora {

// Writes `length` characters drawn from the secure generator, none more than `maxOccurrence` times (0 for no
// limit). The characters that are neither letters nor digits are the fifteen from '!' to '/'. False, with
// nothing written, when `out` is null, the length is 0, the minimums do not fit, in those sets and under that
// limit, or the generator fails.
bool GeneratePolicyPin(u32 minLower, u32 minUpper, u32 minLetters, u32 minLettersOrDigits, u32 minDigits,
                       u32 minOthers, u32 length, u8* out, u32 maxOccurrence = 0);

// As long as the rules and the card allow, and held to the check that a PIN of the user's passes.
// ckePinInvalid when the minimums do not fit or the generator fails.
SecureBytes RandomPolicyPin(const PinRules& rules);

// Whether RandomPolicyPin can make a PIN for these rules. A user's PIN may meet rules that it cannot: its
// characters that are neither letters nor digits are fewer, and a limit on repeats lets it take only so many.
bool RandomPinCanMeet(const PinRules& rules);

}  // namespace valcora
