// The length field of a data object in its shortest BER form: one byte below 80, 81 nn, or 82 hh ll.
#pragma once

#include "core/bytes.h"

namespace valcora {

inline constexpr u8 kBerLongForm = 0x80;
inline constexpr u8 kBerOneByteFollows = 0x81;
inline constexpr u8 kBerTwoBytesFollow = 0x82;

template <class Error>
u16 ReadBerLength(BasicByteReader<Error>& reader) {
    const u8 first = reader.U8();
    if (first == kBerOneByteFollows) {
        return reader.U8();
    }
    if (first == kBerTwoBytesFollow) {
        return reader.U16();
    }
    if (first >= kBerLongForm) {
        throw Error{};
    }
    return first;
}

inline void WriteBerLength(ByteWriter& writer, u16 length) {
    if (HighByte(length) != 0) {
        writer.U8(kBerTwoBytesFollow).U16(length);
    } else if (length >= kBerLongForm) {
        writer.U8(kBerOneByteFollows).U8(LowByte(length));
    } else {
        writer.U8(LowByte(length));
    }
}

}  // namespace valcora
