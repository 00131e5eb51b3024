// The folders and fixed files of a new token; docs/card-layout.md shows the result. Each function needs the
// officer verified. Nothing is undone after a failure: the next initialisation deletes what was made.
#pragma once

#include "core/bytes.h"
#include "token/cache/card_mod_folder.h"
#include "valcora/card_api.h"

namespace valcora {

class ValcoraToken;

// Puts the rules of the master file's new keys into force. A card may refuse to activate it a second time.
void ActivateMasterFile(ICardAPI& card);

// The application folder, its three zones and the card-module folder, whose counter file holds these counters
// from its first write.
void CreatePkcsStructure(ValcoraToken& token, CardCounters counters);

// Moves the policy from the master file, where anybody may write it, into the application folder. Never
// fails: what could not be moved is still found in the master file.
void MovePolicyDOs(ICardAPI& card, u8 authMode);

// The histories that the policy asks for. The officer's starts with the present credential.
void CreatePinHistories(ICardAPI& card, u8 authMode, ByteView officerCredential);

}  // namespace valcora
