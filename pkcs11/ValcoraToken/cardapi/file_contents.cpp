// ValcoraCardAPI: the contents of transparent files, record files and data objects.
#include <algorithm>
#include <array>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/tlv/codec.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

// The items of path data.
constexpr u8 kFolderTag = 0x8A;
constexpr u8 kFileTag = 0x8B;
constexpr u8 kOffsetTag = 0x8C;
constexpr u8 kDataTag = 0x8D;

// The modes of the record commands.
constexpr u8 kOneRecord = 4;
constexpr u8 kRecordsToLast = 5;

constexpr u32 kMaxDataObjectReply = 1000;

void AppendItem(ByteWriter& out, u8 tag, ByteView value) {
    out.U8(tag);
    TLVLength{value.size()}.Write(out);
    out.Append(value);
}

void AppendItem(ByteWriter& out, u8 tag, u16 value) {
    AppendItem(out, tag, ByteWriter{}.U16(value).View());
}

// Path data knows the token's folders only, and takes any other for the public zone.
const char* NameInPathData(const IFID& folder) {
    for (const char* name :
         {card_folder::kSorvek, card_folder::kApplication, card_folder::kPrivate, card_folder::kCardModule}) {
        if (HasName(folder, name)) {
            return name;
        }
    }
    return card_folder::kPublic;
}

SecureBytes PathDataOf(const FilePath& path, std::size_t offset, ByteView data = {}) {
    SecureBytes pathData;
    ValcoraCardAPI::BuildPathData(path.folder, pathData, path.file, static_cast<u16>(offset),
                                  static_cast<u16>(data.size()), data.data());
    return pathData;
}

// Calls `send` with the path data of each piece.
template <class Send>
void SendInPieces(const FilePath& path, u16 offset, ByteView data, Send send) {
    for (std::size_t done = 0; done < data.size(); done += kMaxPieceSize) {
        const ByteView piece = data.subspan(done, std::min(data.size() - done, kMaxPieceSize));
        send(PathDataOf(path, offset + done, piece));
    }
}

EFAccess HashFileAccess(const IFID& folder) {
    if (HasName(folder, card_folder::kSorvek)) {
        return EFAccess::UserWrites;
    }
    return HasName(folder, card_folder::kPrivate) ? EFAccess::User : EFAccess::Free;
}

void RequireReadBuffer(const u16* length, const u8* out) {
    if (length == nullptr || out == nullptr) {
        throw ckeFunctionFailed{};
    }
}

}  // namespace

void ValcoraCardAPI::BuildPathData(const IFID& folder, SecureBytes& out, const IFID& file, u16 offset,
                                   u16 length, const u8* data) {
    ByteWriter items;
    if (Is<StringFID>(folder)) {
        AppendItem(items, kFolderTag, ViewOf(NameInPathData(folder)));
    }
    AppendItem(items, kFileTag, IdOf(file));
    if (offset != 0) {
        AppendItem(items, kOffsetTag, offset);
    }
    if (const ByteView bytes = ViewOf(data, length); !bytes.empty()) {
        AppendItem(items, kDataTag, bytes);
    }
    out.insert(out.end(), items.View().begin(), items.View().end());
}

void ValcoraCardAPI::ReadBinary(const IFID& path, u16 offset, u16* length, u8* out) {
    const FilePath source = SplitPath(path);
    RequireReadBuffer(length, out);
    std::size_t done = 0;
    while (done < *length) {
        const auto asked = static_cast<u16>(std::min(*length - done, kMaxPieceSize));
        const SecureBytes pathData = PathDataOf(source, offset + done);
        u32 received = asked;
        m_lastResult = TirelReadBinaryWithPath(m_talker, asked, pathData.data(), LengthOf(pathData),
                                               out + done, &received, &m_lastSW);
        if (Answered(card_status::kOffsetBeyondEnd)) {
            break;
        }
        CheckStatusWord();
        done += received;
        if (received < asked) {
            break;
        }
    }
    *length = static_cast<u16>(done);
}

void ValcoraCardAPI::WriteBinary(const IFID& path, u16 offset, u16 length, const u8* data) {
    const FilePath target = SplitPath(path);
    SendInPieces(target, offset, RequiredBytes(data, length), [&](ByteView pathData) {
        Check(TirelWriteBinaryWithPath(m_talker, pathData.data(), LengthOf(pathData), &m_lastSW));
    });
}

void ValcoraCardAPI::UpdateBinary(const IFID& path, u16 offset, u16 length, const u8* data, bool updateFlag) {
    const FilePath target = SplitPath(path);
    const u8 p2 = updateFlag || length == 1 ? 1 : 0;
    SendInPieces(target, offset, RequiredBytes(data, length), [&](ByteView pathData) {
        Check(TirelUpdateBinaryWithPath(m_talker, p2, pathData.data(), LengthOf(pathData), &m_lastSW));
    });
}

void ValcoraCardAPI::ReadRecord(const IFID& path, u8 record, bool toLast, u16* length, u8* out) {
    const auto [folder, file] = SplitPath(path);
    RequireReadBuffer(length, out);
    const u8 mode = toLast ? kRecordsToLast : kOneRecord;
    const u16 asked = std::min<u16>(*length, kMaxPieceSize);
    u32 received = asked;
    if (Is<StringFID>(folder)) {
        const ByteView name = NameOf(folder);
        Check(TirelReadRecordWithPath(m_talker, asked, 0, mode, record, name.data(), LengthOf(name), 0, 0, 0,
                                      nullptr, 0, file.Id(), out, &received, &m_lastSW));
    } else {
        SelectMF();
        Check(TirelReadRecord(m_talker, LowByte(file.Id()), mode, record, asked, out, &received, &m_lastSW));
    }
    *length = static_cast<u16>(received);
}

void ValcoraCardAPI::UpdateRecord(const IFID& path, u8 record, u16 length, const u8* data) {
    const FilePath target = SplitNamedPath(path);
    const ByteView name = NameOf(target.folder);
    const SecureBytes bytes =
        ByteWriter{}.U8(record).U8(LowByte(length)).Append(RequiredBytes(data, length)).Take();
    const auto update = [&] {
        m_lastResult = TirelUpdateRecordWithPath(m_talker, 0, 0, kOneRecord, record, name.data(),
                                                 LengthOf(name), 0, 0, 0, nullptr, 0, target.file.Id(),
                                                 bytes.data(), LengthOf(bytes), &m_lastSW);
    };

    update();
    if (Answered(card_status::kFileNotFound)) {
        CreateRecordEF(path, card_file::kHashFileSize, card_file::kHashRecordSize,
                       ValcoraEFAccessCondition{HashFileAccess(target.folder), m_authMode});
        ActivateDF(target.folder);
        WriteInitialRecord(As<StringFID>(target.folder), target.file);
        update();
    }
    CheckStatusWord();
}

void ValcoraCardAPI::WriteInitialRecord(const StringFID& folder, const ShortFID& file) {
    const PathFID path{{&folder, &file}};
    for (u8 number = 1; number <= card_file::kHashRecordCount; ++number) {
        const std::array<u8, 2> record{number, 0};
        WriteRecord(path, record.size(), record.data());
    }
}

void ValcoraCardAPI::WriteRecord(const IFID& path, u16 length, const u8* data) {
    const auto [folder, file] = SplitPath(path);
    const ByteView name = NameOf(folder);
    const ByteView record = RequiredBytes(data, length);
    Check(TirelWriteRecordWithPath(m_talker, 0, name.data(), LengthOf(name), 0, 0, 0, nullptr, 0, file.Id(),
                                   record.data(), LengthOf(record), &m_lastSW));
}

void ValcoraCardAPI::AppendRecord(const IFID& path, u16 length, const u8* data) {
    const auto [folder, file] = SplitPath(path);
    const ByteView name = NameOf(folder);
    const ByteView record = RequiredBytes(data, length);
    Check(TirelAppendRecordWithPath(m_talker, 0, 0, name.data(), LengthOf(name), 0, 0, 0, nullptr, 0,
                                    file.Id(), record.data(), LengthOf(record), &m_lastSW));
}

void ValcoraCardAPI::GetData(const IFID& where, u16 tag, u16* length, u8* out) {
    if (Is<PathFID>(where)) {
        const auto& components = As<PathFID>(where).Components();
        if (components.size() != 1) {
            throw ckeFunctionFailed{};
        }
        SelectDF(*components.front());
    } else if (Is<StringFID>(where) || Is<MFFID>(where)) {
        SelectDF(where);
    }
    if (length == nullptr || out == nullptr) {
        throw ckeArgumentsBad{};
    }

    const Bytes object = GetDataHere(tag, kMaxDataObjectReply);
    const u16 room = std::exchange(*length, static_cast<u16>(object.size()));
    if (object.size() > room) {
        throw ckeBufferTooSmall{};
    }
    std::ranges::copy(object, out);
}

Bytes ValcoraCardAPI::GetDataHere(u16 tag, u32 maxSize) {
    Bytes object(maxSize);
    u32 length = maxSize;
    Check(TirelGetData(m_talker, tag, object.data(), &length, &m_lastSW));
    object.resize(length);
    return object;
}

void ValcoraCardAPI::PutData(const IFID& path, u16 tag, u16 length, const u8* data) {
    const bool namesFile = !As<PathFID>(path).Components().empty();
    const ByteView object = RequiredBytes(data, length);
    if (namesFile) {
        SelectPath(path);
    }
    Check(TirelPutData(m_talker, tag, object.data(), LengthOf(object), &m_lastSW));
}

}  // namespace valcora
