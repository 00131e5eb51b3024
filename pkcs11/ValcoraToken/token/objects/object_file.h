// An object's file on the card: a header, the attribute records, and the object's version.
#pragma once

#include <optional>
#include <vector>

#include "cardapi/object_location.h"
#include "core/attribute_record.h"
#include "core/bytes.h"
#include "core/secure_bytes.h"
#include "valcora/card_api.h"

namespace valcora {

class ValcoraCardAPI;

inline constexpr u16 kObjectHeaderSize = 7;
inline constexpr u16 kObjectTrailerSize = 4;
inline constexpr u16 kObjectSizeOffset = 4;  // What comes before it tells whose file this is.
inline constexpr u16 kObjectRecordCountOffset = 6;
inline constexpr u16 kMaxObjectFileSize = 0xFFFF;

// The file's first byte. It is for other readers: an object whose file says busy still counts here.
inline constexpr u8 kObjectIdle = 0;
inline constexpr u8 kObjectBusy = 1;

// The whole file. It wipes itself, since a private object's values are in it.
using ObjectFileImage = SecureBytes;

// The header as a creation writes it until the object is whole: busy, and without records. Only the write
// that ends the creation gives the file its records, so a file that a cut creation left never has the shape
// of a whole one, whoever wrote its records.
using ObjectFileHeaderBytes = std::array<u8, kObjectHeaderSize>;

struct ObjectFileHeader {
    u16 fileId;         // The file's own, unless an update was cut off.
    u16 trailerOffset;  // The file's length without the trailer.
    u8 recordCount;

    // The records and the trailer. ckeDeviceError when the header cannot be an object's.
    [[nodiscard]] u16 BodySize() const;
};

// In both, a file too short for a header is ckeDeviceError.
ObjectFileHeader ParseObjectFileHeader(ByteView file);
ObjectFileHeader ReadObjectFileHeader(ICardAPI& card, const IFID& path);

struct ObjectFileRecord {
    AttributeRecord record;
    u32 offset;  // Of the record's type in the file.
};

// What a file holds, read within the bytes that the card returned: the records that the header counts, as far
// as they go before the trailer.
struct ObjectFileContents {
    ObjectFileHeader header;
    std::vector<ObjectFileRecord> records;
    // The records that the header counts end where the trailer begins, and the file where the trailer ends.
    bool whole = false;
};

// The one reader of an object file's records; the views point into `file`. ckeGeneralError when the header
// counts a record that runs past the trailer or the file's end, and ckeDeviceError for a file too short for a
// header.
ObjectFileContents ParseObjectFile(ByteView file);

// The value of the file's record of the type, or nothing when the file has none.
std::optional<ByteView> RecordValueIn(const ObjectFileContents& contents, CK_ATTRIBUTE_TYPE type);

// What is left on the card of an object whose id an allocation file says pending. A file or key that the card
// still holds in the state in which it was created, before its folder's activation, counts no access rule:
// anybody could have written it, and anybody could compute with such a key. So those are put under their
// rules first, by activating the folder, and an object file among them is left so that it never passes for
// whole.
ObjectRemains InspectPendingObject(ValcoraCardAPI& card, const ObjectLocation& object);

// With the object's file and the journal swapped: puts the journal's body behind the object's header and
// swaps back. It can be repeated after a failure.
void FinishJournalUpdate(ICardAPI& card, const IFID& folder, const IFID& objectFile, u16 bodySize);

}  // namespace valcora
