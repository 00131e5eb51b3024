/*
 * Runs a talker against a simulated reader and card to pin down connecting, protocols, resets,
 * transactions, card events and the loss of the service. The Connection and Events tests begin
 * with a talker that is already open, while Ending builds and drops its own. Failures are staged
 * by injecting a result for a named call; the simulator's counters and recorded calls then show
 * what was left open.
 */
#include <functional>

#include "talker_fixture.h"

namespace valcora::test {
namespace {

using TirelLib::kProtocolRaw;
using TirelLib::kProtocolT1;
using Connection = TalkerFixture;

TEST_F(Connection, ListsReadersWithinTheCallersBuffer) {
    const sim::Reader second{"Z"};
    const std::string names = reader.Name() + '\0' + "Z" + '\0';
    // The list ends with an extra zero after the last name's own, hence one byte more. A null
    // buffer asks for this size, which comes back as the return value.
    const auto needed = static_cast<u32>(names.size() + 1);
    u32 length = 0;
    EXPECT_EQ(talker.ListReaders(nullptr, &length), needed);

    std::string buffer(needed + 1, '#');
    // One byte short, the call fails but writes the size needed into length. After success length
    // leaves out the closing zero, and the '#' shows that nothing was written past it.
    length = needed - 1;
    EXPECT_TALKER_ERROR(talker.ListReaders(buffer.data(), &length), ListReadersBufferTooShortError);
    ASSERT_EQ(length, needed);
    EXPECT_EQ(talker.ListReaders(buffer.data(), &length), 0U);
    EXPECT_EQ(length, needed - 1);
    EXPECT_EQ(buffer, names + '\0' + '#');
    EXPECT_EQ(reader.CallCount(Call::FreeMemory), 2U);

    reader.InjectResult(Call::ListReaders, pcsc::kNoReadersAvailable);
    EXPECT_TALKER_ERROR(talker.ListReaders(nullptr, &length), ListReadersNoReadersAvailableError);
    reader.InjectResult(Call::ListReaders, pcsc::kNoService);
    EXPECT_TALKER_ERROR(talker.ListReaders(buffer.data(), &length), ListReadersFailedError);
}

TEST_F(Connection, ConnectingAgainClosesTheOldHandle) {
    EXPECT_TALKER_ERROR(talker.Connect(kProtocolT1, true, true), ReaderAlreadyOpenError);
    // With the last argument false an open connection is replaced instead of refused.
    talker.Connect(kProtocolT1, false, false);
    EXPECT_EQ(reader.ConnectionCount(), 1U);
    EXPECT_EQ(reader.LastCall(Call::Connect).shareMode, pcsc::kShareExclusive);

    reader.Remove();
    EXPECT_TALKER_ERROR(talker.Connect(kProtocolT1, true, false), ReaderConnectFailedError);
    // The old connection goes before the new one is tried, so a failure leaves neither.
    EXPECT_EQ(talker.GetCardHandle(), 0U);
    EXPECT_EQ(reader.ConnectionCount(), 0U);
}

TEST_F(Connection, RecordsTheActiveProtocol) {
    EXPECT_EQ(talker.GetProtocol(), kProtocolT1);
    reader.SetProtocol(pcsc::kProtocolRaw);
    EXPECT_TALKER_ERROR(talker.Reconnect(kProtocolT1, true), ReaderReconnectFailedError);
    EXPECT_EQ(talker.GetProtocol(), kProtocolT1);
    talker.Reconnect(kProtocolRaw, true);
    EXPECT_EQ(talker.GetProtocol(), kProtocolRaw);
    EXPECT_EQ(reader.LastCall(Call::Reconnect).protocol, pcsc::kProtocolRaw);

    // Two protocol bits at once name no single active protocol. The call fails, yet the card
    // handle stays set.
    reader.SetProtocol(pcsc::kProtocolT0 | pcsc::kProtocolT1);
    EXPECT_TALKER_ERROR(talker.Connect(kProtocolT1, true, false), UndefinedProtocolError);
    EXPECT_NE(talker.GetCardHandle(), 0U);
}

TEST_F(Connection, ResetsTheCardOnlyWhenAsked) {
    talker.Reconnect(kProtocolT1, true);
    talker.BeginTransaction();
    talker.EndTransaction();
    talker.Disconnect();
    talker.Connect(kProtocolT1, true, true);
    EXPECT_EQ(card.ResetCount() + card.PowerOffCount(), 0U);

    // False powers the card off, true resets it. The two resets counted below are this method's
    // and DisconnectReset's.
    talker.ResetCard(false, kProtocolT1, true);
    EXPECT_EQ(card.PowerOffCount(), 1U);
    talker.ResetCard(true, kProtocolT1, true);
    EXPECT_EQ(talker.GetCardState(), pcsc::kCardSpecific);
    talker.DisconnectReset();
    EXPECT_EQ(card.ResetCount(), 2U);

    talker.Connect(kProtocolT1, true, true);
    reader.Remove();
    EXPECT_TALKER_ERROR(talker.GetCardState(), CardStatusFailedError);
    EXPECT_TALKER_ERROR(talker.DisconnectReset(), ReaderDisconnectFailedError);
}

TEST_F(Connection, BeginRecoversFromAResetOrLeavesNoTransaction) {
    // The reset shows up at the status call inside BeginTransaction, which must recover and end
    // with one open transaction, not two or none.
    reader.SetResetReport(sim::ResetReport::AtStatus);
    reader.ResetCard();
    talker.BeginTransaction();
    EXPECT_EQ(Send("80 00 00 00"), "90 00");
    EXPECT_EQ(reader.TransactionDepth(), 1U);
    talker.EndTransaction();

    // A failure after the transaction has begun must end it again: first the status call fails,
    // then the reconnection that recovery needs.
    reader.InjectResult(Call::Status, pcsc::kNoService);
    EXPECT_TALKER_ERROR(talker.BeginTransaction(), TransactionError);
    EXPECT_EQ(reader.TransactionDepth(), 0U);

    reader.ResetCard();
    reader.InjectResult(Call::Reconnect, pcsc::kSharingViolation);
    EXPECT_TALKER_ERROR(talker.BeginTransaction(), TransactionError);
    EXPECT_EQ(reader.TransactionDepth(), 0U);
}

TEST_F(Connection, BeginWorksWithTheLongestAtr) {
    // 33 bytes is the longest ATR that PC/SC allows, so a smaller buffer for it would make this
    // fail.
    card.SetAtr(Bytes(33, 0x3B));
    EXPECT_NO_THROW(talker.BeginTransaction());
}

using Ending = ReaderFixture;

// Other programs keep what they verified on the card: a talker that goes closes its connection and its
// context, inside a transaction too, and leaves the card as it is.
TEST_F(Ending, ATalkerThatGoesLeavesTheCardAsItIs) {
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
        {
            // The inner block destroys the talker before the counts are read.
            PcscTalker talker{false};
            Open(talker);
            if (inTransaction) {
                talker.BeginTransaction();
            }
            ASSERT_EQ(reader.ConnectionCount(), 1U);
        }
        EXPECT_EQ(reader.TransactionDepth(), 0U);
        EXPECT_EQ(reader.ConnectionCount(), 0U);
        EXPECT_EQ(reader.ContextCount(), 0U);
        EXPECT_EQ(card.ResetCount() + card.PowerOffCount(), 0U);
        EXPECT_EQ(reader.CallCount(Call::Disconnect), inTransaction ? 2U : 1U)
            << "the connection was left to the service";
    }
}

using Events = TalkerFixture;

TEST_F(Events, ReportsTheStateOnceAndThenOnlyChanges) {
    u32 first = 0;
    u32 count = 0;
    u32 present = 0;
    // The first wait reports the state at hand even with timeout 0. The next finds no change and
    // times out, but still fills in present.
    EXPECT_TRUE(talker.WaitForCardEvent(0, &first, nullptr, false));
    EXPECT_TALKER_ERROR(talker.WaitForCardEvent(0, nullptr, &present, false),
                        WaitForCardEventTimeoutReachedError);
    EXPECT_EQ(present, 1U);

    reader.Remove();
    reader.Insert(card);
    EXPECT_TRUE(talker.WaitForCardEvent(0, &count, nullptr, true));
    // Removing and inserting are two events. With the last argument true the count arrives in the
    // upper 16 bits, otherwise in the lower ones.
    EXPECT_EQ(count, (first + 2) << 16);

    reader.Remove();
    // The change is already pending, so the infinite wait returns, with false because the card is
    // gone.
    EXPECT_FALSE(talker.WaitForCardEvent(pcsc::kInfinite, &count, &present, false));
    EXPECT_EQ(count, first + 3);
    EXPECT_EQ(present, 0U);

    // 0x4000 rounds of two events add 0x8000, which sets the top bit of the 16-bit count. It comes
    // out sign-extended: if first were 0, the count 0x8003 would be given as 0xFFFF8003.
    for (u32 i = 0; i < 0x4000; ++i) {
        reader.Insert(card);
        reader.Remove();
    }
    talker.WaitForCardEvent(0, &count, nullptr, false);
    EXPECT_EQ(count, 0xFFFF8000 + first + 3);
}

TEST_F(Events, JudgesEachResultOfTheService) {
    // What the next wait gives tells whether the state was kept, forgotten, or the service given up.
    const char* const kept = "WaitForCardEventTimeoutReachedError";
    const char* const givenUp = "ReaderDisconnectedError";
    const struct {
        u32 result;
        const char* error;
        const char* nextWait;
    } cases[] = {
        {0x00000006, "WaitForCardEventInvalidHandle", kept},
        {0x80100001, "WaitForCardEventError", kept},
        {0x00000102, "WaitForCardEventTimeoutReachedError", kept},
        {0x00000066, "WaitForCardEventTimeoutReachedError", kept},
        {0x8010002E, "ReaderDisconnectedError", ""},
        {0x80100009, "ReaderDisconnectedError", ""},
        {0x8010001E, "ScardServiceIsDownError", givenUp},
        {0x80100012, "ScardServiceIsDownError", givenUp},
        {0x8010001D, "ScardServiceIsDownError", givenUp},
        {0x0000006D, "ScardServiceIsDownError", givenUp},
    };
    for (const auto& c : cases) {
        // Giving up is permanent, so each case needs its own watcher.
        PcscTalker watcher{false};
        watcher.SetReaderName(reader.Name().c_str());
        const auto wait = [&] { watcher.WaitForCardEvent(0, nullptr, nullptr, false); };
        // This uses up the first report. Afterwards a kept state times out, whereas a forgotten
        // one is reported again without an error, shown as an empty string.
        wait();
        reader.InjectResult(Call::GetStatusChange, c.result);
        EXPECT_EQ(TalkerErrorOf(wait), c.error) << std::hex << c.result;
        EXPECT_EQ(TalkerErrorOf(wait), c.nextWait) << std::hex << c.result;
    }
}

TEST_F(Events, AStoppedServiceIsGivenUpForGood) {
    // The failed exchange does not yet make the talker give up; the wait after it does, and
    // restarting the service does not revive that talker.
    reader.StopService();
    EXPECT_EQ(Send("80 00 00 00"), "failed");
    EXPECT_TALKER_ERROR(talker.WaitForCardEvent(0, nullptr, nullptr, false), ScardServiceIsDownError);
    reader.StartService();

    u8 buffer[40];
    u32 length = sizeof buffer;
    const std::function<void()> operations[] = {
        [&] { talker.ListReaders(nullptr, &length); },
        [&] { talker.Connect(kProtocolT1, true, false); },
        [&] { talker.Reconnect(kProtocolT1, true); },
        [&] { talker.ResetCard(true, kProtocolT1, true); },
        [&] { talker.GetATR(buffer, &length); },
        [&] { talker.GetCardState(); },
        [&] { talker.Disconnect(); },
        [&] { talker.DisconnectReset(); },
        [&] { Send("80 00 00 00"); },
        [&] { talker.BeginTransaction(); },
        [&] { talker.EndTransaction(); },
    };
    for (const auto& operation : operations) {
        EXPECT_EQ(TalkerErrorOf(operation), "ReaderDisconnectedError") << &operation - operations;
    }

    PcscTalker fresh{false};
    Open(fresh);
    EXPECT_EQ(Exchange(fresh, Hex("80 00 00 00")), "90 00");
}

}  // namespace
}  // namespace valcora::test
