// The exported functions of the administration tool. They keep no state: each works on the tool's talker.
#include "valcora/control2.h"

#include "cardapi/flat_result.h"
#include "cardlib/flat/tirel.h"
#include "core/arguments.h"
#include "core/error_handling.h"
#include "token/admin/control2_blob.h"
#include "token/admin/control2_credentials.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

constexpr u8 kEitherProtocol = TirelLib::kProtocolT0 | TirelLib::kProtocolT1;

void RequireDone(TirelResult result) {
    if (result != TirelResult::Ok) {
        throw ckeGeneralError{};
    }
}

template <class Work>
CK_RV WithTalker(TirelTalkerHandle talker, Work work) noexcept {
    return ReturnValueOf([&] {
        RequireNonNull(talker);
        work();
    });
}

template <class Work>
CK_RV WithCard(TirelTalkerHandle talker, Work work) noexcept {
    return WithTalker(talker, [&] {
        ValcoraCardAPI card{talker};
        work(card);
    });
}

CK_RV AuthenticateAndSet(TirelTalkerHandle talker, const u8* blob, const u32* length,
                         void (*setCredential)(ValcoraCardAPI&, ByteView)) noexcept {
    return WithCard(talker, [&](ValcoraCardAPI& card) {
        RequireNonNull(blob, length);
        const Control2TlvBlob items = ParseControl2Blob({blob, *length});
        card.ExternalAuthenticate(items.cryptogram.data(), LengthOf(items.cryptogram));
        setCredential(card, items.newCredential);
        card.ClearKeySecurityStatus(ShortFID{card_key::kOfficer});
    });
}

}  // namespace

CK_RV Control2CreateTalker(TirelTalkerHandle* talker, const char* readerName) noexcept {
    return ReturnValueOf([&] {
        RequireNonNull(talker);
        *talker = nullptr;
        RequireNonNull(readerName);
        RequireDone(TirelCreateTalker(readerName, talker));
        RequireOk(TirelConnect(*talker, kEitherProtocol, /*shared=*/true));
        TirelSetMaxTransmitSizes(*talker, kMaxTransmitSize, kMaxTransmitSize);
    });
}

CK_RV Control2Reopen(TirelTalkerHandle talker) noexcept {
    TirelReconnect(talker, kEitherProtocol, /*shared=*/true);
    return ckeOK::kCode;
}

CK_RV Control2BeginTransaction(TirelTalkerHandle talker) noexcept {
    return WithTalker(talker, [&] { RequireDone(TirelBeginTransaction(talker)); });
}

CK_RV Control2EndTransaction(TirelTalkerHandle talker) noexcept {
    return WithTalker(talker, [&] { RequireDone(TirelEndTransaction(talker)); });
}

CK_RV Control2GetChallenge(TirelTalkerHandle talker, u8* challenge, const u32* length) noexcept {
    return WithCard(talker, [&](ValcoraCardAPI& card) {
        RequireNonNull(challenge, length);
        card.SelectMF();
        card.SelectEF(ShortFID{card_key::kOfficer}, nullptr);
        // Not ICardAPI::GetChallenge, which insists on the whole length: a tool may pass its buffer's size.
        u32 room = *length;
        card.m_lastResult = TirelGetChallenge(talker, challenge, &room, &card.m_lastSW);
        card.CheckStatusWord();
    });
}

CK_RV Control2ExtAuth(TirelTalkerHandle talker, const u8* cryptogram, const u32* length) noexcept {
    return WithCard(talker, [&](ValcoraCardAPI& card) {
        RequireNonNull(length);
        card.ExternalAuthenticate(cryptogram, *length);
    });
}

CK_RV Control2ClearExtAuth(TirelTalkerHandle talker) noexcept {
    return WithCard(talker,
                    [](ValcoraCardAPI& card) { card.ClearKeySecurityStatus(ShortFID{card_key::kOfficer}); });
}

CK_RV Control2ExtAuthAndInitUserPIN(TirelTalkerHandle talker, void* /*unused*/, const u8* blob,
                                    const u32* length) noexcept {
    return AuthenticateAndSet(talker, blob, length, Control2InitUserPIN);
}

CK_RV Control2ExtAuthAndUnblockUserPIN(TirelTalkerHandle talker, const u8* blob, const u32* length) noexcept {
    return AuthenticateAndSet(talker, blob, length, Control2UnblockUserPIN);
}

CK_RV Control2ExtAuthAndChangeChalResSOPIN(TirelTalkerHandle talker, void* /*unused*/, const u8* blob,
                                           const u32* length) noexcept {
    return AuthenticateAndSet(talker, blob, length, Control2ChangeOfficerKey);
}

CK_RV Control2DestroyTalker(TirelTalkerHandle talker) noexcept {
    return WithTalker(talker, [&] {
        // Control2CreateTalker hands out a talker even when it could not connect it.
        if (const TirelResult result = TirelDisconnect(talker); result != TirelResult::ReaderNotOpen) {
            RequireDone(result);
        }
        RequireDone(TirelDestroyTalker(talker));
    });
}

}  // namespace valcora
