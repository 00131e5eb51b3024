#include "token/admin/card_wipe.h"

#include "cardapi/card_codes.h"
#include "core/error_handling.h"
#include "token/card_files.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

constexpr u16 kCounterSize = sizeof(u32);

// True only when the card says so: a question that fails is no ground for a deletion.
bool IsMissingFromMasterFile(ValcoraCardAPI& card, u16 file) {
    return IgnoringCardErrors([&] { card.SelectMF(); }) &&
           !IgnoringCardErrors([&] { card.SelectEF(ShortFID{file}, nullptr); }) &&
           card.Answered(card_status::kFileNotFound);
}

}  // namespace

void SaveObjectChangeCounter(ICardAPI& card, u8 authMode, u32 counter) {
    const FIDInMFPathFID path{card_file::kSavedChangeCounter};
    const auto write = [&] { UpdateFileBytes(card, path, 0, ByteWriter{}.U32Le(counter).View()); };
    if (!IgnoringCardErrors(write)) {
        IgnoringCardErrors([&] {
            card.CreateTransparentEF(path, kCounterSize, ValcoraEFAccessCondition{EFAccess::Free, authMode});
            write();
        });
    }
}

std::optional<u32> ReadSavedObjectChangeCounter(ICardAPI& card) {
    std::optional<u32> counter;
    IgnoringCardErrors([&] {
        const Bytes saved =
            ReadFileBytes(card, FIDInMFPathFID{card_file::kSavedChangeCounter}, 0, kCounterSize);
        counter = ByteReader{saved}.U32Le();
    });
    return counter;
}

void DeleteFromMasterFile(ICardAPI& card, std::initializer_list<u16> files) {
    for (const u16 file : files) {
        IgnoringCardErrors([&] { card.DeleteFile(FIDInMFPathFID{file}); });
    }
}

void DeleteUnlessIssued(ValcoraCardAPI& card, u16 key) {
    if (IsMissingFromMasterFile(card, card_file::kPreIssuedMark)) {
        DeleteFromMasterFile(card, {key});
    }
}

void CreatingKeys(ValcoraCardAPI& card, std::vector<u16> keys, const std::function<void()>& create) {
    std::erase_if(keys, [&](u16 key) { return !IsMissingFromMasterFile(card, key); });
    UndoingOnFailure(create, [&] {
        for (const u16 key : keys) {
            DeleteFromMasterFile(card, {key});
        }
    });
}

void DeleteFolderIfPresent(ValcoraCardAPI& card, const char* name) {
    card.SelectMF();
    card.IgnoringMissingFile([&] { card.DeleteFile(StringFID{name}); });
}

}  // namespace valcora
