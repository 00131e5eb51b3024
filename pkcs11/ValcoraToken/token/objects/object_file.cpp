#include "token/objects/object_file.h"

#include <algorithm>

#include "cardapi/card_codes.h"
#include "cardapi/card_layout.h"
#include "cardapi/valcora_card_api.h"
#include "core/error_handling.h"
#include "token/card_files.h"
#include "token/objects/key_material.h"
#include "valcora/file_info.h"

namespace valcora {
namespace {

enum class FileState { Missing, Created, InUse };

// Nobody can read a key, so the card that finds it refuses the read.
bool HasKeyFile(ValcoraCardAPI& card, const ObjectLocation& object) {
    std::array<u8, 1> byte{};
    u16 length = byte.size();
    try {
        card.ReadBinary(object.KeyPath(), 0, &length, byte.data());
    } catch (const ckExcept&) {
        if (card.Answered(card_status::kFileNotFound)) {
            return false;
        }
        if (card.Answered(card_status::kWrongFileType) || card.Answered(card_status::kAccessDenied)) {
            return true;
        }
        throw;
    }
    return true;
}

// A new file stays in its first state until its folder is activated; ACTIVATE FILE moves it on to an
// operational one, with or without the bit that says in use. Until then the card counts none of its rules.
bool IsInUse(ValcoraCardAPI& card, const ObjectLocation& object, u16 file) {
    constexpr u8 kOperationalMask = 0xFD;
    constexpr u8 kOperational = 0x05;
    TirelEFInfo info{};
    u16 length = sizeof info;
    card.SelectDF(object.Folder());
    card.GetEFInfo(ShortFID{file}, &length, &info);
    return (info.lifeCycle & kOperationalMask) == kOperational;
}

FileState KeyStateOf(ValcoraCardAPI& card, const ObjectLocation& object) {
    if (!HasKeyFile(card, object)) {
        return FileState::Missing;
    }
    return IsInUse(card, object, object.KeyFile()) ? FileState::InUse : FileState::Created;
}

// What a creation writes in a key's file before the card has made the key, and replaces once it has: zeros
// for the modulus of a pair that the card generates, and the longest exponent's room filled for the exponent
// that the card tells of an imported key. No key has either.
bool HoldsPlaceholder(const ObjectFileContents& contents) {
    return std::ranges::any_of(contents.records, [](const ObjectFileRecord& stored) {
        const AttributeRecord& record = stored.record;
        const auto all = [&](u8 value) {
            return std::ranges::all_of(record.value, [&](u8 b) { return b == value; });
        };
        if (record.type == CKA_MODULUS) {
            return all(0);
        }
        return record.type == CKA_PUBLIC_EXPONENT && record.value.size() == kMaxExponentSize &&
               all(kAttributeFill);
    });
}

// Busy, and its records end before they begin.
ObjectFileHeaderBytes SpoiledHeader(u16 file) {
    return {kObjectBusy, HighByte(file), HighByte(file), LowByte(file), 0, 0, 0};
}

}  // namespace

u16 ObjectFileHeader::BodySize() const {
    if (trailerOffset < kObjectHeaderSize) {
        throw ckeDeviceError{};
    }
    return static_cast<u16>(trailerOffset - kObjectHeaderSize + kObjectTrailerSize);
}

ObjectFileHeader ParseObjectFileHeader(ByteView file) {
    ByteReader header{file};
    header.Skip(2);  // The busy byte and the kind.
    return {header.U16(), header.U16(), header.U8()};
}

ObjectFileHeader ReadObjectFileHeader(ICardAPI& card, const IFID& path) {
    return ParseObjectFileHeader(ReadFileBytes(card, path, 0, kObjectHeaderSize));
}

ObjectFileContents ParseObjectFile(ByteView file) {
    ObjectFileContents contents{.header = ParseObjectFileHeader(file)};
    const u16 trailerOffset = contents.header.trailerOffset;
    // The fill of the last record ends at the trailer, whose version may begin with FF.
    const ByteView records = file.first(std::min<std::size_t>(trailerOffset, file.size()));
    u32 offset = kObjectHeaderSize;
    for (unsigned count = 0; count < contents.header.recordCount; ++count) {
        if (offset >= records.size()) {
            throw ckeGeneralError{};
        }
        const AttributeRecord record = ParseAttributeRecord(records.subspan(offset));
        contents.records.push_back({record, offset});
        offset += kAttributeHeaderSize + record.room;
    }
    contents.whole =
        offset == trailerOffset && file.size() == std::size_t{trailerOffset} + kObjectTrailerSize;
    return contents;
}

std::optional<ByteView> RecordValueIn(const ObjectFileContents& contents, CK_ATTRIBUTE_TYPE type) {
    const auto found = std::ranges::find(contents.records, type,
                                         [](const ObjectFileRecord& stored) { return stored.record.type; });
    if (found == contents.records.end()) {
        return std::nullopt;
    }
    return found->record.value;
}

// A busy file alone proves nothing: the host's bracket on a whole object says busy too, and a pull or a
// stopped program inside it leaves it so. A creation makes the object's file busy and without records, puts
// it in use, makes the card's key and puts it in use, writes what the card tells of the key in the file, and
// last gives the file its records and clears the busy byte in one write. In the private and the maker's zones
// only the user writes a file that is in use. So a busy file is whole when it has the shape of a whole image
// and, for a key, its card key is in use and the file holds no placeholder; a destruction, which marks the
// file busy, deletes the card's key and then the file, is so undone before its first deletion.
//
// A file that names the journal is one that the card left between the two swaps of an update, which the
// folder's recovery completes; its first bytes are the journal's.
ObjectRemains InspectPendingObject(ValcoraCardAPI& card, const ObjectLocation& object) {
    ObjectFileImage file(kMaxObjectFileSize);
    u16 length = kMaxObjectFileSize;
    bool present = false;
    card.IgnoringMissingFile([&] {
        card.ReadBinary(object.Path(), 0, &length, file.data());
        present = true;
    });
    if (!present) {
        return ObjectRemains::Nothing;
    }
    file.resize(length);
    const FileState fileState = IsInUse(card, object, object.File()) ? FileState::InUse : FileState::Created;
    const FileState keyState = HasCardKey(object.kind) ? KeyStateOf(card, object) : FileState::InUse;
    if (fileState == FileState::Created || keyState == FileState::Created) {
        // Before the rules count, anybody may write the file; once they do, only those who may change the
        // object. So the header that no whole object has goes in first. A card that refuses either leaves the
        // object unfinished all the same.
        if (fileState == FileState::Created) {
            const ObjectFileHeaderBytes spoiled = SpoiledHeader(object.File());
            IgnoringCardErrors(
                [&] { card.UpdateBinary(object.Path(), 0, spoiled.size(), spoiled.data(), false); });
        }
        IgnoringCardErrors([&] { card.ActivateDF(object.Folder()); });
        return ObjectRemains::Unfinished;
    }
    if (file.size() < kObjectHeaderSize) {
        return ObjectRemains::Unfinished;
    }
    const u16 named = ParseObjectFileHeader(file).fileId;
    if (named == card_file::kJournal) {
        return ObjectRemains::Whole;
    }
    if (named != object.File()) {
        return ObjectRemains::Unfinished;
    }
    if (file.front() == kObjectIdle) {
        return ObjectRemains::Whole;
    }

    ObjectFileContents contents;
    const bool parsed = IgnoringCardErrors([&] { contents = ParseObjectFile(file); });
    if (!parsed || !contents.whole) {
        return ObjectRemains::Unfinished;
    }
    if (!HasCardKey(object.kind)) {
        return ObjectRemains::Whole;
    }
    return keyState == FileState::InUse && !HoldsPlaceholder(contents) ? ObjectRemains::Whole
                                                                       : ObjectRemains::Unfinished;
}

void FinishJournalUpdate(ICardAPI& card, const IFID& folder, const IFID& objectFile, u16 bodySize) {
    const ShortFID journal{card_file::kJournal};
    card.CopyFileRange(folder, objectFile, journal, kObjectHeaderSize, kObjectHeaderSize, bodySize);
    card.ExchangeFiles(folder, objectFile, journal);
}

}  // namespace valcora
