// Taking the token, with all its objects, off the card.
#include "token/admin/card_wipe.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// A record that is missing is an unfinished token's; one that the card does not give is reported.
bool IsFinished(ValcoraToken& token) {
    bool finished = false;
    token.Card().IgnoringMissingFile([&] { finished = token.IsTokenInitialized(); });
    return finished;
}

// The ticket key goes too: left behind, it would yield to nobody once the officer's key has gone, and the
// next initialisation could not make its own. False when a key stayed, and with it the officer's.
bool DeleteCredentials(ValcoraCardAPI& card) {
    return DeleteTokenKeys(card, IssuedOfficer::Delete);
}

}  // namespace

void ValcoraToken::RemoveCardApplication() {
    RequireCard();
    const LoginHold hold{*this};
    // A token that is not ready cannot log out of the card, where this officer would stay verified.
    const auto releaseOfficer = [&] {
        if (!IsTokenReady() && CardKeepsOfficerVerified()) {
            EndLoginInTransaction();
        }
    };
    UndoingOnFailure(
        [&] {
            WithOperation(Verify::Yes, Clear::Yes,
                          [&] { UndoingOnFailure([&] { WipeCardApplication(); }, releaseOfficer); });
        },
        [&] { ClearOfficerAfterFailedCall(); });
}

void ValcoraToken::WipeCardApplication() {
    CheckCardRecognized();
    // A token that is ready was read as finished when it connected.
    const bool finished = IsTokenReady() || IsFinished(*this);
    m_tokenState = TokenState::NotReady;
    SetTokenInfo(FreshTokenInfo(ReadCardSerial(Card())));
    // Without these copies the next token would start its counters again, so nothing is deleted when they
    // fail.
    CardCounters counters{};
    if (finished) {
        AdvancePinChangeCounter();
        PresentTransportKey();
        // The PIN-change counter as just advanced.
        counters = {ReadObjectChangeCounter(CounterSource::Card), m_pinChangeCounterAtLogin};
    } else {
        // An initialisation that was cut off may not have made its counter folder yet. The counters go on
        // from those that it carried over.
        PresentTransportKey();
        counters = CountersOfPreviousToken(false);
    }
    const bool saved = SaveCounters(Card(), m_authMode, counters);
    InvalidateSharedCopies();

    DeleteFolderIfPresent(Card(), card_folder::kApplication);
    DeleteFolderIfPresent(Card(), card_folder::kCardModule);
    // An officer's key that stays would stay verified too, where a host verified it for the erase. The
    // login's own clear follows below.
    if (!DeleteCredentials(Card()) && m_loginState != LoginState::Officer) {
        ClearOrResetCard({.officer = true});
    }
    if (!saved) {
        SaveCountersAfterWipe(Card(), m_authMode, counters);
    }
    EndLoginInTransaction();
}

// A key may have stayed, such as an issuer's fingerprint key, and the bracket clears only for a login.
void ValcoraToken::EndLoginInTransaction() {
    if (const LoginState state = m_loginState; state != LoginState::Nobody) {
        ClearOrResetCard({.user = state == LoginState::User, .officer = state == LoginState::Officer});
    }
    ForgetLogin();
}

}  // namespace valcora
