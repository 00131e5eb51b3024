#include "token/card_files.h"

#include <algorithm>
#include <limits>

#include "cardapi/card_layout.h"

namespace valcora {
namespace {

u16 TransferLengthOf(ByteView bytes) {
    if (bytes.size() > std::numeric_limits<u16>::max()) {
        throw ckeGeneralError{};
    }
    return static_cast<u16>(bytes.size());
}

}  // namespace

Bytes ReadFileBytes(ICardAPI& card, const IFID& path, u16 offset, u16 length) {
    Bytes bytes(length);
    card.ReadBinary(path, offset, &length, bytes.data());
    bytes.resize(length);
    return bytes;
}

void ReadFilePadded(ICardAPI& card, const IFID& path, u16 offset, MutableByteView out) {
    Bytes bytes = ReadFileBytes(card, path, offset, TransferLengthOf(out));
    bytes.resize(out.size());
    std::ranges::copy(bytes, out.begin());
}

void UpdateFileBytes(ICardAPI& card, const IFID& path, u16 offset, ByteView bytes) {
    card.UpdateBinary(path, offset, TransferLengthOf(bytes), bytes.data(), false);
}

void CreateFileWith(ICardAPI& card, const IFID& path, const IEFAccessCondition& access, ByteView content) {
    const u16 size = TransferLengthOf(content);
    card.CreateTransparentEF(path, size, access);
    card.WriteBinary(path, 0, size, content.data());
}

void CreateDataObjectFile(ICardAPI& card, const IFID& folder, u16 file,
                          const ValcoraDOFAccessCondition& access) {
    const ShortFID id{file};
    card.CreateDataObject(PathFID{{&folder, &id}}, card_file::kDataObjectFileSize, access);
    card.SelectEF(id, nullptr);
}

void WriteDataObject(ICardAPI& card, const IFID& path, u16 tag, ByteView value) {
    card.PutData(path, tag, TransferLengthOf(value), value.data());
}

}  // namespace valcora
