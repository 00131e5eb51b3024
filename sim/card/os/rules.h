// Access rules: as the host writes them, naming keys by file id, and as the card reports them, by key number.
#pragma once

#include "sim/card/os/wire.h"
#include "sim/card/state.h"

namespace valcora::sim::os {

namespace mode {
inline constexpr u8 kRead = 0x01;
inline constexpr u8 kUpdate = 0x02;
inline constexpr u8 kWrite = 0x04;
inline constexpr u8 kDeleteChild = 0x01;
inline constexpr u8 kCreateEf = 0x02;
inline constexpr u8 kCreateDf = 0x04;
inline constexpr u8 kActivate = 0x10;
inline constexpr u8 kDelete = 0x40;
// With the top bit set a mode is one key operation, not a set of bits.
inline constexpr u8 kKeyOperation = 0x80;
inline constexpr u8 kChangeKey = 0x82;
inline constexpr u8 kUnblockKey = 0x90;
inline constexpr u8 kEncipher = 0xA0;  // Also signing, MACs and digests of the key.
inline constexpr u8 kDecipher = 0xC0;  // Also verifying and unwrapping.
}  // namespace mode

// The first byte of a key reference.
namespace key_scope {
inline constexpr u8 kMf = 0x00;
inline constexpr u8 kOwnDf = 0x02;
}  // namespace key_scope

bool Governs(const Rule& rule, u8 operation);

// Three bytes: the scope and the file id.
KeyRef ParseKeyRef(ByteView bytes, const std::string& ownDf);
std::vector<Rule> ParseRules(ByteView bytes, FileKind kind, const std::string& ownDf);
Bytes ReportRules(const Storage& storage, const std::vector<Rule>& rules);

// 0 if the key has no number.
u8 KeyNumber(const Storage& storage, const KeyRef& key);
void NumberKey(Storage& storage, const KeyRef& key);
void NumberKeys(Storage& storage, const std::vector<Rule>& rules);

// In the 32-byte map, key k is bit k mod 8 of byte 31 - k / 8.
Bytes KeyMapOf(const Storage& storage, const std::vector<KeyRef>& keys);
std::vector<KeyRef> KeysInMap(const Storage& storage, ByteView map);

}  // namespace valcora::sim::os
