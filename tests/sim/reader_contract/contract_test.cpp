// What the library needs of a PC/SC service. It runs against the stand-in and against the real one, so that
// the two cannot drift apart.
#include "platform/dynamic_library.h"
#include "platform/pcsc.h"
#include "sim/reader/test_reader.h"
#include "tests/sim/talker.h"
#include "valcora/exports.h"

namespace valcora::test {
namespace {

// Sends the same calls through the library's flat functions to whichever PC/SC service stands
// behind the TestReader, and checks result codes, event counts and the state left on the card.
// Talkers are made for each test, and the reader's own operations reset, remove or exchange the
// card between calls. Event counts are compared with one read at the start of the test, never with
// fixed numbers. A verified key serves as the mark of the card's state: it lasts until a reset or
// a removal wipes it out.
constexpr u8 kT1 = TirelLib::kProtocolT1;
// Spaced as ToHex writes it, since the first test compares the two as text.
constexpr const char* kAtr = "3B D6 18 00 81 B1 80 7D 1F 03 80 51 00 61 10 30 8F";

class ReaderContract : public testing::Test {
protected:
    // Presence and the count of events; nothing is waited for, since the reader's operations do that.
    std::pair<bool, u32> NextEvent(const Talker& watcher) {
        u32 present = 0;
        u32 count = 0;
        EXPECT_EQ(TirelWaitForCardEvent(watcher.get(), &present, 0, &count), kOk);
        return {present != 0, count};
    }

    // Asked without a wait, and without disturbing the waits of the talker.
    static u16 EventCount(const Talker& talker) {
        u16 count = 0;
        EXPECT_EQ(TirelGetCardEventCount(talker.get(), &count), kOk);
        return count;
    }

    sim::TestReader reader;
    u16 sw = 0;
};

TEST_F(ReaderContract, ReaderAndCardAreSeenWithoutAConnection) {
    const Talker talker = NewTalker(reader.Name());
    // The first call, without a buffer, yields the length, and the second fills a string of that
    // size.
    u32 length = 0;
    std::string names(talker->ListReaders(nullptr, &length), '?');
    talker->ListReaders(names.data(), &length);
    // The names come as one list with a null after each. Searching with that null keeps a longer
    // name that merely begins like this one from matching.
    EXPECT_NE(names.find(reader.Name() + '\0'), std::string::npos) << names;

    Bytes atr(36);
    length = LengthOf(atr);
    ASSERT_EQ(TirelGetATR(talker.get(), atr.data(), &length), kOk);
    EXPECT_EQ(ToHex(ByteView{atr}.first(length)), kAtr);

    const u16 count = EventCount(talker);
    EXPECT_EQ(NextEvent(talker), std::pair(true, u32{count}));
    u32 present = 0;
    // The talker has just learnt the present state and nothing has changed since, so the wait runs
    // out.
    EXPECT_EQ(TirelWaitForCardEvent(talker.get(), &present, 1, nullptr), TirelResult::WaitTimeoutReached);
    // Everything up to here was answered without a command to the card.
    EXPECT_EQ(reader.CommandCount(), 0U);

    EXPECT_EQ(TirelConnect(NewTalker("No such reader").get(), kT1, true), TirelResult::ReaderConnectFailed);
    EXPECT_EQ(TirelConnect(talker.get(), TirelLib::kProtocolT0, true), TirelResult::ReaderConnectFailed);
}

TEST_F(ReaderContract, LongCommandsAndRepliesPassInsideATransaction) {
    const Talker talker = ConnectTo(reader.Name());
    EXPECT_EQ(talker->GetProtocol(), kT1);
    EXPECT_EQ(talker->GetCardState(), platform::pcsc::kCardSpecific);
    // With false the connection is not to be shared, so it is refused while the first talker is
    // connected.
    EXPECT_EQ(TirelConnect(NewTalker(reader.Name()).get(), kT1, false), TirelResult::ReaderConnectFailed);
    ASSERT_EQ(TirelBeginTransaction(talker.get()), kOk);
    // Begun twice, the transaction takes two ends; the third, further down, fails.
    ASSERT_EQ(TirelBeginTransaction(talker.get()), kOk);

    // With its header and lengths, this command has 600 bytes.
    Bytes data(591);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A period of 251 does not line up with blocks of 128 or 256 bytes: data[256] is 5 and not
        // 0, so a block lost or repeated would change the content.
        data[i] = static_cast<u8>(i % 251);
    }
    Bytes reply(600);
    u32 length = LengthOf(reply);
    ASSERT_EQ(TirelHashWithAlgorithm(talker.get(), 1, 0, 0x80, data.data(), 591, reply.data(), &length, &sw),
              kOk);
    EXPECT_EQ(ToHex(ByteView{reply}.first(length)), ToHex(Hex("DA1D8D04B0280F95981A46EA5DC6EBCE8E84CD39")));

    VerifyTransportPin(talker);
    ASSERT_EQ(TirelCreateEF(talker.get(), 1, 0x0401, 512, 0, nullptr, &sw), kOk);
    data.resize(512);
    // The first four bytes name the file 0401 made above, and the next four announce 0x0200, that
    // is 512, bytes of data. The read below passes only the first four.
    Bytes path = Hex("8B020401 8D820200");
    path.insert(path.end(), data.begin(), data.end());
    ASSERT_EQ(TirelWriteBinaryWithPath(talker.get(), path.data(), LengthOf(path), &sw), kOk);
    // The length is the buffer's size going in and the reply's coming out, so it has to be set
    // again after the hash.
    length = LengthOf(reply);
    ASSERT_EQ(TirelReadBinaryWithPath(talker.get(), 512, path.data(), 4, reply.data(), &length, &sw), kOk);
    EXPECT_EQ(ToHex(ByteView{reply}.first(length)), ToHex(data));

    // The reader does not cut a reply that is too long.
    ASSERT_EQ(TirelSetMaxTransmitSizes(talker.get(), 600, 513), kOk);
    // The 512 bytes and the status word make 514, one more than the 513 now allowed.
    EXPECT_EQ(TirelReadBinaryWithPath(talker.get(), 512, path.data(), 4, reply.data(), &length, &sw),
              TirelResult::NotExchanged);

    EXPECT_EQ(TirelEndTransaction(talker.get()), kOk);
    EXPECT_EQ(TirelEndTransaction(talker.get()), kOk);
    EXPECT_EQ(TirelEndTransaction(talker.get()), TirelResult::EndTransactionFailed);
    // Neither the failed exchange nor the end of the transaction has reset the card.
    EXPECT_TRUE(AnyKeyIsVerified(talker));
}

TEST_F(ReaderContract, ResetFailsEveryCallUntilTheReconnect) {
    const Talker talker = ConnectTo(reader.Name());
    VerifyTransportPin(talker);
    const u16 events = EventCount(talker);
    reader.ResetCard();
    // The count must stay as it was; the text is what a failure prints.
    EXPECT_EQ(EventCount(talker), events) << "a reset counts as an event";

    u64 handle = 0;
    ASSERT_EQ(TirelGetCardHandle(talker.get(), &handle), kOk);
    // Asked of the service directly, past the talker, to see the code that it gives for a reset.
    EXPECT_EQ(platform::pcsc::BeginTransaction(handle), platform::pcsc::kCardWasReset);
    EXPECT_EQ(TirelUnlockKey(talker.get(), 0, &sw), TirelResult::NotExchanged);
    EXPECT_THROW(talker->GetCardState(), TirelLib::CardStatusFailedError);

    ASSERT_EQ(TirelReconnect(talker.get(), kT1, true), kOk);
    EXPECT_EQ(TirelBeginTransaction(talker.get()), kOk);
    // The key verified before the reset is no longer so, though the connection is the same one
    // renewed.
    EXPECT_FALSE(AnyKeyIsVerified(talker));
}

TEST_F(ReaderContract, RemovalVoidsTheConnectionAndCountsAsAnEvent) {
    const Talker talker = ConnectTo(reader.Name());
    const Talker watcher = NewTalker(reader.Name());
    const u32 events = NextEvent(watcher).second;
    VerifyTransportPin(talker);
    const u8 pin[] = {'1', '2', '3', '4'};
    ASSERT_EQ(TirelCreatePIN(talker.get(), 0x1112, 5, pin, 4, nullptr, &sw), kOk);
    // Three of the four digits make a wrong PIN. The exchange itself succeeds, hence kOk, while
    // the card takes one of the five tries.
    ASSERT_EQ(TirelVerify(talker.get(), 0, pin, 3, &sw), kOk);

    reader.Remove();
    EXPECT_EQ(NextEvent(watcher), std::pair(false, events + 1));
    EXPECT_EQ(TirelBeginTransaction(talker.get()), TirelResult::BeginTransactionFailed);
    EXPECT_EQ(TirelReconnect(talker.get(), kT1, true), TirelResult::ReaderReconnectFailed);
    EXPECT_EQ(TirelConnect(watcher.get(), kT1, true), TirelResult::ReaderConnectFailed);

    reader.Reinsert();
    EXPECT_EQ(NextEvent(watcher), std::pair(true, events + 2));
    EXPECT_EQ(EventCount(talker), static_cast<u16>(events + 2));
    // The card's return does not revive the old connection: it has to be given up and a new one
    // made.
    EXPECT_EQ(TirelUnlockKey(talker.get(), 0, &sw), TirelResult::NotExchanged);
    EXPECT_EQ(TirelDisconnect(talker.get()), kOk);
    ASSERT_EQ(TirelConnect(talker.get(), kT1, true), kOk);
    EXPECT_FALSE(AnyKeyIsVerified(talker));
    // The spent try is kept through removal and return, unlike the verified key.
    EXPECT_EQ(reader.TriesLeft(0x1112), 4);

    reader.InsertNew(sim::Profile::Old);
    // Exchanging the card counts twice, once for the removal and once for the insertion. The new
    // card has no PIN 0x1112, so asking for its tries throws.
    EXPECT_EQ(NextEvent(watcher), std::pair(true, events + 4));
    EXPECT_THROW(reader.TriesLeft(0x1112), std::exception);
}

TEST_F(ReaderContract, BuiltLibraryReachesTheCard) {
    const platform::Handle library = platform::LoadDynamicLibrary(VALCORA_LIBRARY_FILE);
    // The type comes from the exported declaration, so the call through the pointer follows any
    // change of its parameters.
    auto* const isSupported = platform::FindEntryPoint<decltype(IsATRSupported)>(library, "IsATRSupported");
    ASSERT_NE(isSupported, nullptr);
    const Bytes atr = Hex(kAtr);
    u8 verificationType = 0;
    const auto probe = [&] {
        return isSupported(atr.data(), LengthOf(atr), reader.Name().c_str(), &verificationType);
    };

    reader.InsertNew(sim::Profile::Biometric);
    EXPECT_TRUE(probe());
    // The answer was not drawn from the ATR alone: commands reached the card.
    EXPECT_GT(reader.CommandCount(), 0U);
    reader.ResetCard();
    EXPECT_TRUE(probe());
    reader.Remove();
    EXPECT_FALSE(probe());
    reader.Reinsert();
    EXPECT_TRUE(probe());
    // Unloaded last, since the probe calls into the library.
    EXPECT_TRUE(platform::UnloadDynamicLibrary(library));
}

}  // namespace
}  // namespace valcora::test
