// The user or the officer changes their own PIN.
#include <algorithm>

#include "cardapi/pin_policy.h"
#include "token/auth/credential_lengths.h"
#include "token/auth/credential_writer.h"
#include "token/auth/pin_dialog.h"
#include "token/policy/pin_state.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// On its way into the dialog, the status has a meaning of its own.
constexpr auto kPinHasExpired = static_cast<DialogStatus>(1);

void RequirePinMode(const qenData& record) {
    if (record.mode != VerificationMethod::Pin) {
        throw ckeFunctionFailed{};
    }
}

// The dialog's record has no room for a longer old PIN, and the dialog asks for one as if none had been
// given.
bool FitsDialogRecord(std::size_t oldPinLength) {
    return oldPinLength <= sizeof qenData::oldPin;
}

}  // namespace

void ValcoraToken::SetPIN(const u8* oldPin, u32 oldLength, const u8* newPin, u32 newLength) {
    // Held through the dialog, which may change the PIN itself: no other thread may present the old one then.
    const PlainHold tokenLock{*this};
    const bool isOfficer = m_loginState == LoginState::Officer;
    const bool needsDialog = oldPin == nullptr || newPin == nullptr;
    const bool oldPinGiven = oldPin != nullptr && (!needsDialog || FitsDialogRecord(oldLength));
    if (!isOfficer && !HasTokenFlag(CKF_USER_PIN_INITIALIZED)) {
        throw ckeUserPinNotInitialized{};
    }
    if (needsDialog && !auth_mode::UsesPin(m_authMode)) {
        throw ckeFunctionFailed{};
    }
    // Before the dialog, which may present the old PIN itself.
    const CK_USER_TYPE owner = isOfficer ? CKU_SO : CKU_USER;
    if (oldPinGiven) {
        RequirePossiblePin(owner, m_authMode, {oldPin, oldLength});
    }
    if (!isOfficer) {
        RequireUserPinNotBlocked();
    }

    qenData record{};
    const ScopeExit wipe{[&] { SecureWipe(record); }};
    record.mode = VerificationMethod::Pin;
    if (needsDialog) {
        RunSetPinDialog(record, ViewOf(oldPin, oldLength));
    }
    const auto replacement = [&] {
        return newPin != nullptr ? ByteView{newPin, newLength} : DialogPin(record.pin, record.pinLength);
    };
    // Only the user's PIN has a ticket: the dialog has changed that one on the card itself.
    if (record.pinTicketPresent != 0) {
        if (isOfficer) {
            // And not the officer's, which was asked for. The old PIN in the record is the user's.
            AbandonChangedPin();
            throw ckeFunctionFailed{};
        }
        UndoingOnFailure([&] { AdoptChangedPin(record, replacement()); }, [&] { AbandonChangedPin(); });
        return;
    }

    const ByteView current =
        oldPinGiven ? ByteView{oldPin, oldLength} : DialogPin(record.oldPin, record.oldPinLength);
    if (!oldPinGiven) {
        RequirePossiblePin(owner, m_authMode, current);
    }
    if (isOfficer) {
        ChangeOfficerPin(current, replacement());
    } else {
        RequirePinMode(record);
        ChangeUserPin(current, replacement());
    }
}

void ValcoraToken::RequireUserPinNotBlocked() {
    std::array<u8, 2> tries{};
    WithOperation(Verify::Yes, Clear::Yes, CheckExpiry::No,
                  [&] { Card().GetUserRemainingAttempts(tries.data(), ICardAPI::kSeparateTries); });
    if (tries.front() == 0) {
        throw ckePinLocked{};
    }
}

void ValcoraToken::RunSetPinDialog(qenData& record, ByteView oldPin) {
    if (FitsDialogRecord(oldPin.size())) {
        std::ranges::copy(oldPin, record.oldPin);
        record.oldPinLength = LengthOf(oldPin);
    }
    DescribeToken(record);
    ExportTicketKey(record);
    record.officerLoggedIn = m_loginState == LoginState::Officer ? 1 : 0;
    record.slotValue = m_hostSlot->GetSlotValue();
    record.status = m_pinExpiredAtLogin ? kPinHasExpired : DialogStatus::Success;

    PinUiSetPin(record);
    UndoingOnFailure([&] { RequireDialogSuccess(record.status); }, [&] { LeaveFailedDialog(record); });
}

// A dialog that changes the user's PIN itself leaves it verified for the closing steps. It may fail after it
// has changed the PIN, or after it has verified only the old one, and it may do so whoever is logged in.
void ValcoraToken::LeaveFailedDialog(const qenData& record) {
    if (record.pinTicketPresent != 0) {
        AbandonChangedPin();
    } else {
        WithOperation(Verify::No, Clear::No, [&] { Card().ClearUserSecurityStatus(CKU_USER); });
    }
}

void ValcoraToken::ChangeOfficerPin(ByteView oldPin, ByteView newPin) {
    // VERIFY proves a PIN, and the length of a key is no PIN's: presented, it would only cost a try.
    RequireStorablePin(oldPin);
    RequireStorablePin(newPin);
    WithOperation(Verify::Yes, Clear::Yes, CheckExpiry::No, [&] {
        Card().VerifyPIN(ShortFID{card_key::kOfficer}, oldPin.data(), LengthOf(oldPin));
        CredentialWriter{Card()}.ChangePin(card_key::kOfficer, newPin);
        m_cachedCredentials.KeepPin(newPin);
        AppendToPinHistory(Card(), kOfficerPinPolicy, newPin);
        AdvancePinChangeCounter();
    });
}

void ValcoraToken::ChangeUserPin(ByteView oldPin, ByteView newPin) {
    RequireStorablePin(newPin);
    WithOperation(Verify::Yes, Clear::Yes, CheckExpiry::No, [&] {
        const ScopeExit leave{[&] { LeaveUserPinChange(); }};
        Card().VerifyPIN(ShortFID{card_key::kUserPin}, oldPin.data(), LengthOf(oldPin));
        CredentialWriter{Card()}.ChangePin(card_key::kUserPin, newPin);
        m_cachedCredentials.KeepPin(newPin);
        RecordUserPinChange(newPin);
    });
}

// The dialog has changed the PIN on the card. Its ticket replaces the old PIN before the next transaction.
void ValcoraToken::AdoptChangedPin(const qenData& record, ByteView newPin) {
    RequirePinMode(record);
    m_cachedCredentials.KeepPinTicket(DecryptTicket(record.pinTicket, record.pinTicketLength));
    if (record.secondTicketLength != 0) {
        DecryptTicket(record.secondTicket, record.secondTicketLength);
    }
    WithOperation(Verify::Yes, Clear::Yes, CheckExpiry::No, [&] {
        RecordUserPinChange(newPin);
        LeaveUserPinChange();
    });
}

// The PIN has changed all the same, so every login with the old one must end. This token's ends too, also an
// officer's, since the counter moves past the value that its login saw.
void ValcoraToken::AbandonChangedPin() {
    m_cachedCredentials.Clear();
    WithOperation(Verify::No, Clear::No, [&] {
        IgnoringCardErrors([&] { WritePinChangeCounter(static_cast<u8>(ReadPinChangeCounter() + 1)); });
        LeaveUserPinChange();
    });
}

void ValcoraToken::RecordUserPinChange(ByteView newPin) {
    const auto record = [&] {
        ClearMustChange();
        m_pinExpiredAtLogin = false;
        StampPinChangeDate(Card());
        // A dialog that changed the PIN itself need not tell it.
        if (!newPin.empty()) {
            AppendToPinHistory(Card(), kUserPinPolicy, newPin);
        }
    };
    // The counter moves whatever becomes of the rest, or other processes would spend the new PIN's tries.
    ClosingWith(record, [&] {
        if (m_loginState == LoginState::User) {
            AdvancePinChangeCounter();
        } else {
            // The PIN alone does not open the counter's file where the user needs a finger too.
            IgnoringCardErrors([&] { AdvancePinChangeCounter(); });
        }
    });
}

// The bracket clears only for somebody who is logged in.
void ValcoraToken::LeaveUserPinChange() {
    if (m_loginState == LoginState::Nobody) {
        m_cachedCredentials.Clear();
    }
    Card().ClearUserSecurityStatus(CKU_USER);
}

}  // namespace valcora
