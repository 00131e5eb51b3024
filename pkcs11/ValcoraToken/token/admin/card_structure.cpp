#include "token/admin/card_structure.h"

#include <array>

#include "cardapi/data_objects.h"
#include "cardapi/pin_policy.h"
#include "token/admin/card_wipe.h"
#include "token/card_files.h"
#include "token/objects/object_file.h"
#include "token/policy/card_settings.h"
#include "token/policy/pin_state.h"
#include "token/valcora_token.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

struct Zone {
    const char* folder;
    DFAccess folderAccess;
    EFAccess contentAccess;  // Of the journal and the hash file, which hold what the objects hold.
    EFAccess allocationAccess;
    bool holdsCardModule;
};

constexpr std::array<Zone, 3> kZones{{
    {card_folder::kPublic, DFAccess::PublicZone, EFAccess::Free, EFAccess::Free, true},
    {card_folder::kPrivate, DFAccess::PrivateZone, EFAccess::User, EFAccess::User, false},
    {card_folder::kSorvek, DFAccess::SorvekZone, EFAccess::UserWrites, EFAccess::Free, false},
}};

// It starts as an object file without content. Its own id in the header says that no update is under way.
void CreateJournal(ICardAPI& card, const char* folder, const IEFAccessCondition& access) {
    const FIDInDFPathFID path{card_file::kJournal, folder};
    const std::array<u8, kObjectHeaderSize> header{
        0, HighByte(card_file::kJournal), HighByte(card_file::kJournal), LowByte(card_file::kJournal)};
    card.CreateTransparentEF(path, card_file::kJournalSize, access);
    card.WriteBinary(path, 0, header.size(), header.data());
}

void CreateHashFile(ValcoraCardAPI& card, const char* folder, const IEFAccessCondition& access) {
    card.CreateRecordEF(FIDInDFPathFID{card_file::kHashes, folder}, card_file::kHashFileSize,
                        card_file::kHashRecordSize, access);
    card.WriteInitialRecord(StringFID{folder}, ShortFID{card_file::kHashes});
}

// The six allocation files, all empty.
void SetupObjectFiles(ICardAPI& card, const char* folder, const IEFAccessCondition& access) {
    using namespace object_kind;
    const u16 first = card_file::AllocationFile(kPublicKey);
    CreateFileWith(card, FIDInDFPathFID{first, folder}, access, Bytes(card_file::kAllocationFileSize));
    for (const ObjectKind kind : {kPrivateKey, kCertificate, kData, kOther, kSecretKey}) {
        const u16 file = card_file::AllocationFile(kind);
        card.CreateTransparentEF(FIDInDFPathFID{file, folder}, card_file::kAllocationFileSize, access);
        card.CopyFileRange(StringFID{folder}, ShortFID{first}, ShortFID{file}, 0, 0,
                           card_file::kAllocationFileSize);
    }
}

Bytes ReadOptionalObject(ICardAPI& card, u16 tag) {
    return TryReadDataObject(card, MFFID{}, tag).value_or(Bytes{});
}

// A policy that lacks a required object stays where it is.
void MovePolicyFile(ICardAPI& card, u8 authMode) {
    std::vector<std::pair<u16, Bytes>> objects;
    objects.reserve(kRequiredPolicyTags.size() + kOptionalPolicyTags.size());
    for (const u16 tag : kRequiredPolicyTags) {
        objects.emplace_back(tag, ReadDataObject(card, MFFID{}, tag));
    }
    for (const u16 tag : kOptionalPolicyTags) {
        if (Bytes value = ReadOptionalObject(card, tag); !value.empty()) {
            objects.emplace_back(tag, std::move(value));
        }
    }
    CreateDataObjectFile(card, StringFID{card_folder::kApplication}, card_file::kPolicy,
                         {DOFAccess::OfficerWrites, authMode});
    for (const auto& [tag, value] : objects) {
        WriteDataObject(card, PathFID{}, tag, value);
    }
    DeleteFromMasterFile(card, {card_file::kPolicy});
}

void MovePinStateFile(ICardAPI& card, u8 authMode) {
    Bytes order = ReadDataObject(card, MFFID{}, card_tag::kMustChange);
    const Bytes changeDate = ReadOptionalObject(card, card_tag::kPinChangeDate);
    CreateDataObjectFile(card, StringFID{card_folder::kApplication}, card_file::kPinState,
                         {DOFAccess::OfficerOrPinWrites, authMode});
    GrantInitialGrace(card, order);
    WriteDataObject(card, PathFID{}, card_tag::kMustChange, order);
    if (!changeDate.empty()) {
        WriteDataObject(card, PathFID{}, card_tag::kPinChangeDate, changeDate);
    }
    DeleteFromMasterFile(card, {card_file::kPinState});
}

void CreateBioParameterFile(ICardAPI& card, u8 authMode) {
    CreateDataObjectFile(card, StringFID{card_folder::kPublic}, card_file::kBioParameters,
                         {DOFAccess::OfficerOrUserWrites, authMode});
    WriteDataObject(card, PathFID{}, card_tag::kBioMatchParameter, {&kDefaultBioMatchParameter, 1});
    card.ActivateDF(StringFID{card_folder::kPublic});
}

void CreateHistory(ICardAPI& card, const PinPolicy& policy, u8 count, const IEFAccessCondition& access) {
    card.CreateCyclicEF(FIDInDFPathFID{policy.historyFile, card_folder::kApplication},
                        static_cast<u16>(count * card_file::kPinHistoryRecordSize),
                        card_file::kPinHistoryRecordSize, access);
}

}  // namespace

void ActivateMasterFile(ICardAPI& card) {
    card.SelectMF();
    IgnoringCardErrors([&] { card.ActivateCurrentFile(); });
}

void CreatePkcsStructure(ValcoraToken& token, CardCounters counters) {
    ValcoraCardAPI& card = token.Card();
    const u8 authMode = token.AuthMode();
    bool wipeAllowed = false;
    u16 quota = 0;
    IgnoringCardErrors([&] { wipeAllowed = IsCardWipeAllowed(card); });
    IgnoringCardErrors([&] { quota = ReadPkcsDirSize(card); });

    const StringFID application{card_folder::kApplication};
    card.CreateDF(application, ValcoraDFAccessCondition{DFAccess::Application, authMode, wipeAllowed}, quota);
    card.ActivateDF(application);
    for (const Zone& zone : kZones) {
        const StringFID folder{zone.folder};
        card.SelectDF(application);
        card.CreateDF(folder, ValcoraDFAccessCondition{zone.folderAccess, authMode, wipeAllowed}, 0);
        card.SelectDF(folder);
        const ValcoraEFAccessCondition contentAccess{zone.contentAccess, authMode};
        CreateJournal(card, zone.folder, contentAccess);
        CreateHashFile(card, zone.folder, contentAccess);
        SetupObjectFiles(card, zone.folder, ValcoraEFAccessCondition{zone.allocationAccess, authMode});
        if (zone.holdsCardModule) {
            token.CreateCardModFolder(counters);
        }
        card.ActivateDF(folder);
    }
    ActivateMasterFile(card);
}

void MovePolicyDOs(ICardAPI& card, u8 authMode) {
    for (const auto step : {MovePolicyFile, MovePinStateFile, CreateBioParameterFile}) {
        IgnoringCardErrors([&] { step(card, authMode); });
    }
}

void CreatePinHistories(ICardAPI& card, u8 authMode, ByteView officerCredential) {
    if (const u8 count = ReadUserPinHistoryCount(card); count != 0) {
        CreateHistory(card, kUserPinPolicy, count,
                      ValcoraEFAccessCondition{EFAccess::OfficerOrUser, authMode});
    }
    if (const u8 count = ReadAdminPinHistoryCount(card); count != 0) {
        CreateHistory(card, kOfficerPinPolicy, count, ValcoraEFAccessCondition{EFAccess::Officer, authMode});
        AppendToPinHistory(card, kOfficerPinPolicy, officerCredential);
    }
}

}  // namespace valcora
