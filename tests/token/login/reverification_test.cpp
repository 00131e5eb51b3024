// What a login is worth later: time-outs, expiry, refusals, threads.
#include <thread>

#include "tests/support/log_capture.h"
#include "tests/support/replacements/manual_clock.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/login_ways.h"
#include "tests/token/support/tries_watch.h"
#include "token/auth/officer_key.h"
#include "token/objects/object_caches.h"
#include "token/valcora_token.h"

namespace valcora::test {
namespace {

constexpr const char* kNewPin = "Another-Pin-8";
// In seconds, the clock's unit here: a limit of 10 minutes ends just after 600.
constexpr i64 kDay = i64{24} * 60 * 60;

// The limit counts from the latest login: 500 seconds, a Relogin and another 600 make 1100 since
// the first login, and the PIN is still verified. Exactly 600 is inside the limit, 601 is outside.
TEST(Reverification, AUsersLoginTimesOutAndAnOfficersDoesNot) {
    Rig rig{InitialisedCard({.policy = {{"DeltaInMinutes", 10}}})};
    for (const bool byText : {false, true}) {
        byText ? ImportCredentials(rig.host, "FF7CEE618CA6936EF87BCB0B45AB")
               : rig.host.Login(CKU_USER, kUserPin);
        AdvanceClock(500);
        rig.host.Relogin(CKU_USER, kUserPin);
        AdvanceClock(600);
        EXPECT_EQ(VerifiedInBracket(rig), std::vector{kUserPinKey});
        AdvanceClock(1);
        EXPECT_CK(VerifiedInBracket(rig), ckeQenPinHasChanged);
        ExpectAtRest(rig);
        rig.host.Logout();
    }
    rig.host.Login(CKU_SO, kOfficerPin);
    AdvanceClock(kDay);
    EXPECT_EQ(VerifiedInBracket(rig), std::vector{kOfficerKey});
}

TEST(Reverification, ATimeOutThatIsEmptyOrZeroNeverEndsALogin) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        // A stored 0 and an object without content must both mean no limit. In the empty case the
        // 10 is only a start, since it is cleared before anybody logs in.
        Rig rig{InitialisedCard({.policy = {{"DeltaInMinutes", empty ? 10 : 0}}})};
        if (empty) {
            PolicyObjectOf(rig.card, 0x2C5).clear();
        }
        const LogCapture logs;
        EXPECT_EQ(VerifiedInBracket(rig), std::vector<u16>{});
        EXPECT_FALSE(Contains(logs.SecondaryText(), "verify pin needed")) << "nobody to verify";

        rig.host.Login(CKU_USER, kUserPin);
        AdvanceClock(kDay);
        EXPECT_EQ(VerifiedInBracket(rig), std::vector{kUserPinKey});
        ExpectAtRest(rig);
    }
}

// Needs a login with kUserPin whose PIN counts as expired. SetPin must get through although the
// bracket is refused, and the login must adopt the new PIN, as the next bracket verifies without
// another login. Leaves kNewPin on the card.
void ExpectGoodOnlyForAChange(Rig& rig) {
    EXPECT_CK(VerifiedInBracket(rig), ckePinExpired);
    ExpectAtRest(rig);
    EXPECT_NE(rig.host.TokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED, 0U);
    rig.host.SetPin(kUserPin, kNewPin);
    EXPECT_EQ(VerifiedInBracket(rig), std::vector{kUserPinKey});
    EXPECT_EQ(rig.host.TokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED, 0U);
}

TEST(Reverification, APinThatGrowsTooOldLastsUntilTheNextLogin) {
    Rig rig{InitialisedCard({.policy = {{"DeltaInDays", 30}}})};
    // Age is judged at login: on day 29 the PIN is within its 30 days, so that login still works
    // on day 31, and only the Relogin then finds the PIN expired.
    AdvanceClock(29 * kDay);
    rig.host.Login(CKU_USER, kUserPin);
    AdvanceClock(2 * kDay);
    EXPECT_EQ(VerifiedInBracket(rig), std::vector{kUserPinKey});
    rig.host.Relogin(CKU_USER, kUserPin);
    ExpectGoodOnlyForAChange(rig);
}

TEST(Reverification, APinThatMustBeChangedLogsInButDoesNoWork) {
    Rig officers{InitialisedCard()};
    officers.host.Login(CKU_SO, kOfficerPin);
    officers.host.Files().SetUserMustChange();
    for (const bool byDialog : {false, true}) {
        // Each round needs its own copy, because ExpectGoodOnlyForAChange replaces the PIN and so
        // clears the mark that the officer set.
        Rig rig{Snapshot(officers.card)};
        byDialog ? LogInByDialog(rig.host, {.pin = kUserPin}) : rig.host.Login(CKU_USER, kUserPin);
        ExpectGoodOnlyForAChange(rig);
    }
}

TEST(Reverification, APinThatTheCardHasRefusedIsNotPresentedAgain) {
    Rig rig{InitialisedCard()};
    const int tries = rig.card.TriesLeft(kUserPinKey);
    rig.host.Login(CKU_USER, kUserPin);
    const ByteView changedBehindTheCounter = ViewOf(kNewPin);
    // Written straight into the key, so the change counter gives no warning and the stale PIN is
    // presented once.
    rig.card.Find({}, kUserPinKey)
        ->key.secret.assign(changedBehindTheCounter.begin(), changedBehindTheCounter.end());

    // The first refusal comes from the card and costs a try. The two uses after it cost none, so
    // three uses together spend one.
    EXPECT_CK(VerifiedInBracket(rig), ckePinIncorrect);
    EXPECT_CK(VerifiedInBracket(rig), ckeQenPinHasChanged);
    EXPECT_CK(rig.host.List(), ckeQenPinHasChanged);
    EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), tries - 1);

    // The refusal belongs to the login, not to the card, so a fresh login with the right PIN
    // works.
    rig.host.Logout();
    rig.host.Login(CKU_USER, kNewPin);
    EXPECT_EQ(VerifiedInBracket(rig), std::vector{kUserPinKey});
}

// The counter is anybody's to write, also back to the value that a login saw, while the card holds a PIN
// that the login does not know. Once the login has been told of a change, it keeps and presents nothing.
TEST(Reverification, ALoginToldOfAChangeNeverPresentsItsCredentialsAgain) {
    for (const LoginWay& way : AllWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        way.LogIn(rig.host);
        const u8 seen = PinChangeCounterOf(rig.card);
        const u16 key = way.userType == CKU_SO ? kOfficerKey : kUserPinKey;
        if (rig.card.Find({}, key) != nullptr) {
            const ByteView replaced = ViewOf("Stranger-8");
            KeyOf(rig.card, key).secret.assign(replaced.begin(), replaced.end());
        }
        // The cast lets 255 wrap to 0, which still differs from the value seen.
        PinChangeCounterOf(rig.card) = static_cast<u8>(seen + 1);
        EXPECT_CK(UseLogin(rig.host), ckeQenPinHasChanged);
        EXPECT_TRUE(ExportCredentials(rig.host).starts_with("FF00")) << "a credential is kept";

        // With the old value back, comparing counters finds nothing, so the refusal must come from
        // what the login remembers. The log is cleared here so that the loop below sees only
        // commands sent from now on.
        PinChangeCounterOf(rig.card) = seen;
        const TriesWatch tries{rig.card};
        rig.card.ClearLog();
        EXPECT_CK(UseLogin(rig.host), ckeQenPinHasChanged);
        EXPECT_CK(rig.host.List(), ckeQenPinHasChanged);
        EXPECT_TRUE(tries.Spends().empty()) << tries.Describe();
        // The tries alone could miss a presentation that the card accepted. The second byte of a
        // command is its instruction.
        for (const sim::LogEntry& entry : rig.card.Log()) {
            EXPECT_NE(entry.command.at(1), 0x20) << "a VERIFY was sent";
        }
        ExpectAtRest(rig);
    }
}

TEST(Reverification, AnUnverifiedBracketThatNeedsTheUserChecksTheLoginAndClearsAfterwards) {
    Rig rig{InitialisedCard({.policy = {{"DeltaInMinutes", 10}}})};
    auto& token = dynamic_cast<ValcoraToken&>(rig.host.Token());
    // This bracket neither verifies at its start nor is told to clear at its end. WithUserVerified
    // has to check the login and verify on demand, and the ExpectAtRest after it confirms that the
    // verification does not outlast the work.
    const auto workAsUser = [&] {
        token.WithOperation(Verify::No, Clear::No, [&] {
            EXPECT_FALSE(rig.card.IsVerified(kUserPinKey));
            token.Caches().WithUserVerified([&] { EXPECT_TRUE(rig.card.IsVerified(kUserPinKey)); });
        });
    };
    rig.host.Login(CKU_USER, kUserPin);
    EXPECT_CK(workAsUser(), ckeOK);
    ExpectAtRest(rig);
    AdvanceClock(601);
    EXPECT_CK(workAsUser(), ckeQenPinHasChanged);

    // Here expiry is judged first, and in a verified bracket last.
    rig.host.Logout();
    rig.host.Login(CKU_SO, kOfficerPin);
    token.SetUserMustChange();
    rig.host.Logout();
    rig.host.Login(CKU_USER, kUserPin);
    // Two reasons to refuse now hold at once, the officer's mark and 601 seconds against a limit
    // of 600, so the code returned shows which is judged first.
    AdvanceClock(601);
    EXPECT_CK(workAsUser(), ckePinExpired);
    EXPECT_CK(VerifiedInBracket(rig), ckeQenPinHasChanged);
    ExpectAtRest(rig);
}

TEST(Reverification, ARefusedTicketLeavesThePinUnverified) {
    for (const u16 key : {kFingerKey, u16{0x2222}}) {
        Rig rig{InitialisedCard(FingerRecipe(Method::PinAndFinger))};
        LogInByDialog(rig.host, {.pin = kUserPin});
        // One changed bit makes the ticket wrong; at throws if the card holds no ticket for the
        // key.
        rig.card.State().tickets.byKey.at(key).at(0) ^= 0x10;
        if (key == kFingerKey) {
            EXPECT_CK(VerifiedInBracket(rig), ckePinIncorrect);
        } else {
            // The ticket key is presented only after a reset.
            EXPECT_CK(VerifiedInBracket(rig), ckeOK);
            rig.reader.ResetCard();
            EXPECT_CK(VerifiedInBracket(rig), ckeQenTicketInvalid);
        }
        ExpectAtRest(rig);
    }
}

TEST(AdminChallenge, WithAUserLoggedInKeepsTheLoginAndLeavesNoUserVerified) {
    Rig rig{InitialisedCard(ChallengeRecipe())};
    rig.host.Login(CKU_USER, kUserPin);
    OfficerChallenge challenge{};
    const auto answerWith = [&](const char* key) {
        rig.host.Files().GetAdminChallenge(challenge.data(), 8);
        // The answer is a temporary, which lives until ExternalAuthenticate has returned.
        rig.host.Files().ExternalAuthenticate(AnswerOfficerChallenge(ViewOf(key), challenge).data(), 8);
    };
    EXPECT_CK(answerWith("A-wrong-key-4711"), ckePinIncorrect);
    ExpectAtRest(rig);
    EXPECT_CK(answerWith(kOfficerPin), ckeOK);
    // A right answer leaves the officer's key verified but not the user's PIN. The next bracket
    // adds the user, so it reports both.
    EXPECT_FALSE(rig.card.IsVerified(kUserPinKey));
    EXPECT_EQ(VerifiedInBracket(rig), (std::vector{kOfficerKey, kUserPinKey}));

    // The reset takes the officer's verification off the card. The two steps below then leave a
    // challenge unanswered, once by ending the transaction and once by logging out, and neither
    // may leave anything verified.
    rig.reader.ResetCard();
    rig.host.Files().GetAdminChallenge(challenge.data(), 8);
    rig.host.Token().EndCardTransaction();
    ExpectAtRest(rig);

    rig.host.Files().GetAdminChallenge(challenge.data(), 8);
    rig.host.Logout();
    ExpectLoggedOut(rig);
}

// Another thread's operation ends a pending challenge, and leaves some other file selected.
TEST(AdminChallenge, AnAnswerThatComesTooLateCostsNobodyATry) {
    for (const sim::Profile profile : kAllProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        CardRecipe recipe = ChallengeRecipe();
        recipe.profile = profile;
        Rig rig{InitialisedCard(recipe)};
        const auto tries = [&] {
            return std::pair{rig.card.TriesLeft(kOfficerKey), rig.card.TriesLeft(kUserPinKey)};
        };
        const auto before = tries();
        rig.host.Login(CKU_USER, kUserPin);
        OfficerChallenge challenge{};
        rig.host.Files().GetAdminChallenge(challenge.data(), 8);
        // Comes between challenge and answer on this same thread, so that the order is certain.
        // The answer is computed with the right PIN, which leaves its lateness as the reason for
        // the failure.
        rig.host.TokenInfo();
        const OfficerChallenge answer = AnswerOfficerChallenge(ViewOf(kOfficerPin), challenge);
        EXPECT_CK(rig.host.Files().ExternalAuthenticate(answer.data(), 8), ckeFunctionFailed);
        EXPECT_EQ(tries(), before);
        ExpectAtRest(rig);
    }
}

TEST(Threads, TheServiceMayBeMarkedDownDuringAnOperation) {
    Rig rig{InitialisedCard()};
    // Declared after rig, so it is joined before rig is destroyed. The loop accepts whatever code
    // the first failing operation ends with; the call after the loop must give ckeDeviceError.
    const std::jthread watcher{[&] { rig.host.Token().MarkServiceDown(); }};
    while (OutcomeOf([&] { rig.host.GenerateRandom(8); }) == "ckeOK") {
    }
    EXPECT_CK(rig.host.GenerateRandom(8), ckeDeviceError);
}

// The logout does its card work and then has to wait, while an officer's login gets through: after nobody,
// after another thread has logged out the officer whom the waiting logout took off the card, or as that same
// officer again.
TEST(Threads, ALogoutThatMeetsAnOfficersLoginLeavesNoOfficerVerified) {
    enum class Before { Nobody, AnotherLogout, Nothing };
    const std::pair<const char*, Before> cases[] = {{"after nobody", Before::Nobody},
                                                    {"after another officer", Before::AnotherLogout},
                                                    {"over the same officer", Before::Nothing}};
    for (const auto& [name, before] : cases) {
        SCOPED_TRACE(name);
        Rig rig{InitialisedCard(ChallengeRecipe())};
        if (before != Before::Nobody) {
            rig.host.Login(CKU_SO, kOfficerPin);
        }
        // The other logout comes from this thread, which holds the sessions, so it bypasses the host's own
        // lock, which the host takes before the sessions.
        CHandleCollection own;
        own.RegisterWith(LinkedLibrary().Registry());
        CHandleObject* const anchor = own.Find(KeyOfHandle(own.AddUnlocked(new CHandleObject)));
        // Taken before the logout starts. A higher count means that the logout's card work is over
        // and only the sessions held here keep it waiting; a login before that point would not
        // produce the overlap.
        const std::size_t ended = rig.reader.CallCount(sim::Call::EndTransaction);
        // Declared outside the block because its destructor joins. Inside, with the sessions still
        // held, that would wait for ever for a logout that is itself waiting for them.
        std::jthread logout;
        {
            const PlainHold sessions{rig.host.Token().Sessions()};
            logout = std::jthread{[&] { EXPECT_CK(rig.host.Logout(), ckeOK); }};
            while (rig.reader.CallCount(sim::Call::EndTransaction) == ended) {
                std::this_thread::yield();
            }
            const sim::Pin key{kOfficerPin};
            if (before == Before::AnotherLogout) {
                own.BeginShared();
                rig.host.Token().Logout(anchor);
            }
            // Here the host still counts the officer as logged in, so the new login has to be a
            // Relogin.
            if (before == Before::Nothing) {
                rig.host.Files().Relogin(CKU_SO, key.data, key.length);
            } else {
                rig.host.Files().Login(CKU_SO, key.data, key.length);
            }
        }
        // The officer's login got through first, but the logout finishes after it and must still
        // leave nobody logged in.
        logout.join();
        ExpectLoggedOut(rig);
    }
}

TEST(Threads, MixingLoginsSessionsAndInformationWithLoggingOn) {
    constexpr int kRounds = 60;
    for (const CardRecipe& recipe : {CardRecipe{}, ChallengeRecipe()}) {
        Rig rig{InitialisedCard(recipe)};
        // Shares the card with the first host, so the jobs compete across hosts as well as across
        // threads.
        sim::Host second = rig.NewHost();
        const int tries = rig.card.TriesLeft(kUserPinKey);
        const LogCapture logs;

        const std::function<void()> jobs[] = {
            [&] { rig.host.Login(CKU_USER, kUserPin); },
            [&] { rig.host.Relogin(CKU_SO, kOfficerPin); },
            [&] { rig.host.Logout(); },
            [&] { rig.host.CloseSession(rig.host.OpenSession()); },
            [&] { rig.host.CloseSession(rig.host.OpenSession(CKF_SERIAL_SESSION)); },
            [&] { rig.host.TokenInfo(); },
            [&] { rig.host.GenerateRandom(8); },
            [&] { second.Relogin(CKU_USER, kUserPin); }};
        // Eight jobs of 60 rounds give 480 outcomes in no fixed order. Each must be success or a
        // refusal that follows from who is logged in and which sessions are open; a wrong PIN or a
        // device error fails the test.
        const Names expected{"ckeOK", "ckeUserAlreadyLoggedIn", "ckeUserAnotherAlreadyLoggedIn",
                             "ckeSessionReadOnlyExists", "ckeSessionReadWriteSOExists"};
        std::vector<std::jthread> threads;
        for (const auto& job : jobs) {
            threads.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round) {
                    const std::string outcome = OutcomeOf(job);
                    EXPECT_EQ(std::ranges::count(expected, outcome), 1) << outcome;
                }
            });
        }
        // Destroying a jthread joins it, so the checks below see a card that no job still uses.
        threads.clear();

        rig.host.Logout();
        ExpectLoggedOut(rig);
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), tries);
        EXPECT_TRUE(Contains(logs.SecondaryText(), "verify pin needed"));
    }
}

}  // namespace
}  // namespace valcora::test
