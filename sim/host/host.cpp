// The card in the reader, the operation bracket and the sessions.
#include "sim/host/host.h"

#include "sim/host/session.h"

namespace valcora::sim {

Host::Host(Library& library, const std::string& readerName, const HostOptions& options)
    : m_options(options), m_slot(readerName, options.slotId), m_token(library.NewToken(m_slot, readerName)) {
    m_anchors.RegisterWith(library.Registry());
    m_anchor = m_anchors.Find(KeyOfHandle(m_anchors.AddUnlocked(new CHandleObject)));
    if (options.connectAtOnce) {
        Connect();
    }
}

bool Host::Connect() {
    return CurrentToken().IsTokenReady();
}

bool Host::Reconnect() {
    const std::lock_guard lock{m_connectMutex};
    m_slot.IsCardPresent();
    Introduce();
    return m_token->IsTokenReady();
}

IToken& Host::CurrentToken() {
    const std::lock_guard lock{m_connectMutex};
    if (m_slot.IsCardPresent() && m_slot.Cache().GetCardId() != m_slot.version) {
        Introduce();
    }
    return *m_token;
}

void Host::Introduce() {
    m_token->Invalidate(m_slot.Cache().GetCardId());
    m_token->Connect(m_options.cachedChangeCounter);
}

CK_TOKEN_INFO Host::TokenInfo() {
    CK_TOKEN_INFO info{};
    CurrentToken().GetTokenInfo(&info);
    return info;
}

std::vector<CK_MECHANISM_TYPE> Host::Mechanisms() {
    IToken& token = CurrentToken();
    u32 count = 0;
    AcceptingOk([&] { token.GetMechanismList(nullptr, &count); });
    std::vector<CK_MECHANISM_TYPE> mechanisms(count);
    AcceptingOk([&] { token.GetMechanismList(mechanisms.data(), &count); });
    mechanisms.resize(count);
    return mechanisms;
}

Bytes Host::GenerateRandom(u32 length) {
    Bytes random(length);
    InBracket([&](ICardAPI&) { m_token->GenerateRandom(length, random.data()); });
    return random;
}

void Host::InBracket(const std::function<void(ICardAPI&)>& work) {
    CurrentToken().CheckTokenPresent();
    Bracket(nullptr, [&] { work(*m_token->GetCardAPI()); });
}

void Host::Bracket(Object* busy, const std::function<void()>& work) {
    m_token->BeginOperation(busy, true, true);
    try {
        AcceptingOk(work);
    } catch (...) {
        try {
            m_token->EndOperation(busy, true);
        } catch (const ckExcept&) {
            // The bracket is closed all the same, and the first error says more.
        }
        throw;
    }
    m_token->EndOperation(busy, true);
}

SessionHandle Host::OpenSession(CK_FLAGS flags) {
    auto session = std::make_unique<HostSession>();
    IToken& token = CurrentToken();
    // Keeps away whatever deletes all sessions, until the handle has been read.
    const std::lock_guard lock{m_connectMutex};
    token.OpenSession(session.get(), flags);
    return session.release()->handle;
}

CK_SESSION_INFO Host::SessionInfo(SessionHandle session) {
    // A login changes the states under the plain hold, so a shared one would not do.
    CHandleCollection& sessions = CurrentToken().Sessions();
    const PlainHold hold{sessions};
    const auto* found = dynamic_cast<const HostSession*>(sessions.Find(KeyOfHandle(session)));
    if (found == nullptr) {
        throw ckeSessionClosed{};
    }
    return found->info;
}

CHandleObject* Host::HoldForToken() {
    m_anchors.BeginShared();
    return m_anchor;
}

void Host::CloseSession(SessionHandle session) {
    IToken& token = CurrentToken();
    token.CloseSession(HoldForToken(), session);
}

void Host::CloseAllSessions() {
    IToken& token = CurrentToken();
    const std::lock_guard lock{m_connectMutex};
    const ExclusiveHold sessions{token.Sessions()};
    const ExclusiveHold objects{token.Objects()};
    const PlainHold tokenLock{token};
    token.CardLogout(token.CloseAllSessions());
}

}  // namespace valcora::sim
