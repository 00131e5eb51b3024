// Steps that token initialisation and the erase have in common.
#pragma once

#include <initializer_list>
#include <optional>

#include "cardapi/valcora_card_api.h"

namespace valcora {

// The object-change counter outlives its folder in a file of the master file: if it started again, another
// machine could take its copies of the old token's objects for current. Neither call reports a failure.
void SaveObjectChangeCounter(ICardAPI& card, u8 authMode, u32 counter);
std::optional<u32> ReadSavedObjectChangeCounter(ICardAPI& card);

// Deletes files and keys in this order. Any may be missing, so no failure is reported.
void DeleteFromMasterFile(ICardAPI& card, std::initializer_list<u16> files);

// The same for one key, except that a card issued with its keys keeps it.
void DeleteUnlessIssued(ICardAPI& card, u16 key);

// Deletes a folder with all that is in it. ckeTokenWriteProtected when the card refuses.
void DeleteFolderIfPresent(ValcoraCardAPI& card, const char* name);

}  // namespace valcora
