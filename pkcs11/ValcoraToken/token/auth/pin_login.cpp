// The logins with a PIN or the officer's key, for which the token runs the officer's dialog itself.
#include <algorithm>

#include "token/auth/credential_lengths.h"
#include "token/auth/login_attempt.h"
#include "token/auth/officer_key.h"
#include "token/auth/pin_dialog.h"

namespace valcora {
namespace {

void AnswerWithKey(ExchangeRecord& record, ByteView key, const OfficerChallenge& challenge) {
    const OfficerChallenge response = AnswerOfficerChallenge(key, challenge);
    std::ranges::copy(response, record.response);
    record.responseLength = LengthOf(response);
}

void PresentAsChosen(LoginAttempt& attempt, const u8* pin, u32 pinLength, const ExchangeRecord& record) {
    switch (record.method) {
        case VerificationMethod::Pin:
        case VerificationMethod::PinAndFinger:
            return attempt.PresentPin(PinToPresent(pin, pinLength, record));
        case VerificationMethod::ChallengeResponse:
            return attempt.PresentResponse(record);
        default:
            throw ckeFunctionFailed{};
    }
}

}  // namespace

void ValcoraToken::Login(CK_USER_TYPE userType, const u8* pin, u32 pinLength) {
    LogInWithPin(LoginKind::First, userType, pin, pinLength);
}

void ValcoraToken::Relogin(CK_USER_TYPE userType, const u8* pin, u32 pinLength) {
    LogInWithPin(LoginKind::Repeated, userType, pin, pinLength);
}

void ValcoraToken::LogInWithPin(LoginKind kind, CK_USER_TYPE userType, const u8* pin, u32 pinLength) {
    ExchangeRecord record;
    record.method = VerificationMethod::Pin;
    LoginAttempt attempt{*this, userType, kind};
    attempt.RequireInitialisedUser();
    if (pin != nullptr) {
        RequirePossiblePin(userType, AuthMode(), {pin, pinLength});
    }

    const bool byDialog = attempt.IsOfficer() && pin == nullptr;
    const auto establish = [&] {
        attempt.Establish([&] { PresentAsChosen(attempt, pin, pinLength, record); });
    };
    attempt.Run([&] {
        // The transaction lasts from the challenge to its answer, however long the dialog takes.
        bool challenged = false;
        if (!byDialog || kind == LoginKind::First) {
            attempt.InTransaction([&] {
                challenged = Card().IsSOChallengeResponse() && attempt.IsOfficer();
                if (challenged) {
                    ChallengeOfficer(record, pin, pinLength);
                    establish();
                }
            });
        }
        if (!challenged) {
            if (byDialog) {
                RunOfficerDialog(record);
            }
            attempt.InTransaction(establish);
        }
    });
    // Still under the hold: after a logout, the officer's PIN would be tried as the user's.
    ChangePinIfAsked(*this, pin, pinLength, record);
}

void ValcoraToken::ChallengeOfficer(ExchangeRecord& record, const u8* key, u32 keyLength) {
    // A length that could be a PIN's is no key's: the answer would be zeros, and cost a try.
    if (key != nullptr && ExpandOfficerKey({key, keyLength}).size() != kOfficerKeySize) {
        throw ckePinLenRange{};
    }
    OfficerChallenge challenge{};
    AskOfficerChallenge(challenge);
    record.method = VerificationMethod::ChallengeResponse;
    if (key != nullptr) {
        AnswerWithKey(record, {key, keyLength}, challenge);
    } else {
        std::ranges::copy(challenge, record.challenge);
        record.challengeLength = LengthOf(challenge);
        RunOfficerDialog(record);
    }
}

void ValcoraToken::RunOfficerDialog(ExchangeRecord& record) {
    DescribeToken(record);
    record.officerDialog = 1;
    record.slotValue = HostSlot().GetSlotValue();
    std::ranges::copy(m_cardAppValue, record.cardAppValue);
    record.cardAppValueLength = LengthOf(m_cardAppValue);
    PinUiLogin(record);
    if (record.status != DialogStatus::ChangePin) {
        RequireDialogSuccess(record.status);
    }
}

}  // namespace valcora
