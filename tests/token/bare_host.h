// A slot without the rest of a host, for tests that look inside the token or give it no card.
#pragma once

#include "sim/host/reader_slot.h"
#include "sim/host/session.h"
#include "tests/support/locks.h"
#include "token/valcora_token.h"

namespace valcora::test {

class BareHost final : public IHostSlot {
public:
    static constexpr u32 kSlotValue = 7;
    static constexpr CK_FLAGS kReadOnly = CKF_SERIAL_SESSION;
    static constexpr CK_FLAGS kReadWrite = CKF_SERIAL_SESSION | CKF_RW_SESSION;

    BareHost() {
        cardCache = &cache;
        SetHostHandleRegistry(&registry);
        ownCollection.RegisterWith(registry);
        ownCollection.AddUnlocked(m_anchor);
    }
    ~BareHost() override { SetHostHandleRegistry(nullptr); }

    u32 GetSlotValue() override { return kSlotValue; }
    bool IsCardPresent() override { return cardPresent; }

    // The first argument of Logout and CloseSession.
    CHandleObject* Held() {
        ownCollection.BeginShared();
        return m_anchor;
    }

    static sim::HostSession& Open(IToken& token, CK_FLAGS flags) {
        auto session = std::make_unique<sim::HostSession>();
        token.OpenSession(session.get(), flags);
        return *session.release();
    }

    HostHandleRegistry registry;
    CHandleCollection ownCollection;
    sim::CardCache cache;
    bool cardPresent = true;

private:
    CHandleObject* m_anchor = new CHandleObject;
};

// A token that can be put into any state without a card's consent.
class OpenToken : public ValcoraToken {
public:
    using ValcoraToken::ValcoraToken;

    void PretendReady() { m_tokenState = TokenState::Ready; }
    void PretendLogin(LoginState state) {
        const LoginHold hold{*this};
        EnterLoginState(state);
    }
};

inline bool HoldsNoLock(IToken& token) {
    return IsFree(token) && IsFree(token.Sessions()) && IsFree(token.Objects());
}

}  // namespace valcora::test
