// What holds however one logs in.
#include "tests/support/between_tests.h"
#include "tests/support/hex.h"
#include "tests/support/locks.h"
#include "tests/support/log_capture.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/login_ways.h"
#include "tests/token/support/samples.h"
#include "tests/token/support/sweep.h"

namespace valcora::test {
namespace {

// The signature is checked against the sample key's modulus and not by asking the host, so a
// signature made with another key fails. The key must already be on the card.
bool Signs(sim::Host& host) {
    const sim::ObjectHandle key = host.Find(object_kind::kPrivateKey, "private key");
    return sim::IsSignatureOf("text", host.Sign(key, sim::Sha256DigestInfo("text")), SampleRsaKey().modulus);
}

TEST(EveryLogin, VerifiesItsKeysInBracketsAndLeavesNoneAtLogout) {
    for (const LoginWay& way : AllWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        const sim::SessionHandle session = rig.host.OpenSession();
        way.LogIn(rig.host);
        EXPECT_EQ(rig.host.SessionInfo(session).state,
                  way.userType == CKU_SO ? CKS_RW_SO_FUNCTIONS : CKS_RW_USER_FUNCTIONS);
        // The second round starts from what the first bracket left behind: it shows that the keys
        // were cleared at that bracket's end and that the login can verify them again.
        for (int round = 0; round < 2; ++round) {
            ExpectAtRest(rig);
            EXPECT_EQ(VerifiedInBracket(rig), way.keys);
        }
        rig.host.Logout();
        ExpectLoggedOut(rig);
        EXPECT_EQ(VerifiedInBracket(rig), std::vector<u16>{});
    }
}

// By itself or inside an envelope.
bool ClearsSecurityStatus(ByteView command) {
    // The search covers the whole command, so the header is also found behind the bytes of an
    // envelope. An empty command does not match.
    const Bytes header = Hex("80 28 01 00");
    return std::search(command.begin(), command.end(), header.begin(), header.end()) != command.end();
}

// The card's verified state is every process's: a clear that the card refuses must not leave it to them, nor
// to a logout that fails as well.
TEST(EveryLogin, LeavesNobodyVerifiedWhenTheCardRefusesTheClearAtABracketsEnd) {
    for (const LoginWay& way : AllWays()) {
        for (const bool logoutRefused : {false, true}) {
            SCOPED_TRACE(way.name + (logoutRefused ? ", logout refused" : ""));
            Rig rig{InitialisedCard(way.recipe)};
            way.LogIn(rig.host);
            // The predicate chooses the command by its content, so the refusal meets the clear
            // wherever it comes in the bracket. It is set after the login, which is made
            // undisturbed.
            rig.card.InjectFault(ClearsSecurityStatus, sim::Fault::Status(0x6F00));
            EXPECT_CK(UseLogin(rig.host), ckeOK);
            ExpectAtRest(rig);
            EXPECT_EQ(VerifiedInBracket(rig), way.keys) << "the login goes on";
            ExpectAtRest(rig);

            rig.card.ClearFaults();
            rig.card.InjectFault(ClearsSecurityStatus, sim::Fault::Status(0x6F00));
            UseLogin(rig.host);
            if (logoutRefused) {
                // Placed by number and not by content, so that the logout meets a refusal too. Set
                // before UseLogin, it would hit the bracket instead.
                rig.card.InjectFault(0, sim::Fault::Status(0x6F00));
            }
            // The logout may fail or not, and either is accepted. What counts is the state after
            // it: the host knows of no login and the card has nobody verified.
            static_cast<void>(OutcomeOf([&] { rig.host.Logout(); }));
            EXPECT_EQ(rig.host.WhoIsLoggedIn(), LoginState::Nobody);
            ExpectNobodyVerified(rig.card, rig.host);
        }
    }
}

// That reset is one like any other, after which the card wants its own ticket before a login's.
TEST(EveryUserLogin, ByTicketPresentsTheCardsTicketAfterTheResetForARefusedClear) {
    for (const LoginWay& way : UserWays()) {
        if (!way.answer.byTicket && std::ranges::find(way.keys, kFingerKey) == way.keys.end()) {
            continue;
        }
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        way.LogIn(rig.host);
        rig.card.InjectFault(ClearsSecurityStatus, sim::Fault::Status(0x6F00));
        UseLogin(rig.host);
        ExpectAtRest(rig);
        // One flipped bit in the card's own ticket makes its presentation fail. That error is the
        // proof wanted: with a good ticket the bracket would succeed, and nothing would show
        // whether the ticket had been presented at all.
        rig.card.State().tickets.byKey.at(0x2222).at(0) ^= 0x10;
        EXPECT_CK(VerifiedInBracket(rig), ckeQenTicketInvalid);
        ExpectAtRest(rig);
    }
}

// A host's dialog that verifies the PIN for a ticket clears that itself, which is no matter of the token's.
TEST(EveryLogin, ThatFailsLeavesNobodyVerifiedWhenTheCardRefusesTheClearToo) {
    for (const LoginWay& way : AllWays()) {
        if (way.answer.byTicket) {
            continue;
        }
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        const sim::Card& card = rig.card;
        // Lets the login verify a key and then refuses a command that follows, so the login fails
        // at a point where there is something to clear. The clear itself is left out of the match,
        // so that it is met by the second fault and not by this one.
        const auto verified = [&card, keys = way.keys](ByteView command) {
            return !ClearsSecurityStatus(command) &&
                   std::ranges::any_of(keys, [&](u16 key) { return card.IsVerified(key); });
        };
        rig.card.InjectFault(verified, sim::Fault::Status(0x6F00));
        rig.card.InjectFault(ClearsSecurityStatus, sim::Fault::Status(0x6F00));
        static_cast<void>(OutcomeOf([&] { way.LogIn(rig.host); }));
        ExpectAtRest(rig);
    }
}

// The token's dialog asks an officer who logs in again for a PIN, whatever the card holds.
bool CanBeRepeated(const LoginWay& way) {
    // False for one combination only: the token's own dialog together with a recipe that has a
    // policy.
    return way.entry != LoginWay::Entry::TokensDialog || way.recipe.policy.empty();
}

TEST(EveryLogin, CanBeRepeatedOnlyAsARelogin) {
    for (const LoginWay& way : AllWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        // With the flag set, a repeatable way logs in as a relogin although nobody is logged in
        // yet, and that has to work like a first login.
        way.LogIn(rig.host, CanBeRepeated(way));
        EXPECT_CK(way.LogIn(rig.host), ckeUserAlreadyLoggedIn);
        if (CanBeRepeated(way)) {
            EXPECT_CK(way.LogIn(rig.host, true), ckeOK);
        }
        ExpectAtRest(rig);
        EXPECT_EQ(VerifiedInBracket(rig), way.keys);

        // The same way with the other user type. The flag makes no difference here: a relogin
        // renews a login and does not change who is logged in.
        LoginWay other = way;
        other.userType = way.userType == CKU_SO ? CKU_USER : CKU_SO;
        EXPECT_CK(other.LogIn(rig.host), ckeUserAnotherAlreadyLoggedIn);
        EXPECT_CK(other.LogIn(rig.host, true), ckeUserAnotherAlreadyLoggedIn);
    }
}

TEST(EveryUserLogin, SignsSurvivesAResetAndCanBeCarriedToAnotherHost) {
    for (const LoginWay& way : UserWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        way.LogIn(rig.host);
        rig.host.Create(SamplePrivateKey());
        EXPECT_TRUE(Signs(rig.host));
        rig.reader.ResetCard();
        // The reset has wiped the card's verified state, so this signature works only if the token
        // verifies the user again from what it kept, without a new login.
        EXPECT_TRUE(Signs(rig.host));

        sim::Host second = rig.NewHost();
        ImportCredentials(second, ExportCredentials(rig.host));
        ExpectAtRest(rig);
        EXPECT_EQ(ExportCredentials(second), ExportCredentials(rig.host));
        rig.reader.ResetCard();
        EXPECT_TRUE(Signs(second));
        EXPECT_TRUE(Signs(rig.host));
        ExpectAtRest(rig);
    }
}

// Also with blanks between the bytes and in lower case, as a trace might write them.
void ExpectAbsent(const std::string& log, ByteView secret) {
    // Applied to the log and to the secret's hex alike, so the form in which ToHex writes does not
    // matter: "ab 0c" and "AB0C" both become "AB0C".
    const auto squeezed = [](std::string text) {
        std::erase(text, ' ');
        // The parameter is u8 because std::toupper is undefined for negative values, which a plain
        // char above 0x7F may have.
        std::ranges::transform(text, text.begin(), [](u8 c) { return static_cast<char>(std::toupper(c)); });
        return text;
    };
    EXPECT_FALSE(Contains(log, {secret.begin(), secret.end()})) << ToHex(secret);
    EXPECT_FALSE(Contains(squeezed(log), squeezed(ToHex(secret)))) << ToHex(secret);
}

using EveryLoggedLogin = testing::TestWithParam<i32>;

TEST_P(EveryLoggedLogin, PutsNoSecretInALog) {
    IN_A_PROCESS_OF_ITS_OWN();
    const std::vector<LoginWay> ways = AllWays();
    std::vector<sim::Card> cards;
    // The cards are made before the capture starts, so the log holds what the logins write and
    // nothing of the initialisation.
    for (const LoginWay& way : ways) {
        cards.push_back(InitialisedCard(way.recipe));
    }

    const LogCapture logs{GetParam()};
    std::vector<Bytes> tickets;
    for (std::size_t i = 0; i < ways.size(); ++i) {
        Rig rig{cards[i]};
        // A failed login comes first, since an error path may log what the good path does not. The
        // mistyped PIN is a secret too and is looked for below.
        LoginWay mistyped = ways[i];
        mistyped.answer.pin = "Mistyped-Pin-007";
        mistyped.answer.wrongFinger = true;
        EXPECT_NE(OutcomeOf([&] { mistyped.LogIn(rig.host); }), "ckeOK");

        ways[i].LogIn(rig.host);
        // With the verified state gone, the bracket has to present the kept credentials again,
        // which brings that path into the log as well.
        rig.reader.ResetCard();
        VerifiedInBracket(rig);
        if (ways[i].userType == CKU_USER) {
            sim::Host second = rig.NewHost();
            const std::string text = ExportCredentials(rig.host);
            EXPECT_CK(ImportCredentials(second, "EE" + text.substr(2)), ckeArgumentsBad);
            ImportCredentials(second, text);
        }
        for (const auto& entry : rig.card.State().tickets.byKey) {
            tickets.push_back(entry.second);
        }
    }

    const std::string log = logs.AllText();
    // Had the capture caught nothing, no secret would be found and the checks below would pass
    // without meaning anything. The tickets are guarded in the same way.
    ASSERT_TRUE(Contains(log, "qenCardVerify starts") && Contains(log, "verify pin needed"));
    ASSERT_FALSE(tickets.empty());
    for (const char* pin : {kUserPin, kOfficerPin, "Mistyped-Pin-007"}) {
        ExpectAbsent(log, ViewOf(pin));
    }
    for (const Bytes& ticket : tickets) {
        ExpectAbsent(log, ticket);
    }
}

FOR_EVERY_DEBUG_LEVEL(EveryLoggedLogin);

// ---- Fault sweeps

using sim::Fault;
using Faults = std::vector<Fault>;

// `start` is the card before the sweep. Keys that it does not have are passed over, since a recipe
// need not set up all three.
void ExpectNoTrySpent(const sim::Card& start, const sim::Card& card) {
    for (const u16 key : {kOfficerKey, kUserPinKey, kFingerKey}) {
        if (start.Find({}, key) != nullptr) {
            EXPECT_EQ(card.TriesLeft(key), start.TriesLeft(key));
        }
    }
}

// The login is there in full or not at all, and after a failure it can simply be made again.
void SweepLogin(const LoginWay& way, const Faults& faults, bool loggedIn,
                const std::function<void(Rig&)>& prepare, const std::function<void(Rig&)>& logIn) {
    SCOPED_TRACE(way.name);
    const sim::Card start = InitialisedCard(way.recipe);
    for (const Fault& fault : faults) {
        // The index comes from the address, so the loop has to take its elements by reference. The
        // second fault is traced as "fault 1".
        SCOPED_TRACE("fault " + std::to_string(&fault - faults.data()));
        sim::SessionHandle session = 0;
        const auto check = [&](Rig& rig, const std::string& outcome) {
            ExpectNoTrySpent(start, rig.card);
            if (fault.outcome == sim::Outcome::Pulled) {
                ReinsertAndLogIn(rig, [&] { logIn(rig); });
                EXPECT_EQ(VerifiedInBracket(rig), way.keys);
                return;
            }
            const bool isIn = rig.host.WhoIsLoggedIn() != LoginState::Nobody;
            // Without an earlier login, being logged in and success must go together. With one, a
            // failed operation may leave the old login standing. Success with nobody logged in
            // fails in both cases.
            EXPECT_TRUE(isIn == (outcome == "ckeOK") || (isIn && loggedIn));
            EXPECT_EQ(rig.host.SessionInfo(session).state != CKS_RW_PUBLIC_SESSION, isIn);
            if (!isIn) {
                EXPECT_TRUE(ExportCredentials(rig.host).starts_with("FF00")) << "a credential is kept";
                logIn(rig);
                // Until the next bracket clears the card.
                SCOPED_TRACE("after logging in again");
                ExpectAtRest(rig);
            }
            // A reset is the end of an answered challenge.
            if (fault.outcome != sim::Outcome::Reset || way.userType == CKU_USER) {
                EXPECT_EQ(VerifiedInBracket(rig), way.keys);
            }
        };
        const auto open = [&](Rig& rig) {
            session = rig.host.OpenSession();
            prepare(rig);
        };
        // The count must be more than three, or a sweep that stopped almost at once would pass
        // with next to nothing tried.
        ASSERT_GT(SweepFaults(start, fault, {.prepare = open, .operation = logIn, .check = check}), 3U);
    }
}

void SweepFirstLogins(const Fault& fault) {
    for (const LoginWay& way : AllWays()) {
        SweepLogin(
            way, {fault}, false, [](Rig&) {}, [&](Rig& rig) { way.LogIn(rig.host); });
    }
}

TEST(LoginSweep, ACommandIsRefused) {
    SweepFirstLogins(Fault::Status(0x6F00));
}

TEST(LoginSweep, AnAnswerIsLost) {
    SweepFirstLogins(Fault::FailAfter());
}

TEST(LoginSweep, TheCardIsReset) {
    SweepFirstLogins(Fault::ResetAfter());
}

TEST(LoginSweep, TheCardIsPulled) {
    SweepFirstLogins(Fault::PullAfter());
}

TEST(LoginSweep, Relogins) {
    for (const LoginWay& way : AllWays()) {
        if (CanBeRepeated(way)) {
            SweepLogin(
                way, {Fault::FailAfter()}, true, [&](Rig& rig) { way.LogIn(rig.host); },
                [&](Rig& rig) { way.LogIn(rig.host, true); });
        }
    }
}

TEST(LoginSweep, ExportedCredentials) {
    for (const LoginWay& way : UserWays()) {
        std::string text;
        const auto exportText = [&](Rig& rig) {
            // A host of its own makes the text and is gone before the operation starts, so the
            // import can draw on nothing but the text and the card.
            sim::Host first = rig.NewHost();
            way.LogIn(first);
            text = ExportCredentials(first);
        };
        SweepLogin(way, {Fault::FailAfter()}, false, exportText,
                   [&](Rig& rig) { ImportCredentials(rig.host, text); });
    }
}

TEST(LoginSweep, ReverificationAfterAReset) {
    for (const LoginWay& way : UserWays()) {
        const auto logInAndReset = [&](Rig& rig) {
            way.LogIn(rig.host);
            rig.reader.ResetCard();
        };
        SweepLogin(way, {Fault::FailAfter(), Fault::ResetAfter()}, true, logInAndReset, [&](Rig& rig) {
            // This also runs when `check` repeats the operation for want of a login, and would
            // fail there: a verification that failed must leave the host's login in place.
            EXPECT_EQ(rig.host.WhoIsLoggedIn(), LoginState::User);
            VerifiedInBracket(rig);
        });
    }
}

TEST(LoginSweep, ConnectToEveryProfile) {
    for (const sim::Profile profile : kAllProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        const sim::Card start = InitialisedCard({.profile = profile});
        const auto check = [&](Rig& rig, const std::string&) {
            ExpectNoTrySpent(start, rig.card);
            ReinsertAndLogIn(rig, [&] { rig.host.Login(CKU_USER, kUserPin); });
        };
        for (const Fault& fault : {Fault::FailBefore(), Fault::PullAfter()}) {
            EXPECT_GT(SweepFaults(start, fault,
                                  {.operation = [](Rig& rig) { rig.host.Connect(); },
                                   .check = check,
                                   .options = {.connectAtOnce = false}}),
                      3U);
        }
    }
}

// The reader, not the card, fails here: between two transactions a finger may be verified.
TEST(LoginSweep, TransactionsThatCannotBegin) {
    for (const LoginWay& way : AllWays()) {
        const sim::Card start = InitialisedCard(way.recipe);
        // One is a start value that lets the loop begin. The first pass counts the transactions of
        // an undisturbed login and sets the real limit: with five of them, `skip` runs from 0 to
        // 4.
        std::size_t begins = 1;
        for (std::size_t skip = 0; skip < begins; ++skip) {
            SCOPED_TRACE(way.name + ", transaction " + std::to_string(skip));
            Rig rig{start};
            const std::size_t before = rig.reader.CallCount(sim::Call::BeginTransaction);
            if (skip == 0) {
                way.LogIn(rig.host);
                begins = rig.reader.CallCount(sim::Call::BeginTransaction) - before;
                rig.host.Logout();
            }
            // The token tries twice.
            rig.reader.InjectResult(sim::Call::BeginTransaction, sim::kCommunicationError, skip);
            rig.reader.InjectResult(sim::Call::BeginTransaction, sim::kCommunicationError, skip);
            // The login may get over the failure or not. After a success a logout follows, so both
            // cases are held to the same end state.
            if (OutcomeOf([&] { way.LogIn(rig.host); }) == "ckeOK") {
                rig.host.Logout();
            }
            ExpectLoggedOut(rig);
        }
    }
}

// The reader keeps such a transaction open, so the token can only see to the card and to itself.
TEST(LoginSweep, TransactionsThatCannotEnd) {
    for (const LoginWay& way : AllWays()) {
        const sim::Card start = InitialisedCard(way.recipe);
        // No limit is counted beforehand. A login that ends four transactions is hit with `skip`
        // from 0 to 3; at 4 the count is not above `skip`, so the fault was not reached, and the
        // loop stops with a login that must have succeeded.
        for (std::size_t skip = 0;; ++skip) {
            SCOPED_TRACE(way.name + ", transaction " + std::to_string(skip));
            Rig rig{start};
            const std::size_t before = rig.reader.CallCount(sim::Call::EndTransaction);
            rig.reader.InjectResult(sim::Call::EndTransaction, sim::kCommunicationError, skip);
            const std::string outcome = OutcomeOf([&] { way.LogIn(rig.host); });
            if (rig.reader.CallCount(sim::Call::EndTransaction) - before <= skip) {
                EXPECT_EQ(outcome, "ckeOK");
                break;
            }
            // An error at the end of a transaction must not leave the token or its sessions locked
            // for the next caller.
            EXPECT_TRUE(IsFree(rig.host.Token()) && IsFree(rig.host.Token().Sessions()));
            EXPECT_EQ(rig.host.WhoIsLoggedIn() != LoginState::Nobody, outcome == "ckeOK");
            ExpectNobodyVerified(rig.card, rig.host);
        }
    }
}

}  // namespace
}  // namespace valcora::test
