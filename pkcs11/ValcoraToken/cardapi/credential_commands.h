// The commands that present a credential, and what their answers mean. Sent without the credential, each is a
// probe: it costs no try, and the answer tells how many are left.
#pragma once

#include "cardlib/flat/result.h"
#include "core/bytes.h"
#include "valcora/talker.h"

namespace valcora {

// A command that was not exchanged, or a status word without meaning here, is ckeFunctionFailed throughout.
struct CredentialAnswer {
    TirelResult result = TirelResult::Failure;
    u16 status = 0;

    [[nodiscard]] bool IsBlocked() const;

    // Whether the card has judged the credential and found it wrong, or the key blocked.
    [[nodiscard]] bool IsRefusal() const;

    // ICardAPI::kNoCounter for a key that keeps none.
    [[nodiscard]] u8 TriesLeft() const;

    // Otherwise ckePinLocked or ckePinIncorrect.
    void RequireAccepted() const;
};

// What answers the card's challenge.
enum class ProofKind : u8 { Pin = 0, Ticket = 4 };

// These two name a key of the master file, and leave it selected.
CredentialAnswer SendVerify(TirelTalkerHandle talker, u16 key, ByteView pin = {});
CredentialAnswer SendProof(TirelTalkerHandle talker, ProofKind kind, u16 key, ByteView proof = {});

// These two work on the selected key.
CredentialAnswer SendSelectedKeyProbe(TirelTalkerHandle talker);
CredentialAnswer SendCryptogram(TirelTalkerHandle talker, ByteView cryptogram = {});

}  // namespace valcora
