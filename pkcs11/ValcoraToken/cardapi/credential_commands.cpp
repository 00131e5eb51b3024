#include "cardapi/credential_commands.h"

#include "cardapi/card_codes.h"
#include "cardapi/flat_result.h"
#include "cardlib/flat/tirel.h"
#include "valcora/card_api.h"

namespace valcora {
namespace {

constexpr u16 kTriesMask = 0x000F;

u16 StatusOf(const CredentialAnswer& answer) {
    RequireOk(answer.result);
    return answer.status;
}

}  // namespace

bool CredentialAnswer::IsBlocked() const {
    return StatusOf(*this) == card_status::kBlocked;
}

bool CredentialAnswer::IsRefusal() const {
    return StatusOf(*this) == card_status::kRefusedWithoutCounter ||
           (status & ~kTriesMask) == card_status::kBlocked;
}

u8 CredentialAnswer::TriesLeft() const {
    if (!IsRefusal()) {
        throw ckeFunctionFailed{};
    }
    return status == card_status::kRefusedWithoutCounter ? ICardAPI::kNoCounter
                                                         : LowByte(status & kTriesMask);
}

void CredentialAnswer::RequireAccepted() const {
    if (StatusOf(*this) == card_status::kSuccess) {
        return;
    }
    if (TriesLeft() == 0) {
        throw ckePinLocked{};
    }
    throw ckePinIncorrect{};
}

CredentialAnswer SendVerify(TirelTalkerHandle talker, u16 key, ByteView pin) {
    CredentialAnswer answer;
    answer.result =
        TirelVAndEVerify(talker, nullptr, 0, key, kSelectedKey, 0, pin.data(), LengthOf(pin), &answer.status);
    return answer;
}

CredentialAnswer SendProof(TirelTalkerHandle talker, ProofKind kind, u16 key, ByteView proof) {
    CredentialAnswer answer;
    answer.result = TirelExternalAuthWithLongFIDAndVerTicket(talker, static_cast<u8>(kind), 0, key,
                                                             proof.data(), LengthOf(proof), &answer.status);
    return answer;
}

CredentialAnswer SendSelectedKeyProbe(TirelTalkerHandle talker) {
    CredentialAnswer answer;
    answer.result = TirelVerify(talker, kSelectedKey, nullptr, 0, &answer.status);
    return answer;
}

CredentialAnswer SendCryptogram(TirelTalkerHandle talker, ByteView cryptogram) {
    CredentialAnswer answer;
    answer.result = TirelExternalAuth(talker, kSelectedKey, kCurrentFolderScope, cryptogram.data(),
                                      LengthOf(cryptogram), nullptr, 0, &answer.status);
    return answer;
}

}  // namespace valcora
