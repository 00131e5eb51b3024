// Taking things off the card: the steps that initialisation, the erase and the administration exports share.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "cardapi/valcora_card_api.h"
#include "token/cache/card_mod_folder.h"

namespace valcora {

// Both counters outlive their folder in two files of the master file. If the object-change counter started
// again, another machine could take its copies of the old token's objects for current; if the PIN-change
// counter did, a login that outlived the old token could present its PIN to the new one. A failure is
// reported: a wipe that went on without them would lose both.
//
// The copy of the PIN-change counter is a file that cards made by other software, or by this library before,
// lack, and their tokens may fill the card. Where the card has no memory for it, the answer is false, and the
// caller saves again with SaveCountersAfterWipe once the wipe has freed the memory. Meanwhile the card id of
// the next counter folder ends the kept logins of the old token.
[[nodiscard]] bool SaveCounters(ValcoraCardAPI& card, u8 authMode, CardCounters counters);
// ckeDeviceMemory where the card still has no room for the copies.
void SaveCountersAfterWipe(ValcoraCardAPI& card, u8 authMode, CardCounters counters);

// No value for a file that is missing or too short. Any other failure is reported, since a guess could move a
// counter back.
struct SavedCounters {
    std::optional<u32> objects;
    std::optional<u8> pins;
};
SavedCounters ReadSavedCounters(ValcoraCardAPI& card);

// Deletes files and keys in this order. Any may be missing, so no failure is reported.
void DeleteFromMasterFile(ICardAPI& card, std::initializer_list<u16> files);

// Deletes the keys that a token makes in the master file, except an issuer's fingerprint key and, where
// asked, its officer's key. Each yields only to the officer or its own holder, and the card forgets a key's
// verification with the key, so the officer's goes last, and only once the others are gone: without it nobody
// could delete them. True when all are gone but those kept; no failure is reported.
enum class IssuedOfficer : bool { Delete, Keep };
bool DeleteTokenKeys(ValcoraCardAPI& card, IssuedOfficer issuedOfficer);

// True only when the card says that the master file holds no such file.
bool IsMissingFromMasterFile(ValcoraCardAPI& card, u16 file);

// True when the master file holds the key, and its rules do not count yet.
bool IsKeyInCreation(ValcoraCardAPI& card, u16 key);

// A key gets its rules last, and is open to anybody until then. When `create` fails, those of the keys that
// it may have made are deleted again, so that no later call takes one for finished.
void CreatingKeys(ValcoraCardAPI& card, std::vector<u16> keys, const std::function<void()>& create);

// Deletes a folder with all that is in it. ckeTokenWriteProtected when the card refuses.
void DeleteFolderIfPresent(ValcoraCardAPI& card, const char* name);

}  // namespace valcora
