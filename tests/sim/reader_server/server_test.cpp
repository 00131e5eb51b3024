// What takes both a second process and the stand-in's injected failures or its inside view.
#include "sim/reader/posix/server.h"

#include <thread>

#include "sim/reader/reader.h"
#include "sim/reader/scripted_card.h"
#include "tests/sim/talker.h"
#include "tests/support/child_process.h"

namespace valcora::test {
namespace {

// Pits a talker in a child process against a reader that lives in this one, so that the test can
// inject failures and read the depth and the counts directly. The child begins a transaction,
// reports it, and then either waits for a card event or, when its input ends without the word,
// ends the transaction and leaves.
CHILD_ROLE(BeginThenWatch) {
    const Talker talker = ConnectTo(arguments.at(0));
    talker->BeginTransaction();
    talker->WaitForCardEvent(0, nullptr, nullptr, false);
    TellParent("begun");
    if (HearParent() == "watch") {
        talker->WaitForCardEvent(sim::pcsc::kInfinite, nullptr, nullptr, false);
    }
    talker->EndTransaction();
    return 0;
}

class ReaderServer : public testing::Test {
protected:
    ReaderServer() { sim::ShareReaders(); }

    sim::ScriptedCard card;
    sim::Reader reader{card};
};

TEST_F(ReaderServer, BeginThatFailsHalfWayLetsAnotherProcessBeginAtOnce) {
    const Talker talker = ConnectTo(reader.Name());
    // The service's begin now succeeds and the failure strikes after it, at the status or the
    // reconnect, so the depth of 0 shows that the open transaction was taken back.
    reader.SetResetReport(sim::ResetReport::AtStatus);
    for (const sim::Call failing : {sim::Call::Status, sim::Call::Reconnect}) {
        reader.ResetCard();
        reader.InjectResult(failing, sim::kCommunicationError);
        EXPECT_EQ(TirelBeginTransaction(talker.get()), TirelResult::BeginTransactionFailed);
        ASSERT_EQ(reader.TransactionDepth(), 0U);

        ChildProcess child = StartRole("BeginThenWatch", {reader.Name()});
        EXPECT_EQ(child.ReadLine(), "begun");
        EXPECT_EQ(reader.TransactionDepth(), 1U);
        EXPECT_EQ(child.Wait(), 0);
    }
}

TEST_F(ReaderServer, HolderThatDiesInsideAWaitIsClearedUp) {
    ChildProcess child = StartRole("BeginThenWatch", {reader.Name()});
    ASSERT_EQ(child.ReadLine(), "begun");
    child.WriteLine("watch");
    // The child is killed only once its call is seen waiting inside the reader.
    while (reader.WaitingCalls() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    child.Kill();

    const Talker talker = ConnectTo(reader.Name());
    // The one connection and the one context are this process's own.
    EXPECT_EQ(reader.ConnectionCount(), 1U);
    EXPECT_EQ(reader.ContextCount(), 1U);
}

}  // namespace
}  // namespace valcora::test
