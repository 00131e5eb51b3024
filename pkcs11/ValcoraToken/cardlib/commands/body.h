// The pieces that command bodies are made of.
#pragma once

#include "cardlib/errors.h"
#include "core/tlv/objects.h"

namespace valcora::TirelLib {

// Runs an encoding step. Whatever goes wrong in it is a fault of the caller's arguments.
template <class Step>
SecureBytes EncodingArguments(Step&& step) {
    try {
        return std::forward<Step>(step)();
    } catch (...) {
        throw InvalidParametersError{};
    }
}

// Throws InvalidParametersError when a value is outside the bounds of the record.
template <class Record, class... Values>
SecureBytes EncodeRecord(const Values&... values) {
    return EncodingArguments([&] { return Encode(Record{values...}); });
}

// Tag, one length byte and value. Throws InvalidParametersError above 255 bytes: under a cut length the card
// would read the tail of the value as further objects.
inline SecureBytes ShortObject(u8 tag, ByteView value) {
    if (value.size() > 0xFF) {
        throw InvalidParametersError{};
    }
    return ByteWriter{}.U8(tag).U8(static_cast<u8>(value.size())).Append(value).Take();
}

// Tag, length in the long form, and value.
inline SecureBytes LongObject(u8 tag, ByteView value) {
    return ByteWriter{}.U8(tag).Append(EncodeRecord<TLVLength>(value.size())).Append(value).Take();
}

}  // namespace valcora::TirelLib
