// An object's file on the card: a header, the attribute records, and the object's version.
#pragma once

#include "core/bytes.h"
#include "core/secure_bytes.h"
#include "valcora/card_api.h"

namespace valcora {

inline constexpr u16 kObjectHeaderSize = 7;
inline constexpr u16 kObjectTrailerSize = 4;
inline constexpr u16 kObjectSizeOffset = 4;  // What comes before it tells whose file this is.
inline constexpr u16 kMaxObjectFileSize = 0xFFFF;

// The file's first byte. It is for other readers: an object whose file says busy still counts here.
inline constexpr u8 kObjectIdle = 0;
inline constexpr u8 kObjectBusy = 1;

// The whole file. It wipes itself, since a private object's values are in it.
using ObjectFileImage = SecureBytes;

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

// With the object's file and the journal swapped: puts the journal's body behind the object's header and
// swaps back. It can be repeated after a failure.
void FinishJournalUpdate(ICardAPI& card, const IFID& folder, const IFID& objectFile, u16 bodySize);

}  // namespace valcora
