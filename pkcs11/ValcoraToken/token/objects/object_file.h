// An object's file on the card: a header, the attribute records, and the object's version.
#pragma once

#include "valcora/card_api.h"

namespace valcora {

inline constexpr u16 kObjectHeaderSize = 7;
inline constexpr u16 kObjectTrailerSize = 4;

struct ObjectFileHeader {
    u16 fileId;         // The file's own, unless an update was cut off.
    u16 trailerOffset;  // The file's length without the trailer.
    u8 recordCount;

    // The records and the trailer. ckeDeviceError when the header cannot be an object's.
    [[nodiscard]] u16 BodySize() const;
};

// A file too short for a header is ckeDeviceError.
ObjectFileHeader ReadObjectFileHeader(ICardAPI& card, const IFID& path);

}  // namespace valcora
