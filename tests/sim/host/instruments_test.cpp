// The token's tests trust these instruments to object when something is wrong, so each is shown to.
#include <gtest/gtest-spi.h>

#include <thread>

#include "core/error_handling.h"
#include "tests/support/between_tests.h"
#include "tests/support/hex.h"
#include "tests/token/support/samples.h"
#include "tests/token/support/sweep.h"

namespace valcora::test {
namespace {

TEST(StandInHost, IntroducesEachCardToTheTokenOnce) {
    Rig rig{BlankCard(sim::Profile::Standard, 0x0A)};
    const auto lastSerialDigit = [&] { return rig.host.TokenInfo().serialNumber[15]; };
    EXPECT_EQ(lastSerialDigit(), 'A');

    // With the log emptied first, anything that a second Connect sent to the same card would show
    // up in it.
    rig.card.ClearLog();
    rig.host.Connect();
    EXPECT_TRUE(rig.card.Log().empty());

    // Another card must give another serial number, so what the host learnt of the first card may
    // not outlive it.
    rig.Insert(BlankCard(sim::Profile::Standard, 0x0B));
    EXPECT_EQ(lastSerialDigit(), 'B');

    rig.reader.Remove();
    EXPECT_CK(rig.host.TokenInfo(), ckeTokenNotPresent);
}

TEST(StandInHost, RefusesWhatIsTheHostsToRefuse) {
    Rig rig{InitialisedCard()};
    sim::Host& host = rig.host;
    host.Login(CKU_USER, kUserPin);
    const sim::ObjectHandle rsa = host.Create(SamplePrivateKey());
    const sim::ObjectHandle aes = host.Create(SampleAesKey());

    EXPECT_CK(host.Get(rsa, CKA_PRIME_1), ckeAttributeSensitive);
    EXPECT_CK(host.Get(aes, CKA_VALUE), ckeAttributeSensitive);
    EXPECT_CK(host.Update(aes, {sim::Flag(CKA_SENSITIVE, false)}), ckeAttributeReadOnly);
    // PKCS #11 leaves C_InitPIN to the security officer, so a login as the user counts as none
    // here.
    EXPECT_CK(host.InitPin("a-new-pin"), ckeUserNotLoggedIn);
    // The logout comes last because the refusals above need the login. The handle was good until
    // now and must stop working with it.
    host.Logout();
    EXPECT_CK(host.Label(rsa), ckeObjectHandleInvalid);
}

// The AES values are those of NIST SP 800-38A, F.1.1 and F.2.1.
TEST(StandInHost, RunsKeysInTheModesThatItPromises) {
    Rig rig{InitialisedCard()};
    sim::Host& host = rig.host;
    host.Login(CKU_USER, kUserPin);

    const sim::ObjectHandle aes = host.Create(SampleAesKey());
    const Bytes block = Hex("6BC1BEE2 2E409F96 E93D7E11 7393172A");
    const Bytes initialValue = Hex("00010203 04050607 08090A0B 0C0D0E0F");
    const Bytes ecb = Hex("3AD77BB4 0D7A3660 A89ECAF3 2466EF97");
    const Bytes cbc = Hex("7649ABAC 8119B246 CEE98E9B 12E9197D");
    EXPECT_EQ(host.Encrypt(aes, block), ecb);
    // The initial value selects CBC: the block is XORed with it before encryption, so the same
    // block and key give another result than above.
    EXPECT_EQ(host.Encrypt(aes, block, initialValue), cbc);
    EXPECT_EQ(host.Decrypt(aes, cbc, initialValue), block);
    // Over a single block with no chaining value before it, a CBC-MAC is the plain encryption of
    // that block, hence the ECB value.
    EXPECT_EQ(host.Mac(aes, block), ecb);

    const sim::ObjectHandle publicKey = host.Create(SamplePublicKey());
    const sim::ObjectHandle privateKey = host.Create(SamplePrivateKey());
    EXPECT_EQ(host.Decrypt(privateKey, host.Encrypt(publicKey, block)), block);
    const Bytes signature = host.Sign(privateKey, block);
    EXPECT_CK(host.Verify(publicKey, block, signature), ckeOK);
    // The ECB result serves as a second message of 16 bytes that was never signed.
    EXPECT_CK(host.Verify(publicKey, ecb, signature), ckeDeviceError);
}

TEST(StandInHost, ServesSeveralThreads) {
    Rig rig{InitialisedCard()};
    rig.host.Login(CKU_USER, kUserPin);
    // PKCS #11 ends a login when an application's last session closes. This session is closed by
    // no thread, so their own closings cannot log the others out.
    rig.host.OpenSession();
    const auto work = [&](const std::string& name) {
        for (int round = 0; round < 3; ++round) {
            const sim::SessionHandle session = rig.host.OpenSession();
            const sim::ObjectHandle object = rig.host.Create(SampleData("new"));
            rig.host.Update(object, {sim::Text(CKA_LABEL, name)});
            // Labels are one per thread, so the search must find this thread's object, whatever
            // the other two create meanwhile.
            EXPECT_EQ(rig.host.Find(object_kind::kData, name), object);
            EXPECT_EQ(rig.host.SessionInfo(session).state, CKS_RW_USER_FUNCTIONS);
            rig.host.Relogin(CKU_USER, kUserPin);
            // Without this, the next round would find two objects under the same name.
            rig.host.Destroy(object);
            rig.host.CloseSession(session);
        }
    };
    {
        // The block ends the array's life, and a jthread joins when destroyed, so the checks below
        // run after all three threads are done.
        const std::jthread threads[] = {std::jthread{work, "a"}, std::jthread{work, "b"},
                                        std::jthread{work, "c"}};
    }
    EXPECT_TRUE(rig.host.Labels().empty());
    ExpectAtRest(rig);
}

TEST(RestCheck, ReportsWhatIsLeftBehind) {
    Rig rig{BlankCard()};
    ExpectAtRest(rig);
    IToken& token = rig.host.Token();

    // BeginOperation leaves both a transaction and the lock behind. They are undone one at a time,
    // so that each is the only thing left when the check looks: first the lock goes while the
    // transaction stays, then the lock is taken back and the transaction ended.
    token.BeginOperation(nullptr, false, false);
    token.MutexGuardRelease();
    EXPECT_NONFATAL_FAILURE(ExpectAtRest(rig), "a card transaction is open");
    token.MutexGuardAcquire();
    token.EndCardTransaction();
    EXPECT_NONFATAL_FAILURE(ExpectAtRest(rig), "the token lock is held");
    token.MutexGuardRelease();

    token.Objects().BeginShared();
    EXPECT_NONFATAL_FAILURE(ExpectAtRest(rig), "the object collection is held");
    token.Objects().EndShared();

    // The entry is written straight into the card's state, so the check has to look at the card
    // and not at what the host believes about logins.
    rig.card.State().session.verified.push_back({{}, kUserPinKey});
    EXPECT_NONFATAL_FAILURE(ExpectAtRest(rig), "the user's PIN is left verified");
}

TEST(FaultSweep, FailsEveryCommandInTurnAndThenNone) {
    const auto threeCommands = [](Rig& rig) {
        rig.host.Token().BeginOperation(nullptr, false, false);
        // The operation is also ended when an injected failure leaves the lambda by an exception.
        const ScopeExit end{[&] { rig.host.Token().EndOperation(nullptr, false); }};
        rig.host.Files().GetCardAPI()->SelectMF();
        rig.host.Files().GetCardAPI()->SelectMF();
    };
    // One in every `stride` positions fails, unless the sweep asks for every one, and then none; the run
    // without a fault ends every sample.
    const std::pair<std::size_t, bool> cases[] = {{1, false}, {2, false}, {3, false}, {5, false}, {5, true}};
    for (const auto& [stride, everyPosition] : cases) {
        SCOPED_TRACE(testing::Message() << stride << (everyPosition ? " every position" : ""));
        const ScopedSweepStride sample{stride};
        std::vector<std::string> outcomes;
        const std::size_t positions =
            SweepFaults(BlankCard(), sim::Fault::FailBefore(),
                        {.operation = threeCommands,
                         .check = [&](Rig&, const std::string& outcome) { outcomes.push_back(outcome); },
                         .everyPosition = everyPosition});
        // The sweep returns how many positions there are, not how many it struck, so 3 is right
        // even for a stride of 5.
        EXPECT_EQ(positions, 3u);
        std::vector<std::string> expected;
        // With stride 2 and a first position of 1, only position 1 fails, and the outcomes are one
        // error and ckeOK. With stride 5 and a first position of 3, none fails and ckeOK stands
        // alone. Asked for every position, the same stride gives three errors before it.
        for (std::size_t position = everyPosition ? 0 : FirstSweptPosition(); position < 3;
             position += everyPosition ? 1 : stride) {
            expected.emplace_back("ckeDeviceError");
        }
        expected.emplace_back("ckeOK");
        EXPECT_EQ(outcomes, expected);
    }
}

// A test that must run in a process of its own passes only by the verdict of a child that ran it.
TEST(InAProcessOfItsOwn, PassesOnlyWhenTheChildRanTheTest) {
    ExpectPassesAlone("StandInHost.RefusesWhatIsTheHostsToRefuse");
    // By default a GoogleTest program whose filter matches no test still exits with 0, so the exit
    // code alone would let this name pass.
    EXPECT_NONFATAL_FAILURE(ExpectPassesAlone("StandInHost.NoSuchTest"), "in a process of its own");
}

// A good login fills the tries up again, so only a watch at every command sees the wrong one before it.
TEST(TriesWatch, SeesATrySpentAndWonBack) {
    Rig rig{InitialisedCard()};
    EXPECT_CK(rig.host.Login(CKU_USER, "wrong-pin"), ckePinIncorrect);
    rig.host.Login(CKU_USER, kUserPin);
    EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
    EXPECT_EQ(rig.tryWatch.SpentOn(kUserPinKey), 1);
    EXPECT_EQ(rig.tryWatch.SpentOn(kOfficerKey), 0);
    ASSERT_EQ(rig.tryWatch.Spends().size(), 1u);
    // In 63Cx the last digit is the number of tries left, here 9.
    EXPECT_EQ(rig.tryWatch.Spends()[0].status, 0x63C9);
    EXPECT_TRUE(rig.tryWatch.Describe().starts_with("key 11 12 went from 10 to 9 tries"))
        << rig.tryWatch.Describe();

    // The copy of a card is watched by nobody, and a card put in keeps its rig's watch.
    sim::Card copy = rig.card;
    // The command goes to the copy directly, and the count of spends must stay at 1.
    copy.Exchange(Hex("00 20 00 12 05 3131313131"));
    EXPECT_EQ(rig.tryWatch.Spends().size(), 1u);
    rig.Insert(copy);
    EXPECT_CK(rig.host.Login(CKU_USER, "wrong-pin"), ckePinIncorrect);
    // One try from before the exchange of cards and one after it; the try sent to the copy while
    // it was unwatched is not among them.
    EXPECT_EQ(rig.tryWatch.SpentOn(kUserPinKey), 2);
}

TEST(FaultSweep, FailsATryThatTheOperationSpendsAndWinsBack) {
    const auto wrongThenRight = [](Rig& rig) {
        // OutcomeOf takes up the refusal, so that the right login still follows.
        OutcomeOf([&] { rig.host.Login(CKU_USER, "wrong-pin"); });
        rig.host.Login(CKU_USER, kUserPin);
        rig.host.Logout();
    };
    const sim::Card start = InitialisedCard();
    // EXPECT_NONFATAL_FAILURE wants exactly one failure, so the sweep is held to a single
    // position.
    EXPECT_NONFATAL_FAILURE(
        SweepFaults(start, sim::Fault::FailBefore(), {.operation = wrongThenRight, .only = 1000}),
        "went from 10 to 9 tries");
    // The same operation passes once the sweep is told that tries may be spent, and the check
    // still sees the one that was.
    SweepFaults(
        start, sim::Fault::FailBefore(),
        {.operation = wrongThenRight,
         .check = [](Rig& rig, const std::string&) { EXPECT_EQ(rig.tryWatch.SpentOn(kUserPinKey), 1); },
         .mayCostTries = true,
         .only = 1000});
}

}  // namespace
}  // namespace valcora::test
