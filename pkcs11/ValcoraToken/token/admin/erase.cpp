// Taking the token, with all its objects, off the card.
#include "token/admin/card_wipe.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

void DeleteCredentials(ICardAPI& card) {
    using namespace card_key;
    DeleteFromMasterFile(card, {kUserPin});
    DeleteUnlessIssued(card, kFingers);
    DeleteFromMasterFile(card, {kOfficer, kImportRsa, kImportDes, kFirstPinObject, kSecondPinObject});
}

}  // namespace

void ValcoraToken::RemoveCardApplication() {
    RequireCard();
    const LoginHold hold{*this};
    WithOperation(Verify::Yes, Clear::Yes, [&] { WipeCardApplication(); });
}

void ValcoraToken::WipeCardApplication() {
    CheckCardRecognized();
    m_tokenState = TokenState::NotReady;
    SetTokenInfo(FreshTokenInfo(ReadCardSerial(Card())));
    AdvancePinChangeCounter();
    PresentTransparentPinUnlessVerified();
    IgnoringCardErrors(
        [&] { SaveObjectChangeCounter(Card(), m_authMode, ReadObjectChangeCounter(CounterSource::Card)); });
    InvalidateSharedCopies();

    DeleteFolderIfPresent(Card(), card_folder::kApplication);
    DeleteFolderIfPresent(Card(), card_folder::kCardModule);
    DeleteCredentials(Card());

    // A key may have stayed, such as an issuer's fingerprint key, and the bracket clears nothing for nobody.
    if (const LoginState state = m_loginState; state != LoginState::Nobody) {
        IgnoringCardErrors([&] { Card().ClearUserSecurityStatus(static_cast<CK_USER_TYPE>(state)); });
    }
    ForgetLogin();
}

}  // namespace valcora
