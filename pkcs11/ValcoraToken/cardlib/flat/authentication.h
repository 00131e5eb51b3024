// Flat commands that prove, change and forget credentials. The conventions are those of tirel.h.
//
// A keyId is a key reference from 0 to 31, where 0 is the selected key. Scope 1 means a key of the current
// DF; functions without a scope always mean that.
#pragma once

#include "cardlib/flat/result.h"
#include "valcora/talker.h"

namespace valcora {

// Asks for as many random bytes as the low byte of the capacity says. The capacity must not be 0.
TirelResult TirelGetChallenge(TirelTalkerHandle talker, u8* buffer, u32* length, u16* sw) noexcept;

// In both, a non-null data2 selects the two-part form, even when data2Len is 0.
TirelResult TirelInternalAuth(TirelTalkerHandle talker, u8 keyId, u8 scope, const u8* data, u32 dataLen,
                              const u8* data2, u32 data2Len, u8* reply, u32* replyLen, u16* sw) noexcept;
TirelResult TirelExternalAuth(TirelTalkerHandle talker, u8 keyId, u8 scope, const u8* data, u32 dataLen,
                              const u8* data2, u32 data2Len, u16* sw) noexcept;

// Names the key by its file. Mode 0 presents a PIN proof, mode 4 a ticket proof.
TirelResult TirelExternalAuthWithLongFIDAndVerTicket(TirelTalkerHandle talker, u8 mode, u8 keyRefByte,
                                                     u16 keyFileId, const u8* data, u32 len,
                                                     u16* sw) noexcept;

// Without a PIN the card reports the tries that are left, and spends none.
TirelResult TirelVerify(TirelTalkerHandle talker, u8 keyId, const u8* pin, u32 len, u16* sw) noexcept;

// A PIN has 3 to 16 bytes, a DES key 8 to 24.
TirelResult TirelChangePIN(TirelTalkerHandle talker, u8 keyId, const u8* pin, u32 len, u16* sw) noexcept;
TirelResult TirelChangeDESKey(TirelTalkerHandle talker, u8 keyId, const u8* key, u32 len, u16* sw) noexcept;

// Refills the key's retry counter.
TirelResult TirelUnlockKey(TirelTalkerHandle talker, u8 keyId, u16* sw) noexcept;

TirelResult TirelClearSecurityStatus(TirelTalkerHandle talker, u8 p1, const u8* data, u32 len,
                                     u16* sw) noexcept;

// The data are required.
TirelResult TirelManageSecurityEnv(TirelTalkerHandle talker, u8 p1, u8 p2, const u8* data, u32 len,
                                   u16* sw) noexcept;

// Resolves the key-number map of an access rule to the files of those keys. The map is required.
TirelResult TirelGetAuthKeyFileID(TirelTalkerHandle talker, u8 p1, const u8* data, u32 len, u8* reply,
                                  u32* replyLen, u16* sw) noexcept;

}  // namespace valcora
