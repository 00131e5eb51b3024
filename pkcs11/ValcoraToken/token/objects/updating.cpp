// The card's side of an attribute update: single records, the journal, and the swap with an enlarged copy.
#include "cardapi/arguments.h"
#include "core/log.h"
#include "token/objects/host_object.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// A record from its length field on.
SecureBytes LengthAndValue(const PKCSAttributeEntry& entry, u32 padLength, bool zeroValue) {
    // Builds a two-byte length, the value and any fill. A value of 5 bytes with padLength 8 gives
    // 2 + 5 + 3 bytes, and the length field still says 5. An attribute of type ulong has a fixed
    // size, so for it both padLength and zeroValue are ignored.
    ByteWriter bytes;
    if (IsUlongAttribute(entry.attribute.type)) {
        return bytes.U16(kUlongValueSize).U32Le(UlongValueOf(entry)).Take();
    }
    const ByteView value = ValueOf(entry);
    bytes.U16(static_cast<u16>(value.size()));
    // The length field keeps the true size even when zeros take the value's place.
    if (zeroValue) {
        bytes.Fill(value.size(), 0);
    } else {
        bytes.Append(value);
    }
    // padLength counts the value as well, so only the difference is filled.
    if (padLength > value.size()) {
        bytes.Fill(padLength - value.size(), kAttributeFill);
    }
    return bytes.Take();
}

// Has to pass before anything is written: bytes beyond reservedSize would run into the next
// record. An offset inside the object header means that the entry has no record in the file. The
// sum is made in 64 bits so that a huge offset cannot wrap past the limit.
void RequireWithinRecord(const PKCSAttributeEntry& entry, u32 padLength) {
    const bool hasRecord =
        entry.recordOffset >= kObjectHeaderSize &&
        u64{entry.recordOffset} + kAttributeHeaderSize + entry.reservedSize <= kMaxObjectFileSize;
    if (!hasRecord || entry.attribute.ulValueLen > entry.reservedSize || padLength > entry.reservedSize) {
        throw ckeGeneralError{};
    }
}

}  // namespace

bool ValcoraToken::QueryObjectSizeBeforeUpdating(IPKCSObject* object) {
    LogSecondary("  ValcoraToken::QueryObjectSizeBeforeUpdating");
    const ObjectLocation location = LocationOf(Required(object));
    // Recovery comes first, so that the header read next is not that of a half-finished update.
    RecoverFolderOf(location.zone);
    // The trailer is the last part of the file, so its offset plus its size is the length that the
    // journal would have to hold.
    return ReadObjectFileHeader(Card(), location.Path()).trailerOffset + kObjectTrailerSize >
           card_file::kJournalSize;
}

u16 ValcoraToken::BeginObjectUpdating(IPKCSObject* object, bool needEnlargement) {
    LogSecondary("  ValcoraToken::BeginObjectUpdating - needEnlargement = ",
                 needEnlargement ? "true" : "false");
    const ObjectLocation location = LocationOf(Required(object));
    const ShortFID file{location.File()};
    RecoverFolderOf(location.zone);

    // An enlargement is finished within this call, so EndObjectUpdating has nothing left to do for
    // it.
    if (needEnlargement) {
        CreateWEFObject(location, *object, NewFile::Scratch);
        // After the exchange the object's name leads to the new copy and the scratch name to the
        // old file, which is what the delete then removes. Deleting first would leave a moment
        // without the object.
        Card().ExchangeFiles(location.Folder(), file, ShortFID{card_file::kScratch});
        Card().DeleteFile(location.PathOf(card_file::kScratch));
        return 0;
    }
    // The journal keeps its own name, and so counts as idle until the end swaps it in.
    const ObjectFileHeader header = ReadObjectFileHeader(Card(), location.Path());
    const u16 bodySize = header.BodySize();
    Card().CopyFileRange(location.Folder(), file, ShortFID{card_file::kJournal}, kObjectSizeOffset,
                         kObjectSizeOffset, header.trailerOffset);
    return bodySize;
}

// With intoJournal the record changes in the copy that BeginObjectUpdating made, and the object
// itself stays as it was until EndObjectUpdating; without it the object's own file is changed in
// place.
void ValcoraToken::WriteObjectAttributes(IPKCSObject* object, PKCSAttributeEntry* attribute, u32 padLength,
                                         bool single, bool intoJournal) {
    CheckTokenPresent();
    const PKCSAttributeEntry& entry = Required(attribute);
    const CK_ATTRIBUTE_TYPE type = entry.attribute.type;
    if (IsNeverStored(type)) {
        return;
    }
    const ObjectLocation location = LocationOf(Required(object));
    RequireWithinRecord(entry, padLength);
    // The record of a sensitive key's component is empty, whatever room the host has noted.
    if (IsPrivateKeyComponent(type) && !ShapeOfRecord(*object, entry).hasValue) {
        return;
    }
    const SecureBytes bytes = LengthAndValue(entry, padLength, IsSecretKeyValue(location.kind, type));
    // The write starts at the length field, so the part of the record before it is left alone. The
    // offset is the same in both files, because the journal is a copy at equal offsets.
    Card().UpdateBinary(location.PathOf(intoJournal ? card_file::kJournal : location.File()),
                        static_cast<u16>(entry.recordOffset + kAttributeLengthOffset),
                        static_cast<u16>(bytes.size()), bytes.data(), single);
}

// The first swap commits: from then on a recovery can do the rest.
void ValcoraToken::EndObjectUpdating(IPKCSObject* object, bool needEnlargement, u16 length) {
    if (needEnlargement) {
        return;
    }
    const ObjectLocation location = LocationOf(Required(object));
    // This puts the changed copy under the object's name and the old content under the journal's.
    // All records must be in the journal by now.
    Card().ExchangeFiles(location.Folder(), ShortFID{location.File()}, ShortFID{card_file::kJournal});
    FinishJournalUpdate(Card(), location.Folder(), ShortFID{location.File()}, length);
}

}  // namespace valcora
