// The exported functions through which a host recognises cards and creates tokens.
#include "valcora/exports.h"

#include <memory>

#include "cardapi/verification_type.h"
#include "cardlib/flat/reader.h"
#include "core/arguments.h"
#include "core/card_recognition.h"
#include "core/error_handling.h"
#include "core/log.h"
#include "platform/pcsc.h"
#include "token/valcora_token.h"
#include "valcora/handle_collection.h"

namespace valcora {
namespace {

// The ATR is judged first, so an unsupported card throws before its reader is probed. A null
// reader name or a null result pointer skips the probe and leaves the verification type unwritten.
void CheckAtrSupported(ByteView atr, const char* readerName, u8* verificationType) {
    RequireSupportedAtr(atr);
    if (readerName != nullptr && verificationType != nullptr) {
        ProbeVerificationType(readerName, verificationType, false);
    }
}

void CheckCardAtr(TirelTalkerHandle talker) {
    u8 atr[platform::pcsc::kMaxAtrSize];
    // Goes in as the room in the buffer and comes back as the ATR's length, which bounds the view
    // checked below.
    u32 length = sizeof atr;
    if (TirelGetATR(talker, atr, &length) != TirelResult::Ok) {
        throw ckeTokenNotRecognized{};
    }
    RequireSupportedAtr(ViewOf(atr, length));
}

}  // namespace

void SetGlobals(HostTraceLog* primaryLog, HostTraceLog* secondaryLog, void* /*headerArgument*/,
                HostHandleRegistry* registry) noexcept {
    SetTraceLogs(primaryLog, secondaryLog);
    SetHostHandleRegistry(registry);
}

bool CardIsSupportedByLib(const char* readerName, HostTraceLog* primaryLog, HostTraceLog* secondaryLog,
                          void* /*headerArgument*/) noexcept {
    SetTraceLogs(primaryLog, secondaryLog);
    TirelTalkerHandle talker = nullptr;
    if (TirelCreateTalker(readerName, &talker) != TirelResult::Ok) {
        return false;
    }
    // Runs after the return expression has been evaluated, so the talker is still alive while the
    // ATR is read.
    const ScopeExit destroy{[&] { TirelDestroyTalker(talker); }};

    // A new talker's first wait reports the present state at once; a failed one leaves the 0.
    u32 cardPresent = 0;
    TirelWaitForCardEvent(talker, &cardPresent, /*timeoutMs=*/0, nullptr);
    // An empty reader gives false without asking for an ATR. A throw from the check also becomes
    // false, since an exception leaving a noexcept function would end the process.
    return cardPresent != 0 && IgnoringAllErrors([&] { CheckCardAtr(talker); });
}

bool IsATRSupported(const u8* atr, u32 atrLength, const char* readerName, u8* verificationType) noexcept {
    return IgnoringAllErrors(
        [&] { CheckAtrSupported(ViewOf(atr, atrLength), readerName, verificationType); });
}

CK_RV GetSupportedCards(SupportedCardRecord* records, u32* count) noexcept {
    // Must come before the lambda, which dereferences the pointer.
    if (count == nullptr) {
        return ckeArgumentsBad::kCode;
    }
    return ReturnValueOf([&] { EnumSupportedCards(records, *count); });
}

IToken* GetLibToken(IHostSlot* hostSlot, const char* readerName) noexcept {
    IToken* token = nullptr;
    IgnoringAllErrors([&] {
        RequireNonNull(hostSlot, readerName);
        // Ownership passes to the caller. If the constructor throws, release is never reached, the
        // memory is freed and the result stays null.
        token = std::make_unique<ValcoraToken>(hostSlot, readerName).release();
    });
    return token;
}

}  // namespace valcora
