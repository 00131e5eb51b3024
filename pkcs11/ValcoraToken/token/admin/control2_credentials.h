// What the administration exports do to the card once the officer has authenticated. Each function takes a
// card API that knows nothing of the card yet, and ends the logins of all tokens on that card.
#pragma once

#include "cardapi/valcora_card_api.h"

namespace valcora {

// In these two, a PIN that the policy refuses leaves the old one as it was, blocked or not.
void Control2InitUserPIN(ValcoraCardAPI& card, ByteView pin);
void Control2UnblockUserPIN(ValcoraCardAPI& card, ByteView pin);

// No policy applies to a key.
void Control2ChangeOfficerKey(ValcoraCardAPI& card, ByteView key);

}  // namespace valcora
