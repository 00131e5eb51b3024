#include "token/admin/card_wipe.h"

#include "cardapi/card_codes.h"
#include "core/error_handling.h"
#include "token/card_files.h"
#include "token/policy/card_settings.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

constexpr u16 kCounterSize = sizeof(u32);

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

void DeleteUnlessIssued(ICardAPI& card, u16 key) {
    IgnoringCardErrors([&] {
        if (!HasKeyFile1100(card)) {
            DeleteFromMasterFile(card, {key});
        }
    });
}

void DeleteFolderIfPresent(ValcoraCardAPI& card, const char* name) {
    card.SelectMF();
    try {
        card.DeleteFile(StringFID{name});
    } catch (const ckExcept&) {
        if (!card.Answered(card_status::kFileNotFound)) {
            throw;
        }
    }
}

}  // namespace valcora
