#include "token/cache/card_hash_file.h"

#include "cardapi/card_codes.h"
#include "core/crypto/sha1.h"
#include "core/log.h"
#include "token/cache/disk_cache.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

constexpr std::size_t kRecordHeaderSize = 2;  // The record's number and the hash's length.

FIDInDFPathFID HashFileOf(ObjectClass zone) {
    return {card_file::kHashes, card_folder::Of(zone)};
}

}  // namespace

CardHashFile::CardHashFile(ValcoraToken& token, ObjectClass zone)
    : m_token(token), m_zone(zone), m_enabled(IsZoneCached(zone)) {}

void CardHashFile::Invalidate() noexcept {
    LogSecondary("  CardHashFile::Invalidate() ");
    m_table = {};
    m_valid = false;
}

// An allocation file may have more ids than this file has records.
bool CardHashFile::HasRecord(u8 id) {
    return id >= 1 && id <= card_file::kHashRecordCount;
}

bool CardHashFile::IsCurrent(u8 id, u32 counter) const {
    const AdminFileSharedState& slot = m_token.SharedMemory().Slot(object_kind::kCertificate, m_zone);
    return m_valid && m_stamp == counter && slot.counter == counter && slot.entries[id] != 0;
}

Bytes CardHashFile::ReadHashValue(u8 id) {
    LogSecondary("  CardHashFile::ReadHashValue - begin  objId.m_id = ", id);
    if (!m_enabled || !HasRecord(id)) {
        return {};
    }
    const u32 counter = m_token.ReadObjectChangeCounter(CounterSource::AnyCopy);
    if (!IsCurrent(id, counter)) {
        RefreshFromCard();
        m_stamp = counter;
    }
    if (m_table[id].size() != kSha1Size) {
        LogSecondary("  CardHashFile::ReadHashValue - hashLen == 0");
        return {};
    }
    LogSecondary("  CardHashFile::ReadHashValue - hashLen != 0");
    return m_table[id];
}

void CardHashFile::RefreshFromCard() noexcept {
    LogSecondary("  CardHashFile::RefreshFromCard - begin ");
    m_table = {};
    if (IgnoringAllErrors([&] { ReadAllRecords(); })) {
        LogSecondary("  CardHashFile::RefreshFromCard - m_valid = true ");
    } else {
        // Whatever the file holds must not vouch for a stale copy later.
        LogSecondary("  CardHashFile::RefreshFromCard - catch ");
        for (u8 id = 1; id <= card_file::kHashRecordCount; ++id) {
            EraseHashOfObject(id);
        }
    }
    m_valid = true;
}

// A full file does not fit one reply. The record that a reply cuts off is the first of the next.
void CardHashFile::ReadAllRecords() {
    std::array<u8, card_file::kHashFileSize> reply{};
    u16 length = 0;
    u8 id = 1;
    do {
        LogSecondary("  CardHashFile::RefreshFromCard - before read ");
        length = card_file::kHashFileSize;
        m_token.Card().ReadRecord(HashFileOf(m_zone), id, true, &length, reply.data());
        id = ParseRecords(ByteReader{reply}.Take(length), id);
    } while (id <= card_file::kHashRecordCount && length == kMaxPieceSize);
}

// Returns the id of the first record that is not whole in the reply.
u8 CardHashFile::ParseRecords(ByteView reply, u8 firstId) {
    ByteReader records{reply};
    u8 id = firstId;
    for (; id <= card_file::kHashRecordCount && records.Remaining() >= kRecordHeaderSize; ++id) {
        records.Skip(1);
        const u8 length = records.U8();
        if (length > records.Remaining()) {
            break;
        }
        const ByteView hash = records.Take(length);
        m_table[id].assign(hash.begin(), hash.end());
    }
    return id;
}

void CardHashFile::WriteHashOfObject(u8 id, ByteView hash) noexcept {
    LogSecondary("  CardHashFile::WriteHashOfObject - begin objId.m_id = ", id);
    if (!m_enabled || !HasRecord(id)) {
        return;
    }
    if (IgnoringAllErrors([&] { UpdateRecord(id, hash); })) {
        LogSecondary("  CardHashFile::WriteHashOfObject - hashLen = ", hash.size());
    } else {
        LogSecondary("  CardHashFile::WriteHashOfObject - catch");
    }
}

// Whatever the settings here: another machine may cache the zone, and must not find its copy of the old
// object vouched for.
void CardHashFile::EraseHashOfObject(u8 id) noexcept {
    LogSecondary("  CardHashFile::EraseHashOfObject - begin objId.m_id = ", id);
    if (!HasRecord(id)) {
        return;
    }
    LogSecondary("  CardHashFile::EraseHashOfObject - update 1");
    if (!IgnoringAllErrors([&] { UpdateRecord(id, {}); })) {
        LogSecondary("  CardHashFile::EraseHashOfObject - catch");
    }
}

void CardHashFile::UpdateRecord(u8 id, ByteView hash) {
    m_table[id].clear();
    m_token.Card().UpdateRecord(HashFileOf(m_zone), id, static_cast<u16>(hash.size()), hash.data());
    m_table[id].assign(hash.begin(), hash.end());
}

}  // namespace valcora
