// Taking things off the card: the steps that initialisation, the erase and the administration exports share.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "cardapi/valcora_card_api.h"

namespace valcora {

// The object-change counter outlives its folder in a file of the master file: if it started again, another
// machine could take its copies of the old token's objects for current. Neither call reports a failure.
void SaveObjectChangeCounter(ICardAPI& card, u8 authMode, u32 counter);
std::optional<u32> ReadSavedObjectChangeCounter(ICardAPI& card);

// Deletes files and keys in this order. Any may be missing, so no failure is reported.
void DeleteFromMasterFile(ICardAPI& card, std::initializer_list<u16> files);

// Deletes one key, except that a card issued with its keys keeps it. No failure is reported.
void DeleteUnlessIssued(ValcoraCardAPI& card, u16 key);

// A key gets its rules last, and is open to anybody until then. When `create` fails, those of the keys that
// it may have made are deleted again, so that no later call takes one for finished.
void CreatingKeys(ValcoraCardAPI& card, std::vector<u16> keys, const std::function<void()>& create);

// Deletes a folder with all that is in it. ckeTokenWriteProtected when the card refuses.
void DeleteFolderIfPresent(ValcoraCardAPI& card, const char* name);

}  // namespace valcora
