#include "token/admin/card_wipe.h"

#include "cardapi/card_codes.h"
#include "core/error_handling.h"
#include "token/card_files.h"
#include "valcora/access_conditions.h"
#include "valcora/file_info.h"

namespace valcora {
namespace {

constexpr u8 kCreationState = 0x03;

// Gone also when the card says that it was not there.
bool DeleteKey(ValcoraCardAPI& card, u16 key) {
    return IgnoringCardErrors([&] { card.DeleteFile(FIDInMFPathFID{key}); }) ||
           card.Answered(card_status::kFileNotFound);
}

bool IsIssued(ValcoraCardAPI& card) {
    return !IsMissingFromMasterFile(card, card_file::kPreIssuedMark);
}

void SaveCounter(ValcoraCardAPI& card, u8 authMode, u16 file, ByteView value) {
    const FIDInMFPathFID path{file};
    try {
        UpdateFileBytes(card, path, 0, value);
        return;
    } catch (const ckExcept&) {
        if (!card.Answered(card_status::kFileNotFound)) {
            throw;
        }
    }
    card.CreateTransparentEF(path, static_cast<u16>(value.size()),
                             ValcoraEFAccessCondition{EFAccess::Free, authMode});
    UpdateFileBytes(card, path, 0, value);
}

std::optional<Bytes> ReadSavedCounter(ValcoraCardAPI& card, u16 file, u16 size) {
    std::optional<Bytes> saved;
    card.IgnoringMissingFile([&] { saved = ReadFileBytes(card, FIDInMFPathFID{file}, 0, size); });
    if (saved && saved->size() < size) {
        saved.reset();
    }
    return saved;
}

}  // namespace

bool SaveCounters(ValcoraCardAPI& card, u8 authMode, CardCounters counters) {
    SaveCounter(card, authMode, card_file::kSavedChangeCounter, ByteWriter{}.U32Le(counters.objects).View());
    try {
        SaveCounter(card, authMode, card_file::kSavedPinChangeCounter, {&counters.pins, 1});
    } catch (const ckeDeviceMemory&) {
        return false;
    }
    return true;
}

void SaveCountersAfterWipe(ValcoraCardAPI& card, u8 authMode, CardCounters counters) {
    if (!SaveCounters(card, authMode, counters)) {
        throw ckeDeviceMemory{};
    }
}

SavedCounters ReadSavedCounters(ValcoraCardAPI& card) {
    SavedCounters counters;
    if (const auto saved = ReadSavedCounter(card, card_file::kSavedChangeCounter, sizeof(u32))) {
        counters.objects = ByteReader{*saved}.U32Le();
    }
    if (const auto saved = ReadSavedCounter(card, card_file::kSavedPinChangeCounter, 1)) {
        counters.pins = saved->front();
    }
    return counters;
}

void DeleteFromMasterFile(ICardAPI& card, std::initializer_list<u16> files) {
    for (const u16 file : files) {
        IgnoringCardErrors([&] { card.DeleteFile(FIDInMFPathFID{file}); });
    }
}

// A question that fails is no ground for a deletion.
bool IsMissingFromMasterFile(ValcoraCardAPI& card, u16 file) {
    return IgnoringCardErrors([&] { card.SelectMF(); }) &&
           !IgnoringCardErrors([&] { card.SelectEF(ShortFID{file}, nullptr); }) &&
           card.Answered(card_status::kFileNotFound);
}

bool IsKeyInCreation(ValcoraCardAPI& card, u16 key) {
    TirelEFInfo info{};
    u16 length = sizeof info;
    return IgnoringCardErrors([&] {
               card.SelectMF();
               card.GetEFInfo(ShortFID{key}, &length, &info);
           }) &&
           info.lifeCycle == kCreationState;
}

bool DeleteTokenKeys(ValcoraCardAPI& card, IssuedOfficer issuedOfficer) {
    using namespace card_key;
    const bool issued = IsIssued(card);
    bool gone = true;
    for (const u16 key :
         {kUserPin, kFingers, kTicket, kImportRsa, kImportDes, kFirstPinObject, kSecondPinObject}) {
        if (key != kFingers || !issued) {
            gone = DeleteKey(card, key) && gone;
        }
    }
    return gone && ((issued && issuedOfficer == IssuedOfficer::Keep) || DeleteKey(card, kOfficer));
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
