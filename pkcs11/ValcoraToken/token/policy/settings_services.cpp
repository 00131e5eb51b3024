// The host's operations on the PIN policy and on the state of the PINs.
#include <algorithm>

#include "core/arguments.h"
#include "token/auth/credentials_text.h"
#include "token/policy/card_settings.h"
#include "token/policy/pin_state.h"
#include "token/policy/policy_record.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// The verification type and one count of tries.
constexpr u32 kShortPinStatusSize = 2;

constexpr u32 kCredentialsTextRoom = 144;

u32 RequiredNumber(const u32* number, u32 length) {
    RequireSize(number, length, sizeof(u32));
    return *number;
}

}  // namespace

void ValcoraToken::WritePinComp(PinComp* policy, u32 length) {
    RequireCard();
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        writePinComp(*this, policy, length);
        m_masterFilePolicyWrittenHere = true;
    });
}

void ValcoraToken::ReadPinComp(PinComp* policy, u32 length) {
    RequireCard();
    WithOperation(Verify::Yes, Clear::Yes,
                  [&] { readPinComp(*this, policy, length, PolicyOrder::ApplicationFirst); });
}

void ValcoraToken::SetUserMustChange() {
    RequireCard();
    WithOperation(Verify::Yes, Clear::Yes, [&] { WriteUserMustChange(Card()); });
}

void ValcoraToken::SetUserMustChangeAfterUnlock(const u8* value, u32 length) {
    RequireCard();
    RequireRoom(value, &length, 1);
    WithOperation(Verify::Yes, Clear::Yes, [&] { WriteUserMustChangeAfterUnlock(Card(), *value); });
}

void ValcoraToken::SetDeltaInDays(const u32* days, u32 length) {
    RequireCard();
    WithOperation(Verify::Yes, Clear::Yes, [&] { WriteDeltaInDays(Card(), RequiredNumber(days, length)); });
}

void ValcoraToken::SetDeltaInMinutes(const u32* minutes, u32 length) {
    RequireCard();
    WithOperation(Verify::Yes, Clear::Yes,
                  [&] { WriteDeltaInMinutes(Card(), RequiredNumber(minutes, length)); });
}

void ValcoraToken::ResetUserKeyTypeToPin() {
    RequireCard();
    WithOperation(Verify::Yes, Clear::Yes, [&] { WriteUserKeyTypePin(Card()); });
}

void ValcoraToken::GetUserPinStatus(u8* status, const u32* length) {
    RequireCard();
    RequireRoom(status, length, kShortPinStatusSize);
    const i32 mode = *length == kShortPinStatusSize ? ICardAPI::kCombinedTries : ICardAPI::kSeparateTries;
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        status[0] = ReadVerificationType(Card(), m_authMode, /*skipRegistry=*/false);
        Card().GetUserRemainingAttempts(&status[1], mode);
    });
}

// The bracket clears only whoever is logged in. Hosts rely on the officer staying verified otherwise.
void ValcoraToken::VerifySOPin(const u8* pin, u32 length) {
    RequireCard();
    // No PIN is shorter, and presenting one would only cost the officer a try.
    if (length < card_key::kMinPinLength || length > card_key::kMaxPinLength) {
        throw ckeDataLenRange{};
    }
    RequireNonNull(pin);
    WithOperation(Verify::Yes, Clear::Yes,
                  [&] { Card().VerifyPIN(ShortFID{card_key::kOfficer}, pin, length); });
}

void ValcoraToken::GetVerificationType(u8* type, const u32* length, bool skipRegistry) {
    RequireCard();
    RequireRoom(type, length, 1);
    WithOperation(Verify::Yes, Clear::Yes,
                  [&] { *type = ReadVerificationType(Card(), m_authMode, skipRegistry); });
}

void ValcoraToken::SetVerificationType(const u8* type, u32 length) {
    RequireCard();
    RequireSize(type, length, 1);
    WithOperation(Verify::Yes, Clear::Yes, [&] { WriteVerificationType(*type); });
}

void ValcoraToken::WriteVerificationType(u8 type) {
    if (!IgnoringCardErrors([&] { UpdateVerificationTypeFile(Card(), type); })) {
        PresentTransportKey();
        CreateVerificationTypeFile(Card(), m_authMode, type);
    }
}

void ValcoraToken::GetCachedCredentials(u8* text, u32* length) {
    RequireCard();
    RequireRoom(text, length, kCredentialsTextRoom);
    const SecureBytes encoded = EncodeCredentialsText(m_cachedCredentials);
    if (encoded.size() > *length) {
        throw ckeBufferTooSmall{};
    }
    std::ranges::copy(encoded, text);
    *length = LengthOf(encoded);
}

void ValcoraToken::IsPinCacheExpired(u8* expired, const u32* length) {
    RequireCard();
    RequireNonNull(length);
    RequireSize(expired, *length, 1);
    *expired = HasLoginTimedOut() ? 1 : 0;
}

}  // namespace valcora
