// Making the user's PIN and fingerprint key, for token initialisation and the administration exports.
#pragma once

#include "cardapi/valcora_card_api.h"

namespace valcora {

// With the officer verified: creates what the authentication mode calls for, under the card's policy, and
// stamps the PIN-change date. `pin` is not looked at for a fingerprint-only user.
void CreateUserCredentials(ValcoraCardAPI& card, u8 authMode, ByteView pin);

}  // namespace valcora
