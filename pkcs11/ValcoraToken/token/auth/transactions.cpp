// Card transactions. The card's verified state is common to all processes, so it lasts only as long as a
// transaction, and each one that needs it presents the login's credentials again.
#include "cardlib/flat/reader.h"
#include "core/log.h"
#include "core/time_rules.h"
#include "token/policy/pin_state.h"
#include "token/token_record.h"
#include "token/valcora_token.h"

namespace valcora {

void ValcoraToken::BeginTokenTransaction(bool verify, bool checkExpiry) {
    EndPendingChallenge();
    m_verifiedInTransaction = false;
    BeginCardTransaction();

    bool presented = false;
    const auto prepare = [&] {
        if (m_applicationSelected) {
            Card().SelectApplication();
        }
        if (!verify || m_loginState == LoginState::Nobody) {
            return;
        }
        LogSecondary("  ValcoraTokenTirel::BeginTokenTransaction - verify pin needed");
        RequirePinUnchanged();
        RequireLoginNotTimedOut();
        if (checkExpiry) {
            RequirePinNotExpired();
        }
        if (!CardKeepsOfficerVerified()) {
            presented = true;
            ReverifyCachedCredentials();
            m_verifiedInTransaction = true;
        }
    };
    UndoingOnFailure(prepare, [&] { EndTokenTransaction(presented); });
}

void ValcoraToken::EndTokenTransaction(bool clearSecurity) {
    const LoginState state = m_loginState;
    if (clearSecurity && state != LoginState::Nobody && !CardKeepsOfficerVerified()) {
        ClearOrResetCard({.user = state == LoginState::User, .officer = state == LoginState::Officer});
        m_verifiedInTransaction = false;
    }
    ClearTransportKey();
    if (!EndPlatformTransaction()) {
        throw ckeDeviceError{};
    }
}

// Whatever the transaction's work, and however it ends. An inner bracket leaves it to the outermost, whose
// work may still need the key.
void ValcoraToken::ClearTransportKey() noexcept {
    if (m_transaction.IsOutermost() && Card().MayHoldTransportKey()) {
        ClearOrResetCard({.transport = true});
    }
}

// The card's verified state is there for every process on the reader until a clear or a reset, so a clear
// that the card refuses, or whose reply is lost, is made good by a reset. Each key is cleared whatever
// becomes of the others. The others take the reset as any reset, and so does this token's next card work: the
// ticket key again, and the serial of the card. A card that cannot be reset any more (gone from the reader)
// holds nothing verified.
void ValcoraToken::ClearOrResetCard(KeysToClear keys) noexcept {
    bool cleared = true;
    const auto clear = [&](bool wanted, const auto& step) {
        if (wanted) {
            cleared = IgnoringAllErrors(step) && cleared;
        }
    };
    ValcoraCardAPI& card = Card();
    clear(keys.user, [&] { card.ClearUserSecurityStatus(CKU_USER); });
    clear(keys.finger, [&] { card.ClearKeySecurityStatus(ShortFID{card_key::kFingers}); });
    clear(keys.officer, [&] { card.ClearUserSecurityStatus(CKU_SO); });
    clear(keys.transport, [&] { card.ClearTransportKeyStatus(); });
    if (!cleared) {
        ResetCardInTransaction();
    }
}

void ValcoraToken::ClearOfficerAfterFailedCall() noexcept {
    if (!CardKeepsOfficerVerified()) {
        IgnoringAllErrors([&] { HoldingCard([&] { ClearOrResetCard({.officer = true}); }); });
    }
}

// Drops every verified state on the card, inside the transaction.
void ValcoraToken::ResetCardInTransaction() noexcept {
    if (!IgnoringAllErrors(
            [&] { m_talker->ResetCard(/*reset=*/true, TirelLib::kProtocolT1, /*shared=*/true); })) {
        return;
    }
    m_transaction.Reconnected();
    Card().TransportKeyDropped();
    IgnoringAllErrors([&] { NoteCardEvents(/*unreadableIsRemoval=*/true); });
}

void ValcoraToken::EndTokenTransactionNoClear() {
    ClearTransportKey();
    if (!EndPlatformTransaction()) {
        throw ckeFunctionFailed{};
    }
}

bool ValcoraToken::LeaveCardTransaction() noexcept {
    return m_transaction.Ended();
}

// A service that counts nested transactions wants each retake ended as well. One that does not has ended them
// all with the first end, and refuses the rest, which is then the state that was wanted.
bool ValcoraToken::EndPlatformTransaction() noexcept {
    const unsigned retakes = m_transaction.Retakes();
    if (!LeaveCardTransaction()) {
        return true;
    }
    const bool ended = TirelEndTransaction(m_talker) == TirelResult::Ok;
    for (unsigned retake = 0; retake < retakes; ++retake) {
        static_cast<void>(TirelEndTransaction(m_talker));
    }
    return ended;
}

void ValcoraToken::HoldingCard(const std::function<void()>& steps) {
    BeginCardTransaction();
    ClosingWith(steps, [&] { EndTokenTransactionNoClear(); });
}

// Between the library's end and the token's next command, another program would find the finger or the
// officer verified, and would have the card to itself where the service ends every nesting at once. So the
// token's transaction is held around the call, and begun once more after it: a service that counts nesting
// has kept it all along, and one that does not gives it back before the token goes on.
void ValcoraToken::LendCardToBiometricLibrary(const std::function<void()>& call) {
    if (!m_transaction.IsOpen()) {
        throw ckeGeneralError{};
    }
    ClosingWith(call, [&] {
        if (TirelBeginTransaction(m_talker) != TirelResult::Ok) {
            throw ckeDeviceError{};
        }
        m_transaction.Retaken();
    });
}

// A card that another program has reset refuses the first attempt, and so does one that has been out of the
// reader. Only the outermost begin reaches the platform: see CardTransaction.
void ValcoraToken::BeginCardTransaction() {
    if (!m_transaction.NeedsPlatformBegin()) {
        m_transaction.Begun();
        return;
    }
    RequireCardNotRemoved();
    if (TirelBeginTransaction(m_talker) != TirelResult::Ok) {
        m_transaction.Reconnected();
        Card().TransportKeyDropped();
        TirelReconnect(m_talker, TirelLib::kProtocolT1, true);
        // A service that cannot begin cannot be asked either: that is no sign of a removal.
        const bool begun = TirelBeginTransaction(m_talker) == TirelResult::Ok;
        NoteCardEvents(/*unreadableIsRemoval=*/begun);
        if (!begun) {
            throw ckeDeviceError{};
        }
        if (m_transaction.WasCardRemoved()) {
            TirelEndTransaction(m_talker);
            throw ckeDeviceRemoved{};
        }
    }
    m_transaction.Begun();
}

// A reset leaves the count alone; the card that is in the reader after a removal may be another one,
// programmed to answer the user's serial, so it is given nothing at all.
void ValcoraToken::NoteCardEvents(bool unreadableIsRemoval) {
    if (!m_cardConnected || m_transaction.WasCardRemoved()) {
        return;
    }
    u16 count = 0;
    const bool read = TirelGetCardEventCount(m_ownTalker.get(), &count) == TirelResult::Ok;
    if (read ? count != m_cardEventCount : unreadableIsRemoval) {
        m_transaction.CardRemoved();
    }
}

void ValcoraToken::RequireCardNotRemoved() const {
    if (m_transaction.WasCardRemoved()) {
        throw ckeDeviceRemoved{};
    }
}

bool ValcoraToken::CheckTokenPresent() {
    RequireCard();
    {
        const PlainHold tokenLock{*this};
        NoteCardEvents(/*unreadableIsRemoval=*/false);
        RequireCardNotRemoved();
    }
    return ITokenBaseImp::CheckTokenPresent();
}

void ValcoraToken::VerifyPINAfterSMCheck() {
    LogSecondary("  ValcoraTokenTirel::VerifyPINAfterSMCheck - verify pin needed");
    RequirePinNotExpired();
    RequireLoginNotTimedOut();
    RequirePinUnchanged();
    ReverifyCachedCredentials();
}

// A card that has been out of the reader gets no transaction at all. One that was reset may still be another
// one where the service counts no removals, and could be anybody's and would count the PIN as a wrong try: it
// has to answer the serial of the card that the login was given for. A serial is no proof, since any card can
// be programmed to answer one, so it never overrides the service's count.
void ValcoraToken::RequireCardOfLogin() {
    if (!m_transaction.IsCardToConfirm()) {
        return;
    }
    // A card that does not answer stays unconfirmed.
    if (ReadCardSerial(Card()) != m_cardSerial) {
        m_cachedCredentials.Clear();
        m_credentialsRefused = true;
        throw ckeDeviceRemoved{};
    }
    m_transaction.CardConfirmed();
    // The serial lies in the master file, and the application is where the work goes on.
    if (m_applicationSelected) {
        Card().SelectApplication();
    }
}

// Every presentation of the kept credentials comes here. The counter misses a change that was cut off before
// it moved, or made by other software. That costs one try, and must not cost another in each transaction
// until the PIN is locked.
void ValcoraToken::ReverifyCachedCredentials() {
    RequireCardOfLogin();
    try {
        PresentCachedCredentials();
    } catch (const ckePinIncorrect&) {
        m_cachedCredentials.Clear();
        m_credentialsRefused = true;
        throw;
    }
}

void ValcoraToken::PresentCachedCredentials() {
    const bool isUser = m_loginState == LoginState::User;
    const ShortFID key{isUser ? card_key::kUserPin : card_key::kOfficer};
    const ByteView pin = m_cachedCredentials.Pin().View();
    const ByteView pinTicket = m_cachedCredentials.PinTicket().View();
    const ByteView bioTicket = m_cachedCredentials.BioTicket().View();
    // A restricted card takes the PIN alone.
    const bool withFinger = isUser && !bioTicket.empty() && !(m_cardSecureMode && !pin.empty());

    if (!pin.empty()) {
        Card().VerifyPIN(key, pin.data(), LengthOf(pin));
    } else if (!pinTicket.empty()) {
        ReverifyTicket(key, pinTicket);
    } else if (!withFinger) {
        throw ckeFunctionFailed{};
    }
    if (withFinger) {
        ReverifyTicket(ShortFID{card_key::kFingers}, bioTicket);
    }
}

void ValcoraToken::ReverifyTicket(const ShortFID& key, ByteView ticket) {
    const ByteView cardTicket = m_cachedCredentials.CardTicket().View();
    Card().AuthenticateWithTicket(key, ticket.data(), static_cast<i32>(ticket.size()), cardTicket.data(),
                                  static_cast<i32>(cardTicket.size()), m_transaction.WantsTicketKey());
    m_transaction.TicketKeyRenewed();
}

// Presenting a PIN that another process has replaced would use up its tries. The counter is the card's: the
// reader's copy is anybody's to write back. The same read tells the object-change counter to the rest of the
// transaction.
//
// A counter that has moved once tells that the card may hold another PIN, and nothing afterwards can tell
// that it holds the login's again: the counter file is written by anybody who holds the transport key, who
// may wind it back to the value that the login saw. So the login drops its credentials at the first sight of
// a change, the officer's as well as the user's, and only a new login helps.
//
// The login found the counter folder, or made it. One that has gone since, or lost its counter file, was
// wiped by an erase or by an initialisation that has not finished: a folder made now would start at 0, which
// may be what the login saw, and the new token's keys would take the old PIN as a wrong one. It is left for
// the initialisation to make, so that the kept logins of every other process find it missing too.
void ValcoraToken::RequirePinUnchanged() {
    if (m_credentialsRefused) {
        throw ckeQenPinHasChanged{};
    }
    const std::optional<u8> counter = PinChangeCounterOfLogin();
    if (!counter || *counter != m_pinChangeCounterAtLogin) {
        m_cachedCredentials.Clear();
        m_credentialsRefused = true;
        throw ckeQenPinHasChanged{};
    }
}

// Hosts answer this error with a new login, which is what a time-out calls for too.
void ValcoraToken::RequireLoginNotTimedOut() const {
    if (HasLoginTimedOut()) {
        throw ckeQenPinHasChanged{};
    }
}

// A PIN that expires during a login stays good for it.
void ValcoraToken::RequirePinNotExpired() {
    if (m_loginState == LoginState::User && m_pinExpiredAtLogin) {
        m_pinExpiredAtLogin = IsPinExpired();
        if (m_pinExpiredAtLogin) {
            throw ckePinExpired{};
        }
    }
}

bool ValcoraToken::HasLoginTimedOut() const {
    return m_loginState == LoginState::User && m_pinCacheTimeoutArmed &&
           IsMinutesElapsed(m_loginTime, m_pinCacheTimeoutMinutes);
}

bool ValcoraToken::CardKeepsOfficerVerified() const {
    return m_soByChallengeResponse && m_loginState == LoginState::Officer;
}

bool ValcoraToken::IsPinExpired() {
    return auth_mode::UsesPin(m_authMode) && (IsPinChangeRequired(Card()) || IsPinTooOld(Card()));
}

void ValcoraToken::ClearMustChange() {
    if (WithdrawMustChange(Card())) {
        m_pinExpiredAtLogin = false;
    }
}

void ValcoraToken::CardLogout(LoginState previousState) {
    if (!IgnoringAllErrors([&] { CheckTokenPresent(); })) {
        return;
    }
    // What the clears leave verified, or a logout that never reached them, would outlast the login.
    UndoingOnFailure(
        [&] {
            // The transport key too, which older software may have left verified.
            WithOperation(Verify::No, Clear::No, [&] {
                ClearOrResetCard({.officer = m_soByChallengeResponse && previousState == LoginState::Officer,
                                  .transport = true});
            });
        },
        [&] {
            const PlainHold tokenLock{*this};
            BeginCardTransaction();
            ResetCardInTransaction();
            EndTokenTransactionNoClear();
        });
}

}  // namespace valcora
