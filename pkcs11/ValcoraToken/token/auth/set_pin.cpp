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

    PinDialogRecord record;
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

    // The dialog may change the PIN on the card itself and then lose the reply, or the ticket that would tell
    // of it. The counter moves first, while the old PIN still opens its file, so that every other login ends
    // at no cost however the dialog ends; this login follows it and goes on. A dialog that is cancelled has
    // ended the other logins for nothing, which is the price of that.
    PinUiSetPin(record, [&] { AdvancePinChangeCounterBeforeDialog(); });
    UndoingOnFailure([&] { RequireDialogSuccess(record.status); }, [&] { LeaveFailedDialog(record); });
}

void ValcoraToken::AdvancePinChangeCounterBeforeDialog() {
    WithOperation(Verify::Yes, Clear::Yes, CheckExpiry::No, [&] { AdvancePinChangeCounterForUser(); });
}

// A dialog that changes the user's PIN itself leaves it verified for the closing steps. It may fail after it
// has changed the PIN, and have no ticket then to tell of it, or after it has verified only the old one, and
// it may do so whoever is logged in. Only a cancel says that it has sent nothing: after any other failure
// the card may hold either PIN, and this login must present neither. The counter moves again for a login
// that another process made while the dialog ran.
void ValcoraToken::LeaveFailedDialog(const qenData& record) {
    if (record.pinTicketPresent != 0 || record.status != DialogStatus::Cancelled) {
        AbandonChangedPin();
    } else {
        SettleOnCard(false);
    }
}

void ValcoraToken::ChangeOfficerPin(ByteView oldPin, ByteView newPin) {
    // VERIFY proves a PIN, and the length of a key is no PIN's: presented, it would only cost a try.
    RequireStorablePin(oldPin);
    RequireStorablePin(newPin);
    WithOperation(Verify::Yes, Clear::Yes, CheckExpiry::No, [&] {
        CheckPinQuality(ReadPinRules(Card(), kOfficerPinPolicy), newPin);
        Card().VerifyPIN(ShortFID{card_key::kOfficer}, oldPin.data(), LengthOf(oldPin));
        const CredentialWriter writer{Card()};
        RequireNotInHistory(Card(), kOfficerPinPolicy, newPin);
        ChangePinOnCard(writer, card_key::kOfficer, newPin, [&] { AdvancePinChangeCounter(); });
        AppendToPinHistory(Card(), kOfficerPinPolicy, newPin);
    });
}

// The new PIN is held to the rules before the old one is presented: a wrong old PIN then costs no try for a
// change that could never have been made.
void ValcoraToken::ChangeUserPin(ByteView oldPin, ByteView newPin) {
    RequireStorablePin(newPin);
    WithOperation(Verify::Yes, Clear::Yes, CheckExpiry::No, [&] {
        const ScopeExit leave{[&] { LeaveUserPinChange(); }};
        CheckPinQuality(ReadPinRules(Card(), kUserPinPolicy), newPin);
        Card().VerifyPIN(ShortFID{card_key::kUserPin}, oldPin.data(), LengthOf(oldPin));
        const CredentialWriter writer{Card()};
        RequireNotInHistory(Card(), kUserPinPolicy, newPin);
        ChangePinOnCard(writer, card_key::kUserPin, newPin, [&] { AdvancePinChangeCounterForUser(); });
        RecordUserPinChange(newPin);
    });
}

// Once the command has gone out, the card may hold either PIN, and presenting the wrong one would spend a
// try: this login ends too, unless the card has said that it took the new one. A counter that could not be
// moved has sent nothing, and the login stays.
void ValcoraToken::ChangePinOnCard(const CredentialWriter& writer, u16 key, ByteView newPin,
                                   const std::function<void()>& advanceCounter) {
    bool sent = false;
    UndoingOnFailure(
        [&] {
            writer.ReplacePin(key, newPin, [&] {
                advanceCounter();
                sent = true;
            });
        },
        [&] {
            if (sent) {
                ForgetLoginCredentials();
            }
        });
    m_cachedCredentials.KeepPin(newPin);
}

// The next bracket gives ckeQenPinHasChanged, which hosts answer with a new login, and presents nothing.
void ValcoraToken::ForgetLoginCredentials() {
    m_cachedCredentials.Clear();
    if (m_loginState != LoginState::Nobody) {
        m_credentialsRefused = true;
    }
}

// Every change of the user's PIN moves the counter here, before the change, and a change goes on only once
// the counter has moved: a login elsewhere that presented the old PIN to the new one would spend a try.
//
// A login's bracket has presented what opens the counter's file, and without one the bracket presents the
// transport key for the write, on a card of PIN and finger too. Only a card that refuses this connection's
// transport PIN keeps the file shut without a login: such a card keeps a change from the other processes
// until it refuses their old PIN, at the cost of that one try.
void ValcoraToken::AdvancePinChangeCounterForUser() {
    try {
        AdvancePinChangeCounter();
    } catch (const ckExcept&) {
        if (m_loginState != LoginState::Nobody || !HasRefusedTransportPin()) {
            throw;
        }
    }
}

// The dialog has changed the PIN on the card. Its ticket replaces the old PIN before the next transaction.
void ValcoraToken::AdoptChangedPin(const qenData& record, ByteView newPin) {
    RequirePinMode(record);
    m_cachedCredentials.KeepPinTicket(DecryptTicket(record.pinTicket, record.pinTicketLength));
    if (record.secondTicketLength != 0) {
        DecryptTicket(record.secondTicket, record.secondTicketLength);
    }
    WithOperation(Verify::Yes, Clear::Yes, CheckExpiry::No, [&] {
        // First, or other processes would spend the new PIN's tries. A failure here abandons the change,
        // which moves the counter again.
        AdvancePinChangeCounterForUser();
        RecordUserPinChange(newPin);
        LeaveUserPinChange();
    });
}

// The PIN has changed all the same, so every login with the old one must end, this token's too, also an
// officer's: the counter moves past the value that each login saw.
void ValcoraToken::AbandonChangedPin() {
    ForgetLoginCredentials();
    SettleOnCard(true);
}

// After a dialog that may have changed or verified the user's PIN: the counter moves where that is asked,
// and the user ends unverified, for the card keeps the state for every process on the reader. A refused or
// lost command, also the first of a bracket, must leave neither undone, so a step that did not get through
// is tried again, in a bracket of its own: a bracket that cannot begin twice in a row is still outlasted. The
// counter goes first. The bracket verifies nobody, so the counter's write presents the transport key, also
// after a reset.
void ValcoraToken::SettleOnCard(bool advanceCounter) {
    constexpr int kAttempts = 3;
    bool counted = !advanceCounter;
    bool cleared = false;
    for (int attempt = 0; attempt < kAttempts && !(counted && cleared); ++attempt) {
        IgnoringCardErrors([&] {
            WithOperation(Verify::No, Clear::No, [&] {
                counted = counted || IgnoringCardErrors([&] {
                              WritePinChangeCounter(static_cast<u8>(ReadPinChangeCounter() + 1));
                          });
                ClearChangersOnCard();
                cleared = true;
            });
        });
    }
}

// The officer's bracket before the dialog leaves the officer verified where its clearing is refused, and a
// login that has ended has no next bracket that would clear it.
void ValcoraToken::ClearChangersOnCard() {
    ClearOrResetCard({.user = true,
                      .officer = m_loginState == LoginState::Officer && m_credentialsRefused &&
                                 !CardKeepsOfficerVerified()});
}

void ValcoraToken::RecordUserPinChange(ByteView newPin) {
    ClearMustChange();
    m_pinExpiredAtLogin = false;
    StampPinChangeDate(Card());
    // A dialog that changed the PIN itself need not tell it.
    if (!newPin.empty()) {
        AppendToPinHistory(Card(), kUserPinPolicy, newPin);
    }
}

// The bracket clears only for somebody who is logged in, so without a login this is the one clear.
void ValcoraToken::LeaveUserPinChange() {
    if (m_loginState == LoginState::Nobody) {
        m_cachedCredentials.Clear();
    }
    ClearOrResetCard({.user = true});
}

}  // namespace valcora
