// The exports for an administration tool that works on a card without a host and without a token. The tool
// answers the card's challenge itself, so the officer's key never enters the library. docs/administration.md
// gives the order of the calls.
//
// Each returns a PKCS#11 value. A null pointer is CKR_ARGUMENTS_BAD before any card command, and lengths are
// only read. The calls on one talker come from one thread at a time.
#pragma once

#include "valcora/exports.h"
#include "valcora/talker.h"

namespace valcora {

// A blob is a sequence of items: a tag, a length (81 nn, 82 hh ll, or any other byte as itself) and the
// value. Both of these tags must occur, and the last item of each counts. Other tags are skipped.
namespace control2_tag {
inline constexpr u8 kCryptogram = 0x80;
inline constexpr u8 kNewCredential = 0x82;
}  // namespace control2_tag

// Connects to the card in a reader. CKR_FUNCTION_FAILED when there is none; destroy the talker even then.
VALCORA_EXPORT CK_RV Control2CreateTalker(TirelTalkerHandle* talker, const char* readerName) noexcept;

// Reconnects after a reset of the card. Always 0: a failure shows in the next call.
VALCORA_EXPORT CK_RV Control2Reopen(TirelTalkerHandle talker) noexcept;

// Keeps all other programs off the card.
VALCORA_EXPORT CK_RV Control2BeginTransaction(TirelTalkerHandle talker) noexcept;
VALCORA_EXPORT CK_RV Control2EndTransaction(TirelTalkerHandle talker) noexcept;

// Selects the officer's key and asks for as many random bytes as the low byte of `*length` says.
VALCORA_EXPORT CK_RV Control2GetChallenge(TirelTalkerHandle talker, u8* challenge,
                                          const u32* length) noexcept;

// Answers that challenge. The officer stays authenticated, for every program, until Control2ClearExtAuth.
VALCORA_EXPORT CK_RV Control2ExtAuth(TirelTalkerHandle talker, const u8* cryptogram,
                                     const u32* length) noexcept;
VALCORA_EXPORT CK_RV Control2ClearExtAuth(TirelTalkerHandle talker) noexcept;

// These three answer the challenge with the blob's cryptogram, set its new credential and end every login on
// the card. Only a success clears the officer's authentication again. The unnamed argument is not used.

// Sets the user's PIN, which is unblocked or created as need be, and marks it as initialised.
VALCORA_EXPORT CK_RV Control2ExtAuthAndInitUserPIN(TirelTalkerHandle talker, void*, const u8* blob,
                                                   const u32* length) noexcept;

// Unblocks and sets the user's PIN.
VALCORA_EXPORT CK_RV Control2ExtAuthAndUnblockUserPIN(TirelTalkerHandle talker, const u8* blob,
                                                      const u32* length) noexcept;

// Replaces the officer's DES key by one of 8, 16 or 24 bytes.
VALCORA_EXPORT CK_RV Control2ExtAuthAndChangeChalResSOPIN(TirelTalkerHandle talker, void*, const u8* blob,
                                                          const u32* length) noexcept;

// Leaves the card as it is. When the reader refuses to disconnect, the talker stays valid for another try.
VALCORA_EXPORT CK_RV Control2DestroyTalker(TirelTalkerHandle talker) noexcept;

}  // namespace valcora
