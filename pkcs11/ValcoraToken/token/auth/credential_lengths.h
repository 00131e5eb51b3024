// The lengths that a credential can have. Checked before anything goes to the card: a credential of any other
// length can only be refused, and presenting it would use up one of its owner's tries.
#pragma once

#include "core/bytes.h"
#include "valcora/pkcs11_types.h"

namespace valcora {

// ckePinLenRange unless it can be the officer's PIN or challenge-response key.
void RequirePossibleOfficerCredential(ByteView credential);

// For the officer as above; for the user, ckePinLenRange unless it can be the user's PIN. A user who may log
// in by finger may also give an empty PIN, which the card answers without spending a try.
void RequirePossiblePin(CK_USER_TYPE userType, u8 authMode, ByteView pin);

}  // namespace valcora
