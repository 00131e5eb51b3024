// The card's secure messaging: data enciphered with two-key triple DES, and on every command and reply a
// retail MAC that starts from the MAC of the message before it.
#pragma once

#include "core/bytes.h"
#include "core/crypto/des_cipher.h"
#include "valcora/talker.h"

namespace valcora {

struct SecureMessagingContext {
    // Each holds the encryption key, then the MAC key.
    SecureArray<TirelLib::kSecureMessagingKeysSize> keys;
    SecureArray<TirelLib::kSecureMessagingKeysSize> sessionKeys;
    SecureArray<kDesBlockSize> chain;
    bool roll = false;
    u32 counter = 0;
};

// What the command had, and so what its reply may hold: only the kinds with an Le are answered with data.
enum class ReplyKind : u8 { HeaderOnly = 1, LeOnly = 2, DataOnly = 3, DataAndLe = 4 };

void SetSecureMessagingKeys(SecureMessagingContext& context,
                            std::span<const u8, TirelLib::kSecureMessagingKeysSize> keys);
// Starts a session: sets the counter and clears the chaining value.
void DeriveSessionKeys(SecureMessagingContext& context, u32 startValue);
// Steps the counter and keeps the chaining value.
void RollSessionKeys(SecureMessagingContext& context);

// In both, *outLen holds the capacity on entry and the length on return; when that is too small it receives
// the length needed and SecureMessagingBufferTooSmallError is thrown.

// Takes the four extended forms of a command; anything else is a SecureMessagingError. A command that is
// refused leaves the context as it was.
ReplyKind WrapCommand(SecureMessagingContext& context, ByteView command, u8* out, u32* outLen, bool newCard);

// Yields the reply's data and status word. After a SecureMessagingError only new keys restore the session.
void UnwrapResponse(SecureMessagingContext& context, ReplyKind kind, ByteView reply, u8* out, u32* outLen,
                    bool newCard);

}  // namespace valcora
