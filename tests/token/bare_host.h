// The least that a token needs of a host, for tests that look inside the token.
#pragma once

#include <algorithm>
#include <future>

#include "token/valcora_token.h"

namespace valcora::test {

class BareCardCache final : public IHostCardCache {
public:
    BareCardCache() { Init(); }

    void LockCard() override { MutexGuardAcquire(); }
    void UnlockCard() override { MutexGuardRelease(); }
    void PutBioTicketLength(u8 length) override { bioTicketLength = length; }
    void PutBioTicket(const u8* /*ticket*/) override {}
    u8 GetBioTicketLength() override { return bioTicketLength; }
    const u8* GetBioTicket() override { return nullptr; }
    void PutPinTicketLength(u8 length) override { pinTicketLength = length; }
    void PutPinTicket(const u8* /*ticket*/) override {}
    u32 GetCardId() override { return cardId; }
    u32 GetChangeNumber() override { return 0; }
    void SetChangeNumber(u32 /*number*/) override {}

    u32 cardId = 0;
    u8 bioTicketLength = 0;
    u8 pinTicketLength = 0;
};

class BareSession final : public ISession {
public:
    ~BareSession() override {
        objects.RemoveIf([](CHandleObject*) { return true; });
    }

    bool IsReadWrite() const override { return (info.flags & CKF_RW_SESSION) != 0; }
    bool IsReadOnly() const override { return !IsReadWrite(); }
    void AttachToToken(IToken* owner) override { token = owner; }
    void SetState(CK_STATE state) override { info.state = state; }
    void SetSessionInfo(const CK_SESSION_INFO* given) override { info = *given; }

    IToken* token = nullptr;
    CK_SESSION_INFO info{};
};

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

    static BareSession& Open(IToken& token, CK_FLAGS flags) {
        auto session = std::make_unique<BareSession>();
        token.OpenSession(session.get(), flags);
        return *session.release();
    }

    HostHandleRegistry registry;
    CHandleCollection ownCollection;
    BareCardCache cache;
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

// Asks from another thread, since the mutex is recursive.
inline bool IsFree(CLockable& lockable) {
    const auto tryLock = [&] {
        return IgnoringCardErrors([&] {
            OSServices::MutexLock(lockable.m_hMutex, 0);
            OSServices::MutexRelease(lockable.m_hMutex);
        });
    };
    return std::async(std::launch::async, tryLock).get() && lockable.UseCount() == 0;
}

inline bool HoldsNoLock(IToken& token) {
    return IsFree(token) && IsFree(token.Sessions()) && IsFree(token.Objects());
}

}  // namespace valcora::test
