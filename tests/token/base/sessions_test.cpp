/*
 * Checks how the token base keeps sessions, login state and object handles in step, and which
 * locks it holds meanwhile. RecordingToken takes the card's place, so a test sets a login with
 * PretendLogin, closes a session or logs out, and then reads the words recorded for the card.
 * BareHost supplies the host's side: host.Held() hands a hold on the host's collection to Logout
 * or CloseSession, which must have ended it when they return or throw. The last test mixes these
 * calls on three threads.
 */
#include <functional>
#include <thread>

#include "tests/token/base/recording_token.h"

namespace valcora::test {
namespace {

constexpr CK_FLAGS kReadOnly = BareHost::kReadOnly;
constexpr CK_FLAGS kReadWrite = BareHost::kReadWrite;

class Sessions : public TokenBase {
protected:
    sim::HostSession& Open(CK_FLAGS flags) { return BareHost::Open(token, flags); }
    u32 Add(u8 id, ObjectClass zone, ObjectKind kind = object_kind::kCertificate) {
        return token.Objects().AddUnlocked(new BareObject{kind, id, zone});
    }
    std::vector<u32> ObjectHandles() {
        std::vector<u32> handles;
        token.Objects().ForEach([&](CHandleObject* object) { handles.push_back(object->handle); });
        return handles;
    }
};

TEST_F(Sessions, StartInTheStateOfTheLogin) {
    const sim::HostSession& first = Open(kReadOnly | 0x100);
    EXPECT_EQ(first.token, &token);
    EXPECT_EQ(first.handle, 1U);
    EXPECT_EQ(first.info.slotID, BareHost::kSlotValue);
    // The serial flag is 4, so 4 | 0x100 = 0x104: the extra bit comes back unchanged.
    EXPECT_EQ(first.info.flags, 0x104U);
    // States are the PKCS#11 numbers: 0 and 1 for a read-only session without and with a user, 2
    // and 3 for a read-write one, 4 for the officer.
    EXPECT_EQ(first.info.state, 0U);
    EXPECT_EQ(Open(kReadWrite).info.state, 2U);
    EXPECT_CK(Open(CKF_RW_SESSION), ckeSessionParallelNotSupported);

    token.PretendLogin(LoginState::User);
    // The session was opened before the login, so its state has to be updated in place.
    EXPECT_EQ(first.info.state, 1U);
    EXPECT_EQ(Open(kReadOnly).info.state, 1U);
    EXPECT_EQ(Open(kReadWrite).info.state, 3U);

    token.PretendLogin(LoginState::Officer);
    EXPECT_EQ(Open(kReadWrite).info.state, 4U);
    EXPECT_CK(Open(kReadOnly), ckeSessionReadWriteSOExists);
    // Seven were asked for; the two refused ones must leave no session behind.
    EXPECT_EQ(token.Sessions().size(), 5U);
    EXPECT_TRUE(HoldsNoLock(token));
}

TEST_F(Sessions, OnlyClosingTheLastOneLogsOut) {
    const u32 first = Open(kReadWrite).handle;
    const u32 second = Open(kReadWrite).handle;
    Add(1, ObjectClass::Public);
    token.PretendLogin(LoginState::User);

    token.CloseSession(host.Held(), first);
    // A handle that was closed is told apart from one never given out, which is made below by
    // setting bit 16 and ends in ckeGeneralError.
    EXPECT_CK(token.CloseSession(host.Held(), first), ckeSessionClosed);
    EXPECT_CK(token.CloseSession(host.Held(), second | 0x10000), ckeGeneralError);
    EXPECT_EQ(token.GetLoginState(), LoginState::User);
    EXPECT_FALSE(token.credentialsCleared);
    EXPECT_EQ(token.Calls(), "");

    token.CloseSession(host.Held(), second);
    EXPECT_EQ(token.GetLoginState(), LoginState::Nobody);
    EXPECT_TRUE(token.credentialsCleared);
    // With a user logged in, the end of the last session also empties the object list, even of a
    // public card object.
    EXPECT_TRUE(token.Sessions().empty() && token.Objects().empty());
    EXPECT_EQ(token.Calls(), "logout1 ");
    EXPECT_TRUE(HoldsNoLock(token) && IsFree(host.ownCollection));
}

// A login that got in between would leave an officer verified on the card, with no login to account for it.
TEST_F(Sessions, NoLoginCanComeBetweenTheEndOfALoginAndItsCardLogout) {
    // This runs inside CardLogout, where the token must still be locked. CloseSession and
    // Invalidate both have to log the officer out under that lock.
    token.duringCardLogout = [&] { EXPECT_FALSE(IsFree(token)); };
    const u32 session = Open(kReadWrite).handle;
    token.PretendLogin(LoginState::Officer);
    token.CloseSession(host.Held(), session);
    token.PretendLogin(LoginState::Officer);
    token.Invalidate(0);
    EXPECT_EQ(token.Calls(), "logout0 logout0 ");
    EXPECT_TRUE(HoldsNoLock(token));
}

// The host's hold keeps its other threads away until the card has been logged out: the card must not stay
// verified for a call that the host starts as soon as the hold ends.
TEST_F(Sessions, ALogoutLogsOutOnTheCardBeforeItEndsTheHostsHold) {
    bool held = false;
    token.duringCardLogout = [&] { held = !IsFree(host.ownCollection); };
    for (const LoginState who : {LoginState::User, LoginState::Officer}) {
        held = false;
        token.PretendLogin(who);
        token.Logout(host.Held());
        EXPECT_TRUE(held);
        EXPECT_TRUE(HoldsNoLock(token) && IsFree(host.ownCollection));
    }
}

TEST_F(Sessions, ClosingTheLastPublicOneKeepsTheObjects) {
    Add(1, ObjectClass::Public);
    token.CloseSession(host.Held(), Open(kReadOnly).handle);
    EXPECT_EQ(token.Objects().size(), 1U);
    // Without a login the object list survives, yet the card still gets its logout, with 2 for
    // nobody.
    EXPECT_EQ(token.Calls(), "logout2 ");
}

TEST_F(Sessions, LogoutDropsPrivateSessionObjectsEvenWhenTheCardFails) {
    sim::HostSession& readOnly = Open(kReadOnly);
    const sim::HostSession& readWrite = Open(kReadWrite);
    // Private session objects sit in two places, the session's own map and the token's list, and a
    // logout must clear both.
    readOnly.objects[1] = new BareObject{object_kind::kSecretKey, 0, ObjectClass::Private};
    readOnly.objects[2] = new BareObject{object_kind::kSecretKey, 0, ObjectClass::Public};
    Add(0, ObjectClass::Private);
    const u32 inSession = Add(0, ObjectClass::Public);
    const u32 onCard = Add(1, ObjectClass::Private);
    token.PretendLogin(LoginState::User);
    token.Fail<ckeDeviceError>("logout1");

    // The card's ckeDeviceError does not come out of Logout: the login ends here even when the
    // card fails, otherwise the sessions would go on showing a user.
    token.Logout(host.Held());
    EXPECT_EQ(token.GetLoginState(), LoginState::Nobody);
    EXPECT_TRUE(token.credentialsCleared);
    EXPECT_EQ(readOnly.info.state, 0U);
    EXPECT_EQ(readWrite.info.state, 2U);
    EXPECT_TRUE(readOnly.objects.size() == 1 && readOnly.objects.contains(2));
    // The private card object keeps its handle; of the three objects in the list, the private one
    // with id 0 is gone.
    EXPECT_EQ(ObjectHandles(), (std::vector{inSession, onCard}));

    token.Logout(host.Held());
    // Removes the public session object that the logout left, and must not touch the card object.
    token.DestroySessionObjects();
    EXPECT_EQ(ObjectHandles(), std::vector{onCard});
    EXPECT_TRUE(HoldsNoLock(token) && IsFree(host.ownCollection));
}

TEST_F(Sessions, AFailedLogoutLeavesNoHold) {
    token.PretendLogin(LoginState::User);
    // A bare CHandleObject in the list makes the logout fail before the login state has changed.
    token.Objects().AddUnlocked(new CHandleObject);
    EXPECT_CK(token.Logout(host.Held()), ckeGeneralError);
    EXPECT_EQ(token.GetLoginState(), LoginState::User);
    host.cardPresent = false;
    EXPECT_CK(token.Logout(host.Held()), ckeTokenNotPresent);
    CHandleObject stranger;
    // The card is still absent, so this error shows that the host's handle is checked before the
    // card's presence.
    EXPECT_CK(token.Logout(&stranger), ckeObjectHandleInvalid);
    EXPECT_TRUE(HoldsNoLock(token) && IsFree(host.ownCollection));
}

// The host's hold comes before the token's locks in their order, and ending it takes the lock of the host's
// registry, so it must be gone before the call waits for the first of them. A shared hold on the sessions
// keeps the call at that wait, inside its exclusive hold.
TEST_F(Sessions, TheHostsHoldEndsBeforeTheTokensLocksAreTaken) {
    const std::pair<const char*, std::function<void(u32)>> calls[] = {
        {"Logout", [&](u32 /*session*/) { token.Logout(host.Held()); }},
        {"CloseSession", [&](u32 session) { token.CloseSession(host.Held(), session); }}};
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const u32 session = Open(kReadWrite).handle;
        token.PretendLogin(LoginState::User);
        CHandleCollection& sessions = token.Sessions();
        sessions.BeginShared();
        std::jthread caller{[&] { call(session); }};
        // Waits until the caller has entered its exclusive hold; looking at the host's count
        // earlier could find the call not yet begun.
        while (IsMutexFreeForThisThread(sessions)) {
            std::this_thread::yield();
        }
        // Not an ASSERT: that would return with the shared hold in place, and the destructor of
        // caller would wait forever for a blocked call.
        EXPECT_EQ(host.ownCollection.UseCount(), 0);
        // Must come before the join, because the caller cannot go on while this shared hold lasts.
        sessions.EndShared();
        caller.join();
        EXPECT_TRUE(HoldsNoLock(token) && IsFree(host.ownCollection));
    }
}

TEST_F(Sessions, CollectsTheHandlesOfOneCardObject) {
    const u32 first = Add(5, ObjectClass::Public);
    Add(5, ObjectClass::Private);
    Add(5, ObjectClass::Public, object_kind::kPublicKey);
    Add(0, ObjectClass::Public);
    token.Objects().AddUnlocked(new CHandleObject);
    const u32 second = Add(5, ObjectClass::Public);

    const ValcoraObjectId id{5, ObjectClass::Public};
    // Kind, id and zone must match together, and the handles come in the order of adding. The bare
    // CHandleObject is passed over here, whereas Logout fails on one.
    EXPECT_EQ(token.CollectTokenObjects(object_kind::kCertificate, &id), (std::vector{first, second}));
    EXPECT_TRUE(token.CollectTokenObjects(object_kind::kSecretKey, &id).empty());
    EXPECT_TRUE(HoldsNoLock(token));
}

TEST_F(Sessions, ThreadsMixingEverythingDoNotDeadlock) {
    const ValcoraObjectId id{1, ObjectClass::Public};
    const auto mix = [&] {
        for (int round = 0; round < 25; ++round) {
            const u32 handle = Open(kReadWrite).handle;
            token.PretendLogin(LoginState::User);
            token.WithOperation(Verify::Yes, Clear::Yes, [] {});
            CK_TOKEN_INFO info{};
            // The session counts are filled in before the error is thrown. This thread's own
            // session is still open, so at least one is counted whatever the others do.
            EXPECT_CK(token.GetTokenInfo(&info), ckeTokenNotRecognized);
            EXPECT_GE(info.ulRwSessionCount, 1U);
            token.CollectTokenObjects(object_kind::kCertificate, &id);
            token.Logout(host.Held());
            token.DestroySessionObjects();
            token.CloseSession(host.Held(), handle);
        }
    };
    { const std::jthread threads[] = {std::jthread{mix}, std::jthread{mix}, std::jthread{mix}}; }
    // The braces above end the life of the threads, and a jthread joins when destroyed, so this
    // looks at the token after the last round. A round closes the session it opened, which leaves
    // none.
    EXPECT_TRUE(token.Sessions().empty() && HoldsNoLock(token));
}

}  // namespace
}  // namespace valcora::test
