// The contents of transparent files, record files and data-object files.
#include <algorithm>
#include <utility>

#include "sim/card/os/commands.h"

namespace valcora::sim::os {
namespace {

// P1 of the binary commands with a path.
constexpr u8 kReadBinary = 0xB0;
constexpr u8 kWriteBinary = 0xD0;
constexpr u8 kUpdateBinary = 0xD6;

namespace path_tag {
constexpr u8 kDfName = 0x8A;
constexpr u8 kFileId = 0x8B;
constexpr u8 kOffset = 0x8C;
constexpr u8 kData = 0x8D;
}  // namespace path_tag

// P1 of FILE OPERATION.
constexpr u8 kCopy = 0x02;
constexpr u8 kSwap = 0x03;

// P2 of the record commands is a short file id above these modes.
constexpr int kRecordModeBits = 3;
constexpr u8 kRecordModeMask = 0x07;
constexpr u8 kThisRecord = 4;
constexpr u8 kToLastRecord = 5;

ByteView AtMost(std::size_t count, ByteView bytes) {
    return bytes.first(std::min(count, bytes.size()));
}

void Overwrite(File& file, std::size_t offset, ByteView data) {
    Require(offset + data.size() <= file.data.size(), sw::kPastTheEnd);
    std::ranges::copy(data, std::span(file.data).subspan(offset).begin());
}

void CopyRange(Context& card, const File& source, File& target, BodyReader& body) {
    const std::size_t sourceOffset = body.U16();
    const std::size_t targetOffset = body.U16();
    const std::size_t length = body.U16();
    body.End();
    card.Authorize(source, mode::kRead);
    card.Authorize(target, mode::kUpdate);
    Require(sourceOffset + length <= source.data.size(), sw::kWrongOffset);
    Overwrite(target, targetOffset, ToBytes(ByteView(source.data).subspan(sourceOffset, length)));
}

// Size, rules and life cycle move with the content.
void SwapFiles(Context& card, File& first, File& second) {
    card.Authorize(first, mode::kUpdate);
    card.Authorize(second, mode::kUpdate);
    Require(&first != &second, sw::kWrongData);
    std::swap(first, second);
    std::swap(first.id, second.id);
}

File& RecordFile(Context& card, const Apdu& apdu, u8 operation) {
    if (const auto shortId = static_cast<u16>(apdu.p2 >> kRecordModeBits); shortId != 0) {
        card.Select(card.session.df, shortId);
    }
    File& file = card.CurrentEf();
    Require(file.kind == FileKind::Linear || file.kind == FileKind::Cyclic, sw::kWrongFileType);
    card.Authorize(file, operation);
    return file;
}

std::size_t RecordIndex(const File& file, u8 number) {
    Require(number >= 1 && number <= file.records.size(), sw::kRecordNotFound);
    return number - 1U;
}

Bytes NewRecord(const File& file, ByteView data) {
    Require(!data.empty() && data.size() <= file.size, sw::kWrongLength);
    return ToBytes(data);
}

// The objects that the card works out when asked.
std::optional<Bytes> LiveObject(const Context& card, u16 tag) {
    switch (tag) {
        case system_tag::kFreeMemory:
        case system_tag::kFreeMemoryAgain:
            return BigEndian(std::min<u32>(FreeMemory(card.storage), 0xFFFF), 2);
        case system_tag::kFreeMemoryWide:
            Require(card.storage.profile != Profile::Old, sw::kObjectNotFound);
            return BigEndian(FreeMemory(card.storage), 4);
        case system_tag::kVerifiedKeys:
            return KeyMapOf(card.storage, card.session.verified);
        case system_tag::kTicket:
            Require(!card.tickets.lastWrapped.empty(), sw::kWrongState);
            return card.tickets.lastWrapped;
        default:
            return std::nullopt;
    }
}

File& FileWithObject(Context& card, u16 tag) {
    std::vector<File>& files = card.CurrentDf().children;
    const auto found =
        std::ranges::find_if(files, [&](const File& file) { return file.objects.contains(tag); });
    Require(found != files.end(), sw::kObjectNotFound);
    return *found;
}

}  // namespace

Bytes BinaryWithPath(Context& card, const Apdu& apdu) {
    Require(apdu.p1 == kReadBinary || apdu.p1 == kWriteBinary || apdu.p1 == kUpdateBinary,
            sw::kWrongParameters);
    BodyReader path(apdu.data);
    const std::string df = ToText(path.OptionalObject(path_tag::kDfName).value_or(ByteView()));
    const u16 id = ToU16(path.Object(path_tag::kFileId));
    const auto offsetField = path.OptionalObject(path_tag::kOffset);
    const std::size_t offset = offsetField ? ToU16(*offsetField) : 0;
    const ByteView data = apdu.p1 == kReadBinary ? ByteView() : path.Object(path_tag::kData);
    path.End();

    card.Select(df, id);
    File& file = As(FileKind::Transparent, card.CurrentEf());
    if (apdu.p1 == kReadBinary) {
        card.Authorize(file, mode::kRead);
        Require(offset < file.data.size(), sw::kWrongOffset);
        return ToBytes(AtMost(apdu.le, ByteView(file.data).subspan(offset)));
    }
    card.Authorize(file, apdu.p1 == kWriteBinary ? mode::kWrite : mode::kUpdate);
    Overwrite(file, offset, data);
    return {};
}

Bytes FileOperation(Context& card, const Apdu& apdu) {
    Require((apdu.p1 == kCopy || apdu.p1 == kSwap) && apdu.p2 == 0, sw::kWrongParameters);
    BodyReader body(apdu.data);
    File& first = As(FileKind::Transparent, card.Ef(body.U16()));
    File& second = As(FileKind::Transparent, card.Ef(body.U16()));
    if (apdu.p1 == kCopy) {
        CopyRange(card, first, second, body);
    } else {
        body.End();
        SwapFiles(card, first, second);
    }
    return {};
}

Bytes ReadRecord(Context& card, const Apdu& apdu) {
    const int recordMode = apdu.p2 & kRecordModeMask;
    Require(recordMode == kThisRecord || recordMode == kToLastRecord, sw::kWrongParameters);
    const File& file = RecordFile(card, apdu, mode::kRead);
    const std::size_t first = RecordIndex(file, apdu.p1);
    const std::size_t end = recordMode == kThisRecord ? first + 1 : file.records.size();
    Bytes joined;
    for (std::size_t i = first; i < end; ++i) {
        Append(joined, file.records[i]);
    }
    return ToBytes(AtMost(apdu.le, joined));
}

Bytes AddRecord(Context& card, const Apdu& apdu) {
    Require(apdu.p1 == 0, sw::kWrongParameters);
    File& file = RecordFile(card, apdu, mode::kWrite);
    Bytes record = NewRecord(file, apdu.data);
    if (file.kind == FileKind::Linear) {
        Require(file.records.size() < file.recordLimit, sw::kPastTheEnd);
        file.records.push_back(std::move(record));
    } else {
        file.records.insert(file.records.begin(), std::move(record));
        file.records.resize(std::min<std::size_t>(file.records.size(), file.recordLimit));
    }
    return {};
}

Bytes UpdateRecord(Context& card, const Apdu& apdu) {
    Require((apdu.p2 & kRecordModeMask) == kThisRecord, sw::kWrongParameters);
    File& file = RecordFile(card, apdu, mode::kUpdate);
    const std::size_t index = RecordIndex(file, apdu.p1);
    file.records[index] = NewRecord(file, apdu.data);
    return {};
}

Bytes GetData(Context& card, const Apdu& apdu) {
    const u16 tag = apdu.P1P2();
    if (card.storage.systemObjects.contains(tag)) {
        return card.storage.systemObjects.at(tag);
    }
    if (const std::optional<Bytes> value = LiveObject(card, tag)) {
        return *value;
    }
    const File& file = FileWithObject(card, tag);
    card.Authorize(file, mode::kRead);
    return file.objects.at(tag);
}

Bytes PutData(Context& card, const Apdu& apdu) {
    const u16 tag = apdu.P1P2();
    if (tag >= system_tag::kFreeMemory && tag <= system_tag::kFeatures) {
        Require(tag == system_tag::kFeatures && card.storage.profile != Profile::Old, sw::kAccessDenied);
        card.storage.systemObjects[tag] = ToBytes(apdu.data);
        return {};
    }

    const bool intoCurrent = card.session.ef && card.CurrentEf().kind == FileKind::DataObjects;
    File& file = intoCurrent ? card.CurrentEf() : FileWithObject(card, tag);
    card.Authorize(file, mode::kUpdate);
    std::size_t used = apdu.data.size();
    for (const auto& [otherTag, value] : file.objects) {
        used += otherTag != tag ? value.size() : 0;
    }
    Require(used <= file.size, sw::kNoRoom);
    file.objects[tag] = ToBytes(apdu.data);
    return {};
}

}  // namespace valcora::sim::os
