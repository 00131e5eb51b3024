// The body that all logins share:
//
//     LoginAttempt attempt{token, userType, LoginKind::First};
//     attempt.Run([&] {
//         attempt.InTransaction([&] { attempt.Establish([&] { attempt.PresentPin(pin); }); });
//     });
#pragma once

#include <functional>

#include "token/valcora_token.h"

namespace valcora {

enum class LoginKind {
    First,
    Repeated,  // The user type that is logged in already is accepted.
};

// Holds the sessions and the token lock while it lives.
class LoginAttempt {
public:
    using Step = std::function<void()>;

    // Refuses a login that the user type, the login state or the sessions rule out. Sends nothing.
    LoginAttempt(ValcoraToken& token, CK_USER_TYPE userType, LoginKind kind);

    [[nodiscard]] bool IsOfficer() const { return m_who == LoginState::Officer; }

    // ckeUserPinNotInitialized for a user who has no credential yet. The second form first asks the card,
    // where another process may have set one.
    void RequireInitialisedUser() const;
    void RequireInitialisedUserOnCard();

    // Runs the steps, the last of which is Establish, and then enters the login state. When they fail,
    // nothing that they presented stays verified. An earlier login outlasts only a failure that comes before
    // Establish and before a finger is accepted.
    void Run(const Step& steps);

    // Runs Run in one transaction of the platform's, which the steps' transactions nest in; an end of it that
    // fails ends the login.
    void HoldingCard(const Step& steps);

    // A transaction of Run's steps, with an earlier login verified.
    void InTransaction(const Step& work);
    // The same, but continues the transaction of a pending challenge, in which its key is still selected.
    void InChallengeTransaction(const Step& work);

    // In a transaction: has the credentials presented, and takes from the card what the login will need.
    void Establish(const Step& present);

    // For Establish. Each keeps what later transactions are to present.
    void PresentPin(ByteView pin);
    void PresentPinTicket(ByteView ticket);
    void PresentResponse(const ExchangeRecord& record);

    // Where the token holds the card (ValcoraToken::HoldingCard), until the clear that ends the login's
    // steps: the finger stays verified.
    void MatchFinger(ExchangeRecord& request);
    // In a transaction before that of Establish. The finger stays verified.
    void PresentBioTicket(ByteView ticket);
    // In a transaction, after a ticket was kept.
    void FetchCardTicket();

    // Give the kept tickets to the host for its next login, if the machine's settings allow that.
    void ShareBioTicket();
    void SharePinTicket();

private:
    [[nodiscard]] CK_USER_TYPE UserType() const { return static_cast<CK_USER_TYPE>(m_who); }
    [[nodiscard]] ShortFID PinKey() const;
    void FinishTransaction(const Step& work);
    void StartTimeOut();
    void ClearCard();
    void Abandon();

    ValcoraToken& m_token;
    ValcoraToken::LoginHold m_hold;
    LoginState m_who;
    // Set ahead of each presentation: a command whose answer is lost may have succeeded.
    bool m_cardMayBeVerified = false;
    bool m_failureEndsLogin = false;
};

constexpr bool AsksForFinger(VerificationMethod method) {
    return method == VerificationMethod::Finger || method == VerificationMethod::PinAndFinger;
}

// The caller's PIN or, when that is null, the dialog's: ckeFunctionFailed when there is none either.
ByteView PinToPresent(const u8* pin, u32 pinLength, const ExchangeRecord& record);

// After a login: runs the PIN change that its dialog asked for. A failure is shown by the
// PIN-prompt library and leaves the login as it is.
void ChangePinIfAsked(IFileSystem& token, const u8* pin, u32 pinLength, const ExchangeRecord& record);

}  // namespace valcora
