// One zone's file of certificate hashes, by which the card vouches for the copies in the disk cache.
#pragma once

#include <array>

#include "cardapi/card_layout.h"
#include "core/bytes.h"

namespace valcora {

class ValcoraToken;

// Mirrors the file in memory. A hash is only a short cut, so a failure of the file just means "no hash".
// The caller holds the token lock and a card transaction.
class CardHashFile {
public:
    // Does not touch the token. A zone that the settings leave uncached has no hashes and writes none, but
    // still erases them.
    CardHashFile(ValcoraToken& token, ObjectClass zone);

    // The certificate's SHA-1; empty when the card has none.
    Bytes ReadHashValue(u8 id);
    void WriteHashOfObject(u8 id, ByteView hash) noexcept;
    void EraseHashOfObject(u8 id) noexcept;

    void RefreshFromCard() noexcept;
    void Invalidate() noexcept;

private:
    [[nodiscard]] static bool HasRecord(u8 id);
    [[nodiscard]] bool IsCurrent(u8 id, u32 counter) const;
    void ReadAllRecords();
    u8 ParseRecords(ByteView reply, u8 firstId);
    void UpdateRecord(u8 id, ByteView hash);

    ValcoraToken& m_token;
    ObjectClass m_zone;
    bool m_enabled;
    bool m_valid = false;
    std::array<Bytes, card_file::kHashRecordCount + 1> m_table;  // By id.
    u32 m_stamp = 0;  // The object-change counter when the table was loaded.
};

}  // namespace valcora
