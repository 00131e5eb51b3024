// What other tests rely on in the stand-in reader, beyond the contract that it shares with the real service.
#include "sim/reader/reader.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "sim/reader/scripted_card.h"

namespace valcora::sim {
namespace {

using namespace platform::pcsc;

class StandInReader : public testing::Test {
protected:
    StandInReader() { EXPECT_EQ(EstablishContext(kScopeUser, nullptr, nullptr, &context), kSuccess); }

    Result TryConnect(CardHandle& handle, u32 shareMode, u32 protocols = kProtocolT1) {
        return Connect(context, reader.Name().c_str(), shareMode, protocols, &handle, &protocol);
    }
    CardHandle Open() {
        CardHandle handle = 0;
        EXPECT_EQ(TryConnect(handle, kShareShared), kSuccess);
        return handle;
    }
    Result Reopen(CardHandle handle) {
        return Reconnect(handle, kShareShared, kProtocolT1, kLeaveCard, &protocol);
    }
    // The default capacity holds a status word and no data, so a reply with even one byte of data
    // does not fit.
    static Result Send(CardHandle handle, u32 capacity = 2, const ProtocolHeader& header = kT1Header) {
        const u8 command[] = {0x80, 0x00, 0x00, 0x00};
        Bytes reply(capacity);
        return Transmit(handle, &header, command, sizeof command, nullptr, reply.data(), &capacity);
    }
    Result AskStatus(CardHandle handle) {
        char name[200];
        u8 atr[32];
        u32 nameLength = sizeof name;
        u32 atrLength = sizeof atr;
        u32 state = 0;
        return Status(handle, name, &nameLength, &state, &protocol, atr, &atrLength);
    }
    template <class Action>
    std::future<Result> StartWaiting(Action action) {
        auto result = std::async(std::launch::async, action);
        // The loop ends when the call is seen waiting or when it has already returned; without the
        // second condition, an action that never blocks would keep it running for ever. The
        // expectation below then fails for such an action.
        while (reader.WaitingCalls() == 0 &&
               result.wait_for(std::chrono::milliseconds{1}) != std::future_status::ready) {
        }
        EXPECT_EQ(reader.WaitingCalls(), 1U);
        return result;
    }

    ScriptedCard card;
    // Declared after the card, since members are built in this order and the reader is given the
    // card.
    Reader reader{card};
    Context context = 0;
    u32 protocol = 0;
};

TEST_F(StandInReader, TransactionsNestAndKeepOthersWaiting) {
    const CardHandle holder = Open();
    const CardHandle other = Open();
    ASSERT_EQ(BeginTransaction(holder), kSuccess);
    ASSERT_EQ(BeginTransaction(holder), kSuccess);
    EXPECT_EQ(EndTransaction(other, kLeaveCard), kNotTransacted);

    auto sent = StartWaiting([&] { return Send(other); });
    // The depth goes from 2 to 1, so the other connection's command is still held back and the
    // card has seen nothing. Only the second end lets it through.
    EXPECT_EQ(EndTransaction(holder, kLeaveCard), kSuccess);
    EXPECT_EQ(reader.TransactionDepth(), 1U);
    EXPECT_TRUE(card.Commands().empty());
    EXPECT_EQ(EndTransaction(holder, kLeaveCard), kSuccess);
    EXPECT_EQ(sent.get(), kSuccess);
}

TEST_F(StandInReader, ResetIsReportedWhereAskedUntilTheReconnect) {
    const CardHandle handle = Open();
    reader.ResetCard();
    EXPECT_EQ(card.ResetCount(), 1U);
    EXPECT_EQ(BeginTransaction(handle), kCardWasReset);
    EXPECT_EQ(reader.TransactionDepth(), 0U);

    // Now the begin succeeds in spite of the reset, and the status is the first to tell of it. The
    // transaction so begun outlives the reconnect: the depth is still 1 at the end.
    reader.SetResetReport(ResetReport::AtStatus);
    EXPECT_EQ(BeginTransaction(handle), kSuccess);
    EXPECT_EQ(AskStatus(handle), kCardWasReset);
    EXPECT_EQ(Send(handle), kCardWasReset);
    EXPECT_EQ(Reopen(handle), kSuccess);
    EXPECT_EQ(AskStatus(handle), kSuccess);
    EXPECT_EQ(reader.TransactionDepth(), 1U);
}

TEST_F(StandInReader, MishapsOfTheCardBecomeResults) {
    const CardHandle handle = Open();
    // The four entries are used up in order, one for each Send. The first reply has three bytes
    // and the buffer two.
    card.Answer({0x01, 0x90, 0x00});
    card.Suffer(Outcome::Failed);
    card.Suffer(Outcome::Reset);
    card.Suffer(Outcome::Pulled);
    EXPECT_EQ(Send(handle), kInsufficientBuffer);
    EXPECT_EQ(Send(handle), kCommunicationError);
    EXPECT_EQ(Send(handle), kCardWasReset);
    // This refused begin uses up no entry, so the removal is still to come for the Send after the
    // reconnect.
    EXPECT_EQ(BeginTransaction(handle), kCardWasReset);

    ASSERT_EQ(Reopen(handle), kSuccess);
    ASSERT_EQ(BeginTransaction(handle), kSuccess);
    EXPECT_EQ(Send(handle), kCardWasRemoved);
    EXPECT_EQ(reader.TransactionDepth(), 0U);
    EXPECT_EQ(Reopen(handle), kNoCard);
    // The result tells of the removal, yet the connection is given up all the same.
    EXPECT_EQ(Disconnect(handle, kLeaveCard), kCardWasRemoved);
    EXPECT_EQ(reader.ConnectionCount(), 0U);
}

TEST_F(StandInReader, ProtocolAndSharingAreEnforced) {
    CardHandle handle = 0;
    CardHandle other = 0;
    reader.SetProtocol(kProtocolT0);
    // TryConnect offers T=1 alone unless told otherwise, which a T=0 card cannot accept.
    EXPECT_EQ(TryConnect(handle, kShareShared), kProtocolMismatch);
    ASSERT_EQ(TryConnect(handle, kShareExclusive, kProtocolT0 | kProtocolT1), kSuccess);
    EXPECT_EQ(protocol, kProtocolT0);
    EXPECT_EQ(Send(handle), kProtocolMismatch);
    EXPECT_EQ(Send(handle, 2, kT0Header), kSuccess);
    EXPECT_EQ(TryConnect(other, kShareShared, kProtocolT0), kSharingViolation);
}

TEST_F(StandInReader, InjectedResultsStrikeOnceAndDoNothingElse) {
    const CardHandle handle = Open();
    // The last argument is how many calls pass first, counted from the injection: 1 strikes the
    // second Send and 2 the third. The struck calls never reach the card, so it sees two commands
    // of four.
    reader.InjectResult(Call::Transmit, kSystemBrokenPipe, 1);
    reader.InjectResult(Call::Transmit, kTimeout, 2);
    EXPECT_EQ(Send(handle), kSuccess);
    EXPECT_EQ(Send(handle), kSystemBrokenPipe);
    EXPECT_EQ(Send(handle), kTimeout);
    EXPECT_EQ(Send(handle), kSuccess);
    EXPECT_EQ(card.Commands().size(), 2U);
}

TEST_F(StandInReader, WaitEndsWithARemovalOrWithTheService) {
    ReaderState state{reader.Name().c_str()};
    const auto wait = [&] {
        // Handing back the last state makes the next call wait for a change from it. The first
        // call starts from zero, which PC/SC takes as a state unknown to the caller, and so
        // returns at once.
        state.currentState = state.eventState;
        return GetStatusChange(context, kInfinite, &state, 1);
    };
    ASSERT_EQ(wait(), kSuccess);
    // The upper 16 bits count the card's events: 1 for the card present, 2 after its removal.
    EXPECT_EQ(state.eventState, 0x10000 | kStatePresent | kStateChanged);

    auto removal = StartWaiting(wait);
    reader.Remove();
    EXPECT_EQ(removal.get(), kSuccess);
    EXPECT_EQ(state.eventState, 0x20000 | kStateEmpty | kStateChanged);

    auto stop = StartWaiting(wait);
    reader.StopService();
    EXPECT_EQ(stop.get(), kServiceStopped);
    EXPECT_EQ(wait(), kNoService);
    reader.StartService();
    // The service is back, but the context belonged to the one that stopped.
    EXPECT_EQ(wait(), kInvalidHandle);
}

}  // namespace
}  // namespace valcora::sim
