// Making the user's PIN and fingerprint key, for token initialisation and the administration exports. Both
// need the officer verified.
#pragma once

#include "cardapi/valcora_card_api.h"

namespace valcora {

enum class CredentialsFor {
    Initialisation,  // Of the token, which activates the master file again at its end.
    Administration,  // By the administration exports, after which nothing else activates the new keys.
};

// Creates what the authentication mode calls for, under the card's policy, and stamps the PIN-change date.
// `pin` is not looked at for a fingerprint-only user. A failure leaves no new key behind.
void CreateUserCredentials(ValcoraCardAPI& card, u8 authMode, ByteView pin, CredentialsFor purpose);

// The same with a random PIN that nobody learns. ckePinInvalid when no PIN can meet the policy, or the card
// refuses the value of every PIN offered; any other failure is the card's error, at once.
void SetupBiometricObject(ValcoraCardAPI& card, u8 authMode);

}  // namespace valcora
