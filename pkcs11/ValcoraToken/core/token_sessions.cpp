/*
 * Keeps sessions, objects and the login state in step. A new session takes its state from the
 * current login, and a change of login moves the open sessions to the matching state. Closing the
 * last session or logging out forgets the login in memory and also logs out of the card. Removing
 * sessions needs the session collection, the object collection and the token lock, taken in that
 * order.
 */
#include "core/arguments.h"
#include "core/token_base.h"

namespace valcora {
namespace {

// Turns a walk's entry into its real class; a null or foreign entry throws instead of being
// skipped.
template <class HostClass>
HostClass& As(CHandleObject* entry) {
    auto* object = dynamic_cast<HostClass*>(entry);
    if (object == nullptr) {
        throw ckeGeneralError{};
    }
    return *object;
}

SessionStates SessionStatesFor(LoginState state) {
    switch (state) {
        case LoginState::Officer:
            // PKCS #11 has no read-only state for an officer, and StateOfNewSession refuses such a
            // session before this value is used.
            return {CKS_RO_USER_FUNCTIONS, CKS_RW_SO_FUNCTIONS};
        case LoginState::User:
            return {CKS_RO_USER_FUNCTIONS, CKS_RW_USER_FUNCTIONS};
        default:
            return {CKS_RO_PUBLIC_SESSION, CKS_RW_PUBLIC_SESSION};
    }
}

CK_STATE StateOfNewSession(LoginState login, CK_FLAGS flags) {
    if ((flags & CKF_SERIAL_SESSION) == 0) {
        throw ckeSessionParallelNotSupported{};
    }
    if ((flags & CKF_RW_SESSION) != 0) {
        // For a user, the serial flag alone gives CKS_RO_USER_FUNCTIONS, and CKF_RW_SESSION added
        // to it gives CKS_RW_USER_FUNCTIONS.
        return SessionStatesFor(login).readWrite;
    }
    if (login == LoginState::Officer) {
        throw ckeSessionReadWriteSOExists{};
    }
    return SessionStatesFor(login).readOnly;
}

void RemoveSession(CHandleCollection& sessions, u32 handle) {
    try {
        sessions.Remove(handle);
    } catch (const ckeObjectHandleInvalid&) {
        throw ckeSessionClosed{};
    }
}

bool StandsFor(IPKCSObject& object, ObjectKind kind, const IObjectId& id) {
    if (!object.onToken || object.GetKind() != kind) {
        return false;
    }
    const IObjectId* ownId = object.GetObjectId();
    return ownId != nullptr && ownId->IsEqual(id);
}

}  // namespace

void ITokenBaseImp::OpenSession(ISession* session, CK_FLAGS flags) {
    CheckTokenPresent();
    RequireNonNull(session);
    // Held until the session is added: a login between reading the state and adding would miss
    // this session in its walk and leave it with the old state.
    const ExclusiveHold sessions{m_sessions};
    const PlainHold tokenLock{*this};
    const CK_STATE state = StateOfNewSession(m_loginState, flags);
    session->AttachToToken(this);
    const CK_SESSION_INFO info{m_hostSlot->GetSlotValue(), state, flags, 0};
    session->SetSessionInfo(&info);
    m_sessions.AddUnlocked(session);
}

void ITokenBaseImp::CloseSession(CHandleObject* heldObject, u32 sessionHandle) {
    RequireNonNull(heldObject);
    ReleaseHostLock(heldObject);

    WholeTokenHold hold{*this};
    RemoveSession(m_sessions, sessionHandle);
    if (!m_sessions.empty()) {
        return;
    }
    // Saved first, because CloseAllSessions resets the login state and CardLogout needs to know
    // who was logged in.
    const LoginState previousState = m_loginState;
    if (previousState != LoginState::Nobody) {
        CloseAllSessions();
    }
    // The token lock stays: a login in between would make the token forget an officer whom the card has kept.
    hold.objects.Unlock();
    hold.sessions.Unlock();
    CardLogout(previousState);
}

LoginState ITokenBaseImp::CloseAllSessions() {
    const LoginState previousState = m_loginState;
    m_sessions.DeleteAll();
    m_objects.DeleteAll();
    ForgetLogin();
    return previousState;
}

void ITokenBaseImp::Logout(CHandleObject* heldObject) {
    RequireNonNull(heldObject);
    // Read before the state, so that a login falling between the two makes the counts differ
    // below.
    const u32 loginsBefore = m_logins;
    const LoginState loggedOut = m_loginState;
    IgnoringAllErrors([&] { CardLogout(loggedOut); });
    ReleaseHostLock(heldObject);
    CheckTokenPresent();

    const WholeTokenHold hold{*this};
    // Another thread may have answered a challenge since, and nothing else would take that off the card. An
    // officer who was logged in already, and is still the one, has been logged out above.
    const bool sameLogin = loggedOut == LoginState::Officer && m_logins == loginsBefore;
    if (m_loginState == LoginState::Officer && !sameLogin) {
        IgnoringAllErrors([&] { CardLogout(LoginState::Officer); });
    }
    // Wiped here as well as in ForgetLogin, since the walks below throw on an entry of the wrong
    // class and would skip that.
    ClearCachedCredentials();
    m_objects.RemoveIf(IsPrivateSessionObject);
    m_sessions.ForEach(DropPrivateSessionObjects);
    ForgetLogin();
}

void ITokenBaseImp::DestroySessionObjects() {
    const ExclusiveHold objects{m_objects};
    const PlainHold tokenLock{*this};
    m_objects.RemoveIf(IsSessionObject);
}

std::vector<u32> ITokenBaseImp::CollectTokenObjects(ObjectKind kind, const IObjectId* id) {
    CheckTokenPresent();
    RequireNonNull(id);
    const SharedHold objects{m_objects};
    std::vector<u32> handles;
    m_objects.ForEach([&](CHandleObject* entry) {
        auto* object = dynamic_cast<IPKCSObject*>(entry);
        // Entries of another class are passed over here, not refused. Handles are returned, not
        // pointers, so an object may be gone once the hold ends.
        if (object != nullptr && StandsFor(*object, kind, *id)) {
            handles.push_back(object->handle);
        }
    });
    return handles;
}

void ITokenBaseImp::EnterLoginState(LoginState state) {
    const SessionStates states = SessionStatesFor(state);
    // The sessions come first: if an entry has the wrong class, this throws and the login state
    // stays as it was.
    m_sessions.ForEach([&](CHandleObject* session) { SetSessionStateCallback(session, states); });
    if (state != LoginState::Nobody) {
        ++m_logins;
    }
    m_loginState = state;
}

void ITokenBaseImp::ForgetLogin() {
    // A challenge's transaction has the user verified, and only clears that while the login lasts.
    EndPendingChallenge();
    ClearCachedCredentials();
    EnterLoginState(LoginState::Nobody);
}

bool ITokenBaseImp::SetSessionStateCallback(CHandleObject* session, SessionStates states) {
    As<ISession>(session).SetState(IsReadOnlySession(session) ? states.readOnly : states.readWrite);
    return true;
}

bool ITokenBaseImp::IsReadOnlySession(CHandleObject* session) {
    return As<ISession>(session).IsReadOnly();
}

bool ITokenBaseImp::IsReadWriteSession(CHandleObject* session) {
    return As<ISession>(session).IsReadWrite();
}

bool ITokenBaseImp::DropPrivateSessionObjects(CHandleObject* session) {
    // These are the objects that a session keeps itself, apart from the token's own collection.
    As<ISession>(session).objects.RemoveIf(IsPrivateSessionObject);
    return true;
}

bool ITokenBaseImp::IsPrivateSessionObject(CHandleObject* object) {
    auto& pkcsObject = As<IPKCSObject>(object);
    return !pkcsObject.IsTokenObject() && pkcsObject.IsPrivate();
}

bool ITokenBaseImp::IsSessionObject(CHandleObject* object) {
    return !As<IPKCSObject>(object).onToken;
}

}  // namespace valcora
