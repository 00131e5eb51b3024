// The logins with what a dialog of the host's has collected, and with another login's exported credentials.
#include "core/arguments.h"
#include "core/settings.h"
#include "token/auth/credential_lengths.h"
#include "token/auth/credentials_text.h"
#include "token/auth/login_attempt.h"
#include "token/auth/pin_dialog.h"
#include "token/policy/card_settings.h"

namespace valcora {
namespace {

SecureBytes BioTicketOfHost(ValcoraToken& token) {
    return token.WithHostCardLock([&] {
        IHostCardCache& cache = token.HostCardCache();
        const u8 length = cache.GetBioTicketLength();
        const ByteView ticket = ViewOf(cache.GetBioTicket(), length);
        if (ticket.size() != ICardAPI::kTicketSize) {
            throw ckeFunctionFailed{};
        }
        return SecureCopy(ticket);
    });
}

void VerifyFinger(ValcoraToken& token, LoginAttempt& attempt, ExchangeRecord& request) {
    // The fingers are the user's, and prove nothing about the officer.
    if (attempt.IsOfficer()) {
        throw ckeFunctionFailed{};
    }
    const bool byHostTicket =
        request.method == VerificationMethod::Finger && request.cachedBioTicket && IsCachedBioTicketEnabled();
    if (!byHostTicket) {
        attempt.MatchFinger(request);
    }
    attempt.InTransaction([&] {
        if (byHostTicket) {
            attempt.PresentBioTicket(BioTicketOfHost(token));
        }
        WriteBioMatchParameter(token.Card(), token.AuthMode(), request.matchParameter);
        attempt.FetchCardTicket();
    });
}

// Everything but the finger, which has been verified by now.
void PresentRequest(ValcoraToken& token, LoginAttempt& attempt, VerificationMethod method, const u8* pin,
                    u32 pinLength, const ExchangeRecord& request) {
    if (method == VerificationMethod::Finger) {
        attempt.ShareBioTicket();
    } else if (method == VerificationMethod::ChallengeResponse && attempt.IsOfficer()) {
        attempt.PresentResponse(request);
    } else if (method != VerificationMethod::Pin && method != VerificationMethod::PinAndFinger) {
        throw ckeFunctionFailed{};
    } else if (pin == nullptr && request.pinTicketPresent != 0) {
        attempt.PresentPinTicket(token.DecryptTicket(request.pinTicket, request.pinTicketLength));
    } else {
        attempt.PresentPin(PinToPresent(pin, pinLength, request));
    }
    if (method == VerificationMethod::Pin && request.pinTicketPresent != 0) {
        attempt.SharePinTicket();
    }
}

void PresentImportedPin(LoginAttempt& attempt, const ImportedCredentials& credentials) {
    if (!credentials.pin.empty() && !credentials.pinTicket.empty()) {
        throw ckeFunctionFailed{};
    }
    if (!credentials.pin.empty()) {
        attempt.PresentPin(credentials.pin);
    }
    if (!credentials.pinTicket.empty()) {
        attempt.PresentPinTicket(credentials.pinTicket);
    }
}

void LogInWithRequest(ValcoraToken& token, LoginKind kind, CK_USER_TYPE userType, const u8* pin,
                      u32 pinLength, ExchangeRecord* request) {
    RequireNonNull(request);
    const VerificationMethod method = pin != nullptr ? VerificationMethod::Pin : request->method;
    bool counted = false;

    const auto logIn = [&] {
        LoginAttempt attempt{token, userType, kind};
        attempt.RequireInitialisedUserOnCard();
        if (pin != nullptr) {
            RequirePossiblePin(userType, token.AuthMode(), {pin, pinLength});
        }

        const auto establish = [&] {
            attempt.Establish([&] { PresentRequest(token, attempt, method, pin, pinLength, *request); });
        };
        const auto steps = [&] {
            attempt.Run([&] {
                if (AsksForFinger(method)) {
                    counted = kind == LoginKind::First;
                    VerifyFinger(token, attempt, *request);
                }
                if (method == VerificationMethod::ChallengeResponse) {
                    attempt.InChallengeTransaction(establish);
                } else {
                    attempt.InTransaction(establish);
                }
            });
        };
        // From the match to the clear that ends the steps, or that a failure ends them with, the finger is
        // verified on the card, and no other program may have it.
        if (AsksForFinger(method)) {
            attempt.HoldingCard(steps);
        } else {
            steps();
        }
        if (counted) {
            IncrementBioLoginCounter(true);
        }
        // Still under the hold: after a logout and another login, this PIN would be tried as the other's.
        ChangePinIfAsked(token, pin, pinLength, *request);
    };
    UndoingOnFailure(logIn, [&] {
        if (counted) {
            IncrementBioLoginCounter(false);
        }
        if (userType == CKU_USER && pin == nullptr) {
            PinUiLoginCleanup(*request);
        }
    });
}

}  // namespace

void ValcoraToken::LoginWithRequest(CK_USER_TYPE userType, const u8* pin, u32 pinLength,
                                    ExchangeRecord* request) {
    LogInWithRequest(*this, LoginKind::First, userType, pin, pinLength, request);
}

void ValcoraToken::ReloginWithRequest(CK_USER_TYPE userType, const u8* pin, u32 pinLength,
                                      ExchangeRecord* request) {
    LogInWithRequest(*this, LoginKind::Repeated, userType, pin, pinLength, request);
}

void ValcoraToken::LoginWithCachedCredentials(u32 method, u8* text, u32 length) {
    LoginAttempt attempt{*this, CKU_USER, LoginKind::First};
    RequireNonNull(text);
    const ImportedCredentials credentials = DecodeCredentialsText({text, length});
    attempt.RequireInitialisedUserOnCard();
    if (!credentials.bioTicket.empty() && credentials.bioTicket.size() != ICardAPI::kTicketSize) {
        throw ckeGeneralError{};
    }

    const auto present = [&] {
        PresentImportedPin(attempt, credentials);
        const VerificationMethod origin{method};
        if (origin == VerificationMethod::Finger || origin == VerificationMethod::PinOrFinger) {
            attempt.ShareBioTicket();
        }
    };
    const auto steps = [&] {
        attempt.Run([&] {
            if (!credentials.bioTicket.empty()) {
                attempt.InTransaction([&] {
                    attempt.PresentBioTicket(credentials.bioTicket);
                    attempt.FetchCardTicket();
                });
            }
            attempt.InTransaction([&] { attempt.Establish(present); });
        });
    };
    // The finger that the ticket verifies stays verified into the next transaction, until the login's
    // clear: no other program may have the card in between.
    if (!credentials.bioTicket.empty()) {
        attempt.HoldingCard(steps);
    } else {
        steps();
    }
}

}  // namespace valcora
