// Filling the record of a login dialog: for the host, and for the token's own check of a new finger.
#include <algorithm>

#include "cardapi/card_codes.h"
#include "core/arguments.h"
#include "token/auth/bio_bridge.h"
#include "token/auth/login_attempt.h"
#include "token/auth/pin_dialog.h"
#include "token/policy/card_settings.h"

namespace valcora {
namespace {

// A credential that the card's mode does not use is never blocked.
struct Blocked {
    bool pin;
    bool finger;
};

Blocked ReadBlocked(ICardAPI& card) {
    std::array<u8, 2> tries{};
    card.GetUserRemainingAttempts(tries.data(), ICardAPI::kSeparateTries);
    return {.pin = tries[0] == 0, .finger = tries[1] == 0};
}

bool IsLockedOut(u8 authMode, Blocked blocked) {
    switch (authMode) {
        case auth_mode::kPin:
        case auth_mode::kFinger:
        case auth_mode::kPinAndFinger:
            return blocked.pin || blocked.finger;
        case auth_mode::kPinOrFinger:
            return blocked.pin && blocked.finger;
        default:
            return false;
    }
}

// Where there is a choice, a blocked credential gives way to the other, unless it is the only one wanted.
VerificationMethod MethodToAskFor(u8 authMode, u8 wanted, Blocked blocked) {
    if (authMode != auth_mode::kPinOrFinger) {
        return VerificationMethod{authMode};
    }
    if ((wanted == auth_mode::kPin && blocked.pin) || (wanted == auth_mode::kFinger && blocked.finger)) {
        throw ckePinLocked{};
    }
    if (blocked.finger) {
        return VerificationMethod::Pin;
    }
    return blocked.pin ? VerificationMethod::Finger : VerificationMethod{wanted};
}

void ReadTemplates(ICardAPI& card, ExchangeRecord& request) {
    for (u8 finger = 0; finger < kFingerCount; ++finger) {
        u32& length = request.templateLengths[finger];
        length = request.enrolledFingers[finger] ? kFingerTemplateSize : 0;
        if (length != 0) {
            card.GetBiometricKeyData(finger, request.fingerTemplates[finger], &length);
        }
    }
}

void DescribeFingers(ValcoraToken& token, ExchangeRecord& request) {
    if (auth_mode::UsesFinger(token.AuthMode())) {
        token.Card().GetEnrolledFingers(request.enrolledFingers);
        ReadTemplates(token.Card(), request);
        request.matchParameter = ReadBioMatchParameter(token.Card(), token.AuthMode());
    }
    request.cachedBioTicket =
        token.WithHostCardLock([&] { return token.HostCardCache().GetBioTicketLength() != 0; });
}

void PrepareForUser(ValcoraToken& token, bool byDialog, ExchangeRecord& request) {
    const u8 authMode = token.AuthMode();
    u8 wanted = authMode;
    Blocked blocked{};
    token.WithOperation(Verify::Yes, Clear::Yes, [&] {
        if (byDialog) {
            wanted = ReadVerificationType(token.Card(), authMode, false);
        }
        blocked = ReadBlocked(token.Card());
        if (byDialog) {
            DescribeFingers(token, request);
        }
    });
    if (IsLockedOut(authMode, blocked)) {
        throw ckePinLocked{};
    }
    if (byDialog) {
        request.officerDialog = 0;
        request.method = MethodToAskFor(authMode, wanted, blocked);
        request.slotValue = token.HostSlot().GetSlotValue();
    }
}

void PrepareRequest(ValcoraToken& token, LoginKind kind, CK_USER_TYPE userType, bool byDialog,
                    ExchangeRecord* request, bool* prepared) {
    RequireNonNull(request, prepared);
    *prepared = true;
    LoginAttempt attempt{token, userType, kind};
    attempt.RequireInitialisedUserOnCard();

    token.DescribeToken(*request);
    token.ExportTicketKey(*request);
    if (!attempt.IsOfficer()) {
        PrepareForUser(token, byDialog, *request);
    }
    if (kind == LoginKind::First && AsksForFinger(request->method) &&
        std::ranges::count(request->enrolledFingers, true) == 0) {
        throw ckeUserPinNotInitialized{};
    }
}

void CaptureFinger(ValcoraToken& token, u8 finger, ExchangeRecord& request) {
    token.DescribeToken(request);
    request.matchParameter = finger;
    request.enrolledFingers[finger] = true;
    token.WithOperation(Verify::Yes, Clear::Yes, [&] { ReadTemplates(token.Card(), request); });
    request.method = VerificationMethod::Finger;
    request.slotValue = token.HostSlot().GetSlotValue();

    PinUiLogin(request);
    if (request.status == DialogStatus::DeviceRemoved) {
        PinUiVerifyError();
    }
    UndoingOnFailure([&] { RequireDialogSuccess(request.status); }, [&] { PinUiLoginCleanup(request); });
}

// The officer is logged in, so no later bracket would clear the user's key: hence the second attempt, where
// the first bracket does not begin.
void ClearCheckedFinger(ValcoraToken& token) {
    const auto clear = [&] {
        token.WithOperation(Verify::No, Clear::No, [&] { token.ClearOrResetCard({.finger = true}); });
    };
    if (!IgnoringCardErrors(clear)) {
        IgnoringCardErrors(clear);
    }
}

// False when the user is to try again.
bool CheckFingerOnce(ValcoraToken& token, u8 finger) {
    ExchangeRecord request;
    CaptureFinger(token, finger, request);
    // The card is held from the match to the clear: no other program meets the finger verified.
    UndoingOnFailure(
        [&] {
            token.HoldingCard([&] {
                token.LendCardToBiometricLibrary([&] { qenCardVerify(request); });
                ClearCheckedFinger(token);
            });
        },
        [&] { PinUiLoginCleanup(request); });
    if (request.statusWord == card_status::kSuccess) {
        return true;
    }
    PinUiLoginCleanup(request);
    if (request.statusWord == card_status::kBlocked) {
        PinUiVerifyError();
        throw ckeFunctionCancelled{};
    }
    return false;
}

}  // namespace

void ValcoraToken::PrepareLogin(CK_USER_TYPE userType, const u8* pin, u32 /*pinLength*/,
                                ExchangeRecord* request, bool* prepared) {
    PrepareRequest(*this, LoginKind::First, userType, pin == nullptr, request, prepared);
}

void ValcoraToken::PrepareRelogin(CK_USER_TYPE userType, const u8* pin, u32 /*pinLength*/,
                                  ExchangeRecord* request, bool* prepared) {
    PrepareRequest(*this, LoginKind::Repeated, userType, pin == nullptr, request, prepared);
}

void ValcoraToken::VerifyEnrolledFinger(u8 finger) {
    CheckTokenPresent();
    if (finger >= kFingerCount) {
        throw ckeArgumentsBad{};
    }
    PlainHold tokenLock{*this};
    if (!m_cardSecureMode) {
        while (!CheckFingerOnce(*this, finger)) {
            PinUiVerifyFailedError();
        }
    }
    tokenLock.Unlock();
}

}  // namespace valcora
