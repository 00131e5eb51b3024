// The officer gives the user a PIN or fingers, or unblocks them. The fingers are in enrolment.cpp.
#include <algorithm>

#include "cardapi/pin_policy.h"
#include "token/auth/credential_writer.h"
#include "token/auth/pin_dialog.h"
#include "token/policy/card_settings.h"
#include "token/policy/pin_state.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

std::optional<ByteView> PinIfGiven(const u8* pin, u32 length) {
    return pin == nullptr ? std::nullopt : std::optional{ByteView{pin, length}};
}

}  // namespace

void ValcoraToken::InitPIN(const u8* pin, u32 pinLength) {
    InitUserCredentials({PinIfGiven(pin, pinLength), std::nullopt});
}

void ValcoraToken::InitPINWithMethod(const u8* pin, u32 pinLength, u8 force) {
    InitUserCredentials({.pin = PinIfGiven(pin, pinLength), .method = std::nullopt, .force = force != 0});
}

void ValcoraToken::InitPINWithMethodEx(const u8* pin, u32 pinLength, u8 method, u8 unblockOnly) {
    InitUserCredentials(
        {.pin = PinIfGiven(pin, pinLength), .method = method, .unblockOnly = unblockOnly != 0});
}

void ValcoraToken::InitUserCredentials(const InitPinRequest& request) {
    const PlainHold tokenLock{*this};
    // The card's rules would let a verified user change their own PIN, and then refuse the rest of the run.
    if (m_loginState != LoginState::Officer) {
        throw ckeUserNotLoggedIn{};
    }
    const InitPinPlan plan = PlanInitPin(request);

    PinDialogRecord record;
    UndoingOnFailure(
        [&] {
            InitUserPin(request, plan, record);
            if (plan.fingerStep == InitPinPlan::FingerStep::Enrol) {
                EnrolFingers(plan.maxFingers, record);
            } else if (plan.fingerStep == InitPinPlan::FingerStep::Unblock) {
                UnblockFingers(plan.fingersBlocked);
            }
        },
        [&] { PinUiInitCleanup(record); });

    if (plan.pinBlocked) {
        WithOperation(Verify::Yes, Clear::Yes, [&] {
            if (IsMustChangeAfterUnlock(Card())) {
                WriteUserMustChange(Card());
                return;
            }
            ClearMustChange();
            m_pinExpiredAtLogin = false;
            StampPinChangeDate(Card());
        });
    }
}

InitPinPlan ValcoraToken::PlanInitPin(const InitPinRequest& request) {
    UserCredentialState state{};
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        std::array<u8, 2> tries{};
        Card().GetUserRemainingAttempts(tries.data(), ICardAPI::kSeparateTries);
        state.pinTries = tries[0];
        state.fingerTries = tries[1];
        state.maxFingers = ReadMaxBioFingers(Card());
        if (request.method) {
            state.method = *request.method;
            state.pinCanBeUnblocked = true;
            return;
        }
        state.method = ReadVerificationType(Card(), m_authMode, false);
        // A user with fingers only has no PIN to ask about.
        IgnoringCardErrors(
            [&] { state.pinCanBeUnblocked = Card().IsEFAccessible(ShortFID{card_key::kUserPin}); });
    });
    state.initialized = HasTokenFlag(CKF_USER_PIN_INITIALIZED);
    return MakeInitPinPlan(request, state);
}

void ValcoraToken::RunInitPinDialog(qenData& record, VerificationMethod mode, const FingerFlags& enrolled,
                                    u8 maxFingers) {
    CheckTokenPresent();
    SecureWipe(record);
    if (mode != VerificationMethod::Pin) {
        const BiometricParameters parameters =
            WithOperation(Verify::Yes, Clear::Yes, [&] { return GetBiometricParameters(Card()); });
        record.imageQuality = parameters.imageQuality;
        record.enrollmentPurpose = parameters.enrollmentPurpose;
    }
    DescribeToken(record);
    record.mode = mode;
    record.maxFingers = maxFingers;
    std::ranges::copy(enrolled, record.fingers);
    record.slotValue = m_hostSlot->GetSlotValue();

    PinUiInitPin(record);
    RequireDialogSuccess(record.status);
}

void ValcoraToken::InitUserPin(const InitPinRequest& request, const InitPinPlan& plan, qenData& record) {
    if (plan.pinStep == InitPinPlan::PinStep::WithoutDialog) {
        InitUserPinWorker(request.pin, request.unblockOnly);
    } else if (plan.pinStep == InitPinPlan::PinStep::Dialog) {
        RunInitPinDialog(record, VerificationMethod::Pin, {}, plan.maxFingers);
        if (const ByteView pin = DialogPin(record.pin, record.pinLength); !pin.empty()) {
            InitUserPinWorker(pin, false);
        }
    }
}

void ValcoraToken::InitUserPinWorker(std::optional<ByteView> pin, bool unblockOnly) {
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        // Before the unblocking, which would otherwise bring the old PIN back into use.
        if (pin) {
            RequireStorablePin(*pin);
            Card().CheckUserPinPolicy(pin->data(), LengthOf(*pin));
        }
        if (UnblockForInitPin(card_key::kUserPin) && unblockOnly) {
            return;
        }
        if (pin) {
            // Held to the policy above. The officer's own login moves with the counter and goes on, for the
            // officer's PIN stays.
            const CredentialWriter writer{Card()};
            writer.ReplacePin(card_key::kUserPin, *pin, [&] { AdvancePinChangeCounter(); });
            AppendToPinHistory(Card(), kUserPinPolicy, *pin);
        } else if (!HasTokenFlag(CKF_USER_PIN_INITIALIZED)) {
            // The PIN is still the random one, which nobody knows.
            return;
        } else {
            // Only unblocked: the card still holds the PIN that the kept logins present.
            AdvancePinChangeCounter();
        }
        MarkUserInitialized();
    });
}

// True when the key was blocked and unblocking it may end the call. A restricted card has its PIN unblocked
// whichever key is meant, and the call always goes on.
bool ValcoraToken::UnblockForInitPin(u16 key) {
    const ShortFID id{m_cardSecureMode ? card_key::kUserPin : key};
    if (!Card().IsPINBlocked(id)) {
        return false;
    }
    Card().UnblockKey(id);
    return !m_cardSecureMode;
}

void ValcoraToken::MarkUserInitialized() {
    SetTokenFlags(MarkUserPinInitialized(Card()));
    StampPinChangeDate(Card());
}

}  // namespace valcora
