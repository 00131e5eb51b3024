#include "token/objects/object_file.h"

#include "token/card_files.h"

namespace valcora {

u16 ObjectFileHeader::BodySize() const {
    if (trailerOffset < kObjectHeaderSize) {
        throw ckeDeviceError{};
    }
    return static_cast<u16>(trailerOffset - kObjectHeaderSize + kObjectTrailerSize);
}

ObjectFileHeader ReadObjectFileHeader(ICardAPI& card, const IFID& path) {
    const Bytes bytes = ReadFileBytes(card, path, 0, kObjectHeaderSize);
    ByteReader header{bytes};
    header.Skip(2);  // The busy byte and the kind.
    return {header.U16(), header.U16(), header.U8()};
}

}  // namespace valcora
