// The part of the PC/SC contract that takes a second process.
#include <optional>

#include "platform/pcsc.h"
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

    // Whether any key is verified, or nothing when the exchange failed.
    static std::optional<bool> KeysVerified(const Talker& asker) {
        Bytes keys(kKeyMapSize);
        u32 length = LengthOf(keys);
        u16 sw = 0;
        if (TirelGetData(asker.get(), 0x0113, keys.data(), &length, &sw) != kOk) {
            return std::nullopt;
        }
        EXPECT_EQ(sw, 0x9000);
        return keys != Bytes(kKeyMapSize);
    }

    // The real service may refuse a reconnect while it resets the card, and a refused one is tried again.
    void RenewWhileTheResetRuns() { TirelReconnect(talker.get(), TirelLib::kProtocolT1, true); }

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

// The real service frees a dead holder's transaction first and resets the card in its own time: until then,
// every caller finds the holder's key verified. The reset waits while anyone holds a transaction, so the
// survivor waits in commands outside one, and stops at the first that finds nobody verified, which only the
// reset can do. The service ends a reset by choosing the protocol afresh, which spoils an exchange on a
// connection made or renewed while the reset ran; such a connection is renewed and asked again.
TEST_F(ReaderBetweenProcesses, DeadHolderLeavesTheCardFreeAndReset) {
    namespace pcsc = platform::pcsc;
    constexpr int kCommands = 20000;
    constexpr int kRenewals = 100;
    ChildProcess child = StartHolder();
    child.WriteLine("go");
    ASSERT_EQ(child.ReadLine(), "beginning");
    ASSERT_EQ(child.ReadLine(), "holding");
    child.Kill();

    bool told = false;
    std::optional<bool> verified;
    for (int i = 0; i < kCommands && verified != false; ++i) {
        verified = KeysVerified(talker);
        if (verified) {
            continue;
        }
        // The survivor's first refused exchange is the reset, which a begin must report, as the token learns
        // it.
        if (!told) {
            u64 handle = 0;
            ASSERT_EQ(TirelGetCardHandle(talker.get(), &handle), kOk);
            const pcsc::Result begun = pcsc::BeginTransaction(handle);
            if (begun == pcsc::kSuccess) {
                pcsc::EndTransaction(handle, pcsc::kLeaveCard);
            }
            ASSERT_EQ(begun, pcsc::kCardWasReset);
            told = true;
        }
        RenewWhileTheResetRuns();
    }
    ASSERT_EQ(verified, false) << "the dead holder's key outlived " << kCommands << " commands";
    EXPECT_TRUE(told);

    // From now on nobody is verified, in the survivor's transaction or on a new connection.
    verified.reset();
    for (int i = 0; i < kRenewals && !verified; ++i) {
        if (TirelBeginTransaction(talker.get()) == kOk) {
            verified = KeysVerified(talker);
            EXPECT_EQ(TirelEndTransaction(talker.get()), kOk);
        }
        if (!verified) {
            RenewWhileTheResetRuns();
        }
    }
    EXPECT_EQ(verified, false);
    verified.reset();
    for (int i = 0; i < kRenewals && !verified; ++i) {
        verified = KeysVerified(ConnectTo(reader.Name()));
    }
    EXPECT_EQ(verified, false);
}

// The reader's threads hold what the card's crypto keeps for each of them, and must be gone before it is
// cleared up at the exit: under the sanitizer, what a thread still held then is a leak.
TEST(ProgramWithAReader, EndsCleanlyWithTheCardInUse) {
    EXPECT_EQ(StartRole("EndWithTheCardInUse").Wait(), 0);
}

}  // namespace
}  // namespace valcora::test
