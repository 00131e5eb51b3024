// Finishing a journal update that a pulled card cut off.
#include <optional>

#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// An update swaps the object's file with the journal, copies the new records onto the old header and swaps
// back. Between the swaps, the file in the journal's place names the object in its header. Anybody may delete
// the public zone's journal, and a folder without one has no update under way.
void RecoverFolder(ValcoraCardAPI& card, const char* folderName) {
    std::optional<ObjectFileHeader> header;
    card.IgnoringMissingFile([&] {
        header = ReadObjectFileHeader(card, FIDInDFPathFID{card_file::kJournal, folderName});
    });
    if (!header || header->fileId == card_file::kJournal) {
        return;
    }
    FinishJournalUpdate(card, StringFID{folderName}, ShortFID{header->fileId}, header->BodySize());
}

}  // namespace

void ValcoraToken::RecoverFolderOf(ObjectClass zone) {
    if (zone == ObjectClass::Sorvek) {
        WithHostCardLock([&] { RecoverSorvekFolder(); });
    } else {
        RecoverFolder(Card(), card_folder::Of(zone));
    }
}

void ValcoraToken::RecoverPrivateFolder() {
    RecoverFolder(Card(), card_folder::kPrivate);
}

void ValcoraToken::RecoverPublicFolder() {
    RecoverFolder(Card(), card_folder::kPublic);
}

void ValcoraToken::RecoverSorvekFolder() {
    RecoverFolder(Card(), card_folder::kSorvek);
}

}  // namespace valcora
