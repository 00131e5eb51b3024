/*
 * Checks the flat interface to a talker by the numeric results it hands to its callers. A fixture
 * creates the talker before each test and destroys it afterwards, while the tests walk through
 * argument checks, a connection's life, reading the ATR and the loss of the service. The simulated
 * reader supplies the failures, and its counters show what a talker still holds.
 */
#include "cardlib/flat/reader.h"
#include "talker_fixture.h"

// The numbers reach the host, so they are spelt out.
#define EXPECT_RESULT(call, number) EXPECT_EQ(static_cast<u32>(call), u32{number})

namespace valcora::test {
namespace {

// A test that destroys the talker itself exchanges it for null, since the destructor destroys it
// again; a null handle is just refused with 16. The 0xEE bytes in buffer and the 7 in present are
// marks that show whether a call wrote there.
class FlatReader : public ReaderFixture {
protected:
    FlatReader() { TirelCreateTalker(reader.Name().c_str(), &talker); }
    ~FlatReader() override { TirelDestroyTalker(talker); }

    TirelResult SendRaw(u32 capacity) {
        Bytes command = Hex("00 A4 04 00");
        length = capacity;
        return TirelSendRawApdu(talker, command.data(), 4, buffer.data(), &length);
    }

    TirelTalkerHandle talker = nullptr;
    Bytes buffer = Bytes(37, 0xEE);
    u32 length = 0;
    u32 present = 7;
};

TEST_F(FlatReader, ChecksItsArguments) {
    // The handle is judged before the other arguments: null ones beside it still give 16, not 17.
    for (const TirelResult result :
         {TirelCreateTalker(nullptr, nullptr), TirelDestroyTalker(nullptr), TirelConnect(nullptr, 2, true),
          TirelReconnect(nullptr, 2, true), TirelDisconnect(nullptr), TirelGetATR(nullptr, nullptr, nullptr),
          TirelWaitForCardEvent(nullptr, nullptr, 0, nullptr), TirelMarkServiceDown(nullptr),
          TirelGetCardHandle(nullptr, nullptr), TirelGetContext(nullptr, nullptr),
          TirelSendRawApdu(nullptr, nullptr, 0, nullptr, nullptr), TirelSetMaxTransmitSizes(nullptr, 0, 0),
          TirelBeginTransaction(nullptr), TirelEndTransaction(nullptr)}) {
        EXPECT_RESULT(result, 16);
    }
    // A real handle as the start value shows that the refused creation sets it to null.
    TirelTalkerHandle other = talker;
    for (const TirelResult result :
         {TirelCreateTalkerVC(nullptr, &other), TirelIsVirtualChannelMode(nullptr),
          TirelGetATR(talker, buffer.data(), nullptr), TirelGetContext(talker, nullptr),
          TirelSendRawApdu(talker, buffer.data(), 0, buffer.data(), &length)}) {
        EXPECT_RESULT(result, 17);
    }
    EXPECT_EQ(other, nullptr);
    EXPECT_RESULT(TirelWaitForCardEvent(talker, nullptr, 0, nullptr), 1);

    // 149 is refused and 150 accepted below. The send size of 600 is dropped along with the
    // refused one, so the old value stays.
    EXPECT_RESULT(TirelSetMaxTransmitSizes(talker, 600, 149), 36);
    EXPECT_EQ(talker->GetMaxSendSize(), 65535U);
    EXPECT_RESULT(TirelSetMaxTransmitSizes(talker, 150, 151), 0);
    EXPECT_EQ(talker->GetMaxRecvSize(), 151U);
    EXPECT_EQ(reader.ContextCount(), 0U);
}

TEST_F(FlatReader, FollowsAConnectionThroughItsLife) {
    EXPECT_RESULT(TirelReconnect(talker, 2, true), 1);
    EXPECT_RESULT(TirelBeginTransaction(talker), 9);
    EXPECT_RESULT(SendRaw(2), 9);
    // A failure to reach the service is not remembered; a later connect establishes the context
    // anew.
    reader.InjectResult(Call::EstablishContext, pcsc::kNoService);
    EXPECT_RESULT(TirelConnect(talker, 2, true), 2);
    EXPECT_RESULT(TirelConnect(talker, 1, true), 7);
    EXPECT_RESULT(TirelConnect(talker, 2, true), 0);
    EXPECT_RESULT(TirelConnect(talker, 2, true), 6);

    u64 handle = 0;
    EXPECT_RESULT(TirelGetContext(talker, &handle), 0);
    EXPECT_EQ(handle, reader.LastCall(Call::Connect).handle);
    // No transaction is open, yet the call reaches the reader, and the handle recorded there
    // serves the next check.
    EXPECT_RESULT(TirelEndTransaction(talker), 33);
    EXPECT_RESULT(TirelGetCardHandle(talker, &handle), 0);
    EXPECT_EQ(handle, reader.LastCall(Call::EndTransaction).handle);

    // The reply is three bytes long. Room for two fails with 18 but uses up an answer, hence the
    // second copy.
    Script({"01 6A 82", "01 6A 82"});
    EXPECT_RESULT(SendRaw(2), 18);
    EXPECT_RESULT(SendRaw(36), 0);
    EXPECT_EQ(ToHex(ByteView{buffer}.first(length)), "01 6A 82");

    // A failed disconnect keeps the connection: the calls after it give 32 and 35, not the 9 for
    // no connection.
    reader.InjectResult(Call::Disconnect, pcsc::kTimeout);
    EXPECT_RESULT(TirelDisconnect(talker), 10);
    reader.Remove();
    EXPECT_RESULT(TirelBeginTransaction(talker), 32);
    EXPECT_RESULT(TirelReconnect(talker, 2, true), 35);
    EXPECT_RESULT(TirelDisconnect(talker), 0);
    EXPECT_RESULT(TirelDisconnect(talker), 9);

    reader.Insert(card);
    EXPECT_RESULT(TirelConnect(talker, 2, true), 0);
    EXPECT_RESULT(TirelDestroyTalker(std::exchange(talker, nullptr)), 0);
    EXPECT_EQ(reader.ConnectionCount() + reader.ContextCount(), 0U);
}

TEST_F(FlatReader, ReadsTheAtrWithoutAConnection) {
    card.SetAtr(Hex("3B 02 14 50"));
    length = 3;
    EXPECT_RESULT(TirelGetATR(talker, buffer.data(), &length), 12);
    EXPECT_EQ(length, 3U);
    EXPECT_EQ(buffer[0], 0xEE);

    // Room for six takes the four ATR bytes and two zeros; the seventh byte keeps its mark.
    length = 6;
    EXPECT_RESULT(TirelGetATR(talker, buffer.data(), &length), 0);
    EXPECT_EQ(length, 4U);
    EXPECT_EQ(ToHex(ByteView{buffer}.first(7)), "3B 02 14 50 00 00 EE");

    reader.InjectResult(Call::GetStatusChange, pcsc::kUnknownReader);
    EXPECT_RESULT(TirelGetATR(talker, buffer.data(), &length), 11);
}

TEST_F(FlatReader, OnlyTheWaitTellsOfALostService) {
    EXPECT_RESULT(TirelWaitForCardEvent(talker, &present, 0, nullptr), 0);
    EXPECT_EQ(std::exchange(present, 7), 1U);
    // 0x8010001E must come last, because the talker gives up after it and answers the next wait
    // with 34.
    for (const auto& [answer, number] :
         {std::pair{0x8010000AU, 14U}, {6U, 37U}, {0x80100001U, 13U}, {0x8010001EU, 42U}}) {
        reader.InjectResult(Call::GetStatusChange, answer);
        EXPECT_RESULT(TirelWaitForCardEvent(talker, &present, 0, nullptr), number);
    }
    EXPECT_RESULT(TirelWaitForCardEvent(talker, &present, 0, nullptr), 34);
    EXPECT_EQ(present, 7U);
    EXPECT_RESULT(TirelBeginTransaction(talker), 1);
}

// Another process would wait on the reader for as long as this one lives.
TEST_F(FlatReader, ATalkerMarkedDownStillLetsGoOfWhatItHolds) {
    EXPECT_RESULT(TirelConnect(talker, 2, true), 0);
    EXPECT_RESULT(TirelBeginTransaction(talker), 0);
    reader.InjectResult(Call::GetStatusChange, 0x8010001E);
    EXPECT_RESULT(TirelWaitForCardEvent(talker, &present, 0, nullptr), 42);
    EXPECT_RESULT(TirelDestroyTalker(std::exchange(talker, nullptr)), 0);
    // The test has to stop here on failure: the next talker would wait for a transaction that is
    // still held.
    ASSERT_EQ(reader.TransactionDepth(), 0U);
    EXPECT_EQ(reader.ConnectionCount() + reader.ContextCount(), 0U);

    TirelTalkerHandle next = nullptr;
    ASSERT_EQ(TirelCreateTalker(reader.Name().c_str(), &next), TirelResult::Ok);
    EXPECT_RESULT(TirelConnect(next, 2, true), 0);
    EXPECT_RESULT(TirelBeginTransaction(next), 0);
    EXPECT_RESULT(TirelDestroyTalker(next), 0);
    EXPECT_EQ(reader.TransactionDepth() + reader.ConnectionCount() + reader.ContextCount(), 0U);
}

}  // namespace
}  // namespace valcora::test
