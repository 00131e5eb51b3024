// Taking the token, with all its objects, off the card.
#include "token/admin/card_wipe.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// The ticket key goes too: left behind, it would yield to nobody once the officer's key has gone, and the
// next initialisation could not make its own.
void DeleteCredentials(ValcoraCardAPI& card) {
    static_cast<void>(DeleteTokenKeys(card, IssuedOfficer::Delete));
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
    WithOperation(Verify::Yes, Clear::Yes,
                  [&] { UndoingOnFailure([&] { WipeCardApplication(); }, releaseOfficer); });
}

void ValcoraToken::WipeCardApplication() {
    CheckCardRecognized();
    m_tokenState = TokenState::NotReady;
    SetTokenInfo(FreshTokenInfo(ReadCardSerial(Card())));
    AdvancePinChangeCounter();
    PresentTransportKey();
    // The PIN-change counter as just advanced. Without these copies the next token would start its counters
    // again, so nothing is deleted when they fail.
    SaveCounters(Card(), m_authMode,
                 {ReadObjectChangeCounter(CounterSource::Card), m_pinChangeCounterAtLogin});
    InvalidateSharedCopies();

    DeleteFolderIfPresent(Card(), card_folder::kApplication);
    DeleteFolderIfPresent(Card(), card_folder::kCardModule);
    DeleteCredentials(Card());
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
