#include "token/auth/login_attempt.h"

#include "cardapi/credential_commands.h"
#include "cardapi/pin_policy.h"
#include "core/settings.h"
#include "core/time_rules.h"
#include "token/auth/bio_bridge.h"
#include "token/auth/credential_lengths.h"
#include "token/auth/pin_dialog.h"
#include "token/policy/card_settings.h"

namespace valcora {
namespace {

ValcoraToken& Ready(ValcoraToken& token) {
    token.CheckTokenPresent();
    return token;
}

LoginState StateOf(CK_USER_TYPE userType) {
    if (userType != CKU_SO && userType != CKU_USER) {
        throw ckeArgumentsBad{};
    }
    return static_cast<LoginState>(userType);
}

}  // namespace

LoginAttempt::LoginAttempt(ValcoraToken& token, CK_USER_TYPE userType, LoginKind kind)
    : m_token(Ready(token)), m_hold(token), m_who(StateOf(userType)) {
    const LoginState current = token.GetLoginState();
    if (current == m_who && kind == LoginKind::First) {
        throw ckeUserAlreadyLoggedIn{};
    }
    if (current != m_who && current != LoginState::Nobody) {
        throw ckeUserAnotherAlreadyLoggedIn{};
    }
    if (IsOfficer() && token.Sessions().FindIf(ValcoraToken::IsReadOnlySession) != nullptr) {
        throw ckeSessionReadOnlyExists{};
    }
}

void LoginAttempt::RequireInitialisedUser() const {
    if (!IsOfficer() && !m_token.HasTokenFlag(CKF_USER_PIN_INITIALIZED)) {
        throw ckeUserPinNotInitialized{};
    }
}

void LoginAttempt::RequireInitialisedUserOnCard() {
    if (!IsOfficer() && !m_token.HasTokenFlag(CKF_USER_PIN_INITIALIZED)) {
        m_token.WithOperation(Verify::Yes, Clear::Yes, [&] {
            TokenInfoRecord stored{};
            if (IgnoringCardErrors([&] { m_token.ReadTokenInfo(&stored); })) {
                m_token.SetTokenFlags(stored.flags);
            }
        });
    }
    RequireInitialisedUser();
}

void LoginAttempt::Run(const Step& steps) {
    const auto logIn = [&] {
        steps();
        // A repeated login counts as a new one too: a logout that took the officer off the card before it
        // was verified again must not take it for the login that it has ended.
        m_token.EnterLoginState(m_who);
    };
    UndoingOnFailure(logIn, [&] { Abandon(); });
}

void LoginAttempt::Abandon() {
    // A login that fails before it takes up the officer's challenge still has to end the challenge's
    // transaction, which keeps every other program off the card.
    m_token.EndPendingChallenge();
    // The failure came between two transactions, or the clearing inside one failed too.
    if (m_cardMayBeVerified) {
        IgnoringAllErrors([&] { m_token.WithOperation(Verify::No, Clear::No, [&] { ClearCard(); }); });
    }
    if (m_failureEndsLogin) {
        m_token.ForgetLogin();
    }
}

void LoginAttempt::InTransaction(const Step& work) {
    m_token.BeginTokenTransaction(true, true);
    FinishTransaction(work);
}

void LoginAttempt::InChallengeTransaction(const Step& work) {
    if (m_token.TakePendingChallenge()) {
        FinishTransaction(work);
    } else {
        InTransaction(work);
    }
}

// Clears before it ends, so that no other process gets a turn at the verified card.
void LoginAttempt::FinishTransaction(const Step& work) {
    ClosingWith([&] { UndoingOnFailure(work, [&] { ClearCard(); }); },
                [&] { m_token.EndTokenTransaction(true); });
}

void LoginAttempt::ClearCard() {
    if (m_cardMayBeVerified) {
        const bool user = UserType() == CKU_USER;
        m_token.ClearOrResetCard({.user = user, .officer = !user});
        m_cardMayBeVerified = false;
    }
}

void LoginAttempt::Establish(const Step& present) {
    m_cardMayBeVerified = true;
    m_failureEndsLogin = true;
    m_token.m_soByChallengeResponse = false;
    m_token.m_credentialsRefused = false;
    present();
    // The login's own credentials have just been taken by the card in the reader.
    m_token.m_transaction.CardConfirmed();

    StartTimeOut();
    m_token.NoteFolderOfLogin();
    if (!IsOfficer()) {
        m_token.RecoverPrivateFolder();
        m_token.WithHostCardLock([&] { m_token.RecoverSorvekFolder(); });
    }
    m_token.m_pinExpiredAtLogin = m_token.IsPinExpired();
    // An answer to a challenge cannot be presented again.
    if (!m_token.m_soByChallengeResponse) {
        ClearCard();
    }
}

void LoginAttempt::StartTimeOut() {
    m_token.m_pinCacheTimeoutMinutes = IsOfficer() ? 0 : ReadPinCacheTimeout(m_token.Card());
    m_token.m_pinCacheTimeoutArmed = m_token.m_pinCacheTimeoutMinutes != 0;
    m_token.m_loginTime = NowTime();
}

ShortFID LoginAttempt::PinKey() const {
    return ShortFID{IsOfficer() ? card_key::kOfficer : card_key::kUserPin};
}

void LoginAttempt::PresentPin(ByteView pin) {
    // A dialog's record or another login's export may carry any length; the card would only spend a try. An
    // officer whom VERIFY proves has a PIN, not a key, and so a PIN's length.
    if (IsOfficer()) {
        RequireStorablePin(pin);
    } else {
        RequirePossiblePin(CKU_USER, m_token.AuthMode(), pin);
    }
    m_token.Card().VerifyPIN(PinKey(), pin.data(), LengthOf(pin));
    m_token.m_cachedCredentials.KeepPin(pin);
}

void LoginAttempt::PresentPinTicket(ByteView ticket) {
    m_token.Card().AuthenticateWithTicket(PinKey(), ticket.data(), static_cast<i32>(ticket.size()), nullptr,
                                          0, false);
    m_token.m_cachedCredentials.KeepPinTicket(ticket);
    FetchCardTicket();
}

void LoginAttempt::PresentResponse(const ExchangeRecord& record) {
    const ByteView response = BasicByteReader<ckeFunctionFailed>{record.response}.Take(record.responseLength);
    m_token.Card().ExternalAuthenticate(response.data(), LengthOf(response));
    m_token.m_cachedCredentials.Clear();
    m_token.m_soByChallengeResponse = true;
}

void LoginAttempt::HoldingCard(const Step& steps) {
    // An end that fails after the login was made ends it, as in any of its transactions.
    UndoingOnFailure([&] { m_token.HoldingCard(steps); },
                     [&] {
                         if (m_failureEndsLogin) {
                             m_token.ForgetLogin();
                         }
                     });
}

void LoginAttempt::MatchFinger(ExchangeRecord& request) {
    // The token's own transaction may fail after the library's match.
    m_cardMayBeVerified = true;
    m_token.LendCardToBiometricLibrary([&] { qenCardVerify(request); });
    const CredentialAnswer verdict{TirelResult::Ok, request.statusWord};
    m_cardMayBeVerified = !verdict.IsRefusal();
    verdict.RequireAccepted();
    m_failureEndsLogin = true;
    m_token.m_cachedCredentials.KeepBioTicket(
        m_token.DecryptTicket(request.bioTicket, request.bioTicketLength));
}

void LoginAttempt::PresentBioTicket(ByteView ticket) {
    m_cardMayBeVerified = true;
    m_token.Card().AuthenticateWithTicket(ShortFID{card_key::kFingers}, ticket.data(),
                                          static_cast<i32>(ticket.size()), nullptr, 0, false);
    m_failureEndsLogin = true;
    m_token.m_cachedCredentials.KeepBioTicket(ticket);
}

void LoginAttempt::FetchCardTicket() {
    SecureArray<ICardAPI::kTicketSize> ticket;
    u32 length = 0;
    m_token.Card().SetUpTicketKey(ticket.data(), &length);
    m_token.m_cachedCredentials.KeepCardTicket(ByteView{ticket}.first(length));
}

void LoginAttempt::ShareBioTicket() {
    if (IsCachedBioTicketEnabled()) {
        const ByteView ticket = m_token.m_cachedCredentials.BioTicket().View();
        m_token.WithHostCardLock([&] {
            m_token.HostCardCache().PutBioTicketLength(LowByte(LengthOf(ticket)));
            m_token.HostCardCache().PutBioTicket(ticket.data());
        });
    }
}

void LoginAttempt::SharePinTicket() {
    if (IsCachedBioTicketEnabled()) {
        const ByteView ticket = m_token.m_cachedCredentials.PinTicket().View();
        m_token.WithHostCardLock([&] {
            m_token.HostCardCache().PutPinTicketLength(LowByte(LengthOf(ticket)));
            m_token.HostCardCache().PutPinTicket(ticket.data());
        });
    }
}

ByteView PinToPresent(const u8* pin, u32 pinLength, const ExchangeRecord& record) {
    if (pin != nullptr) {
        return {pin, pinLength};
    }
    if (record.pinLength == 0) {
        throw ckeFunctionFailed{};
    }
    return DialogPin(record.pin, record.pinLength);
}

void ChangePinIfAsked(IFileSystem& token, const u8* pin, u32 pinLength, const ExchangeRecord& record) {
    if (record.status != DialogStatus::ChangePin) {
        return;
    }
    const bool changed = IgnoringAllErrors([&] {
        // After a login without a PIN, the dialog asks for the old one as well.
        const ByteView oldPin =
            pin != nullptr ? ByteView{pin, pinLength} : DialogPin(record.pin, record.pinLength);
        token.SetPIN(oldPin.empty() ? nullptr : oldPin.data(), LengthOf(oldPin), nullptr, 0);
    });
    if (!changed) {
        PinUiSetPinError();
    }
}

}  // namespace valcora
