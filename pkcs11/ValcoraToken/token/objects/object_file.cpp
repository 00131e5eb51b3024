#include "token/objects/object_file.h"

#include "cardapi/card_layout.h"
#include "token/card_files.h"

namespace valcora {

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

void FinishJournalUpdate(ICardAPI& card, const IFID& folder, const IFID& objectFile, u16 bodySize) {
    const ShortFID journal{card_file::kJournal};
    card.CopyFileRange(folder, objectFile, journal, kObjectHeaderSize, kObjectHeaderSize, bodySize);
    card.ExchangeFiles(folder, objectFile, journal);
}

}  // namespace valcora
