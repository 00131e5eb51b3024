// The part of the PC/SC contract that takes a second process.
#include "sim/reader/test_reader.h"
#include "tests/sim/talker.h"
#include "tests/support/child_process.h"

namespace valcora::test {
namespace {

CHILD_ROLE(ResetCard) {
    ConnectTo(arguments.at(0))->ResetCard(true, TirelLib::kProtocolT1, true);
    return 0;
}

// Verifies a key in a transaction of its own when told to, and holds that transaction until its input ends.
CHILD_ROLE(VerifyInTransaction) {
    const Talker talker = ConnectTo(arguments.at(0));
    TellParent("connected");
    HearParent();
    TellParent("beginning");
    talker->BeginTransaction();
    VerifyTransportPin(talker);
    TellParent("holding");
    HearParent();
    talker->EndTransaction();
    return 0;
}

// Ends as a host may that never finalises the token: with its context and connection still open, after the
// card has drawn random bytes for them.
CHILD_ROLE(EndWithTheCardInUse) {
    const sim::TestReader reader;
    static auto* const kept = ConnectTo(reader.Name()).release();
    Bytes challenge(8);
    u32 length = LengthOf(challenge);
    u16 sw = 0;
    return TirelGetChallenge(kept, challenge.data(), &length, &sw) == kOk && sw == 0x9000 ? 0 : 1;
}

class ReaderBetweenProcesses : public testing::Test {
protected:
    ChildProcess StartHolder() {
        ChildProcess child = StartRole("VerifyInTransaction", {reader.Name()});
        EXPECT_EQ(child.ReadLine(), "connected");
        return child;
    }

    // The token's way to begin after a reset.
    void ExpectResetOnBegin() {
        EXPECT_EQ(TirelBeginTransaction(talker.get()), TirelResult::BeginTransactionFailed);
        ASSERT_EQ(TirelReconnect(talker.get(), TirelLib::kProtocolT1, true), kOk);
        ASSERT_EQ(TirelBeginTransaction(talker.get()), kOk);
        EXPECT_FALSE(AnyKeyIsVerified(talker));
    }

    sim::TestReader reader;
    Talker talker = ConnectTo(reader.Name());
};

TEST_F(ReaderBetweenProcesses, ResetByAnotherProcessIsNoticedAtTheBegin) {
    VerifyTransportPin(talker);
    ASSERT_EQ(StartRole("ResetCard", {reader.Name()}).Wait(), 0);
    ExpectResetOnBegin();
}

TEST_F(ReaderBetweenProcesses, TransactionKeepsAnotherProcessOut) {
    ChildProcess child = StartHolder();
    talker->BeginTransaction();
    child.WriteLine("go");
    ASSERT_EQ(child.ReadLine(), "beginning");
    for (int i = 0; i < 200; ++i) {
        ASSERT_FALSE(AnyKeyIsVerified(talker));
    }
    talker->EndTransaction();
    EXPECT_EQ(child.ReadLine(), "holding");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(AnyKeyIsVerified(talker));
}

TEST_F(ReaderBetweenProcesses, DeadHolderLeavesTheCardFreeAndReset) {
    ChildProcess child = StartHolder();
    child.WriteLine("go");
    ASSERT_EQ(child.ReadLine(), "beginning");
    ASSERT_EQ(child.ReadLine(), "holding");
    child.Kill();
    // Connecting waits until the service has cleared up after the child.
    EXPECT_FALSE(AnyKeyIsVerified(ConnectTo(reader.Name())));
    ExpectResetOnBegin();
}

// The reader's threads hold what the card's crypto keeps for each of them, and must be gone before it is
// cleared up at the exit: under the sanitizer, what a thread still held then is a leak.
TEST(ProgramWithAReader, EndsCleanlyWithTheCardInUse) {
    EXPECT_EQ(StartRole("EndWithTheCardInUse").Wait(), 0);
}

}  // namespace
}  // namespace valcora::test
