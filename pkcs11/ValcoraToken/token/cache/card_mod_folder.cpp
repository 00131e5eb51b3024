/*
 * Builds the card-module folder and reads or writes the two change counters in it, working
 * directly on the card through the interface the caller passes. Creation and later access depend
 * on one shared layout: the offsets used to reach a counter must match the bytes laid down when
 * its file was made. Nothing is remembered between calls, so the folder has to exist before a
 * counter or the card id is read. Selecting the folder can create it on the way, and the result
 * tells the caller which happened.
 */
#include "token/cache/card_mod_folder.h"

#include <array>
#include <string_view>

#include "cardapi/card_layout.h"
#include "core/error_handling.h"
#include "token/card_files.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

// Offsets count from the start of the file, so they include the two length bytes that
// CreateSmallFile puts before the content. They must move together with the layout in Counters.
constexpr u16 kPinChangeCounterOffset = 3;
constexpr u16 kObjectChangeCounterOffset = 4;

constexpr std::size_t kCardIdRandomSize = 8;
// Ours holds its length, a fixed text and the random bytes, in 20 bytes.
constexpr u16 kCardIdReadSize = 64;
constexpr std::size_t kDirectoryNameSize = 8;
constexpr u16 kDirectorySize = 1000;
constexpr u16 kDirectoryHalf = kDirectorySize / 2;

struct DirectoryEntry {
    std::string_view name;
    u16 file;
};

// A name may have at most kDirectoryNameSize characters, since the padding is computed by an
// unsigned subtraction; "cardapps" fills all 8 and gets none.
constexpr std::array<DirectoryEntry, 4> kDirectory{{
    {"cardid", card_file::kCardId},
    {"cardcf", card_file::kCardModFile},
    {"cardapps", card_file::kCardApplications},
    {"cardcf2", card_file::kSecondCounters},
}};

FIDInDFPathFID PathOf(u16 file) {
    return {file, card_folder::kCardModule};
}

// Each of the small files starts with the length of its content.
void CreateSmallFile(ICardAPI& card, u16 file, const ValcoraEFAccessCondition& access, ByteView content) {
    ByteWriter bytes;
    bytes.U16(static_cast<u16>(content.size())).Append(content);
    CreateFileWith(card, PathOf(file), access, bytes.View());
}

SecureBytes NewCardId(ICardAPI& card) {
    std::array<u8, kCardIdRandomSize> random{};
    card.GetChallenge(LengthOf(random), random.data());
    return ByteWriter{}.Append(ViewOf("SORVEK")).Append(ViewOf("SN")).Append(random).Take();
}

// With pins 2 and objects 258 the content is 00 02 02 01 00 00. After the two length bytes, the
// PIN counter lands at offset 3 and the object counter at 4 to 7, low byte first.
SecureBytes Counters(CardCounters counters) {
    return ByteWriter{}.U8(0).U8(counters.pins).U32Le(counters.objects).Take();
}

void CreateDirectoryFile(ICardAPI& card, u8 authMode, CardModFiles files) {
    ByteWriter directory;
    for (const DirectoryEntry& entry : kDirectory) {
        // The directory lists the second counter file only when CreateCardModuleFiles makes it
        // too.
        if (entry.file != card_file::kSecondCounters || files == CardModFiles::All) {
            directory.Append(ViewOf(entry.name)).Fill(kDirectoryNameSize - entry.name.size(), 0);
            directory.U16(entry.file);
        }
    }
    // Entries take 10 bytes each, so four use 40 and the other 960 are filled with 0xFF.
    directory.Fill(kDirectorySize - directory.Size(), 0xFF);

    const FIDInDFPathFID path = PathOf(card_file::kCardModDirectory);
    card.CreateTransparentEF(path, kDirectorySize, ValcoraEFAccessCondition{EFAccess::Free, authMode});
    // Two writes of 500 bytes, at 0 and 500, cover the file; an odd kDirectorySize would leave its
    // last byte unwritten.
    for (const u16 offset : {u16{0}, kDirectoryHalf}) {
        card.WriteBinary(path, offset, kDirectoryHalf, &directory.View()[offset]);
    }
}

}  // namespace

void CreateCardModuleFiles(ICardAPI& card, u8 authMode, CardModFiles files, CardCounters counters) {
    const StringFID folder{card_folder::kCardModule};
    card.CreateDF(folder, ValcoraDFAccessCondition{DFAccess::CardModule, authMode}, 0);
    card.SelectDF(folder);

    const ValcoraEFAccessCondition counterAccess{EFAccess::TransportOfficerOrUserWrites, authMode};
    CreateSmallFile(card, card_file::kCardId, {EFAccess::OfficerWrites, authMode}, NewCardId(card));
    CreateSmallFile(card, card_file::kCardModFile, counterAccess, Counters(counters));
    if (files == CardModFiles::All) {
        CreateSmallFile(card, card_file::kSecondCounters, counterAccess, Counters({}));
    }
    CreateSmallFile(card, card_file::kCardApplications, {EFAccess::OfficerOrUserWrites, authMode},
                    ByteWriter{}.Append(ViewOf("mscp")).Fill(4, 0).View());
    CreateDirectoryFile(card, authMode, files);
    // Activation follows the last file, so a failure before it leaves the folder not activated.
    card.ActivateDF(folder);
}

bool SelectOrCreateCardModFolder(ICardAPI& card, u8 authMode, CardModFiles files) {
    if (IgnoringCardErrors([&] { card.SelectDF(StringFID{card_folder::kCardModule}); })) {
        return false;
    }
    // CreateCardModuleFiles creates inside the current folder, so the public zone must be selected
    // first.
    card.SelectDF(StringFID{card_folder::kPublic});
    CreateCardModuleFiles(card, authMode, files, {});
    return true;
}

Bytes ReadCardIdFile(ICardAPI& card) {
    return ReadFileBytes(card, PathOf(card_file::kCardId), 0, kCardIdReadSize);
}

// The PIN-change counter stands just before the object-change counter.
CardCounters ReadCardCounters(ICardAPI& card) {
    static_assert(kObjectChangeCounterOffset == kPinChangeCounterOffset + 1);
    const Bytes counters = ReadFileBytes(card, PathOf(card_file::kCardModFile), kPinChangeCounterOffset, 5);
    ByteReader reader{counters};
    // Read before the return: the initialisers run in member order, objects first, while the PIN
    // counter comes first in the file.
    const u8 pins = reader.U8();
    return {.objects = reader.U32Le(), .pins = pins};
}

u32 ReadCardObjectChangeCounter(ICardAPI& card) {
    const Bytes counter = ReadFileBytes(card, PathOf(card_file::kCardModFile), kObjectChangeCounterOffset, 4);
    return ByteReader{counter}.U32Le();
}

void WriteCardObjectChangeCounter(ICardAPI& card, u32 value) {
    UpdateFileBytes(card, PathOf(card_file::kCardModFile), kObjectChangeCounterOffset,
                    ByteWriter{}.U32Le(value).View());
}

u8 ReadCardPinChangeCounter(ICardAPI& card) {
    const Bytes counter = ReadFileBytes(card, PathOf(card_file::kCardModFile), kPinChangeCounterOffset, 1);
    return counter.empty() ? u8{0} : counter.front();
}

void WriteCardPinChangeCounter(ICardAPI& card, u8 value) {
    UpdateFileBytes(card, PathOf(card_file::kCardModFile), kPinChangeCounterOffset, {&value, 1});
}

}  // namespace valcora
