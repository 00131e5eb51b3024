#include "tests/token/connection/handmade_card.h"
#include "token/auth/card_transaction.h"
#include "token/cache/card_mod_folder.h"

namespace valcora::test {
namespace {

class Counters : public HandmadeCard {
protected:
    void SetUp() override { ConnectToToken(); }

    Bytes& File() { return Data("QENCARDMOD", 0x4001); }
    std::string Directory() { return ToHex(ByteView{Data("QENCARDMOD", 0xDDDD)}.subspan(20, 21)); }
    u32 Read(ValcoraToken& asker) { return asker.ReadObjectChangeCounter(CounterSource::AnyCopy); }
};

TEST_F(Counters, AMissingFolderIsMadeInThePublicZone) {
    EXPECT_EQ(Read(token), 0U);
    ASSERT_NE(card.FindDf("PUBLIC")->FindDf("QENCARDMOD"), nullptr);
    EXPECT_EQ(card.FindDf("QENCARDMOD")->lifeCycle, sim::LifeCycle::Operational);
    EXPECT_EQ(ToHex(File()), "00 06 00 00 00 00 00 00");
    EXPECT_EQ(Data("QENCARDMOD", 0x4003), File());
    EXPECT_EQ(ToHex(Data("QENCARDMOD", 0x4002)), "00 08 6D 73 63 70 00 00 00 00");
    EXPECT_EQ(Data("QENCARDMOD", 0x4000).size(), 18U);
    EXPECT_EQ(ToHex(ByteView{Data("QENCARDMOD", 0x4000)}.first(10)), "00 10 53 4F 52 56 45 4B 53 4E");
    EXPECT_EQ(Directory(), "63 61 72 64 61 70 70 73 40 02 63 61 72 64 63 66 32 00 40 03 FF");
    EXPECT_EQ(std::ranges::count(Data("QENCARDMOD", 0xDDDD), 0xFF), 960);
}

TEST_F(Counters, TheAdministrationFormLacksTheSecondFile) {
    SelectOrCreateCardModFolder(token.Card(), 1, CardModFiles::WithoutSecondCounters);
    EXPECT_EQ(card.Find("QENCARDMOD", 0x4003), nullptr);
    EXPECT_EQ(Directory(), "63 61 72 64 61 70 70 73 40 02 FF FF FF FF FF FF FF FF FF FF FF");
}

TEST_F(Counters, ANewFolderReplacesEveryCopy) {
    token.SharedMemory().Image() = {
        .objectChangeCounterValid = 1, .pinChangeCounter = 9, .pinChangeCounterValid = 1};
    token.Card().SelectDF(StringFID{"PUBLIC"});
    token.CreateCardModFolder({.objects = 0x00070005, .pins = 0x2A});
    EXPECT_EQ(ToHex(File()), "00 06 00 2A 05 00 07 00");
    EXPECT_EQ(Read(token), 0x00070005U);
    EXPECT_EQ(token.ReadPinChangeCounter(), 0x2A);
}

TEST_F(Counters, CopiesSpareTheCardUnlessTheHostAsksForItsOwn) {
    OpenToken other{&host, reader.Name().c_str()};
    other.Connect(true);
    token.WriteObjectChangeCounter(1);
    token.WritePinChangeCounter(255);
    EXPECT_EQ(Read(other), 1U);

    other.AdvancePinChangeCounter();
    token.WriteObjectChangeCounter(2);
    EXPECT_EQ(ToHex(File()), "00 06 00 00 02 00 00 00");
    File() = Hex("00 06 00 09 03 00 00 00");
    card.ClearLog();
    EXPECT_EQ(std::tuple(Read(token), Read(other)), std::tuple(2U, 1U));
    EXPECT_EQ(Sent("80 30 B0"), 0);
    // Whether a kept PIN may be presented is the card's to say, so that counter is never a copy's. The same
    // read brings the other one.
    EXPECT_EQ(token.ReadPinChangeCounter(), 9);
    EXPECT_EQ(Sent("80 30 B0"), 1);
    EXPECT_EQ(Read(token), 3U);

    EXPECT_EQ(other.ReadObjectChangeCounter(CounterSource::Card), 3U);
    EXPECT_EQ(std::tuple(Read(token), Read(other)), std::tuple(3U, 3U));
}

// Within a transaction no other process reaches the card, so what was read of the counter file serves until
// the transaction ends, also past the end of one nested in it. It must not outlive the file, nor the token's
// trust in what it read: the card below is changed behind the token's back to show which is answered.
TEST_F(Counters, AReadingServesTheWholeTransactionAndNoLongerThanItsFile) {
    const auto dropFolder = [&] {
        const sim::File* folder = card.FindDf("QENCARDMOD");
        std::erase_if(card.FindDf("PUBLIC")->children,
                      [&](const sim::File& file) { return &file == folder; });
    };
    const std::tuple<const char*, std::function<void()>, u8> cases[] = {
        {"nothing", [] {}, 1},
        {"a nested transaction",
         [&] {
             token.BeginTokenTransaction(false, false);
             token.EndTokenTransaction(false);
         },
         1},
        {"a nested transaction that the host ends",
         [&] {
             token.BeginTokenTransaction(false, false);
             token.EndTokenTransactionNoClear();
         },
         1},
        {"a folder made in place of a lost one", dropFolder, 0},
        {"a folder created by the token",
         [&] {
             dropFolder();
             token.Card().SelectDF(StringFID{"PUBLIC"});
             token.CreateCardModFolder({.objects = 5, .pins = 0});
         },
         0},
        {"every copy dropped", [&] { token.InvalidateSharedCopies(); }, 9},
    };
    for (const auto& [name, between, expected] : cases) {
        SCOPED_TRACE(name);
        token.BeginTokenTransaction(false, false);
        Read(token);
        File() = Hex("00 06 00 01 02 00 00 00");
        token.InvalidateSharedCopies();
        EXPECT_EQ(token.ReadPinChangeCounter(), 1);
        File() = Hex("00 06 00 09 03 00 00 00");
        between();
        EXPECT_EQ(token.ReadPinChangeCounter(), expected);
        token.EndTokenTransaction(false);
        EXPECT_EQ(token.ReadPinChangeCounter(), expected == 1 ? 9 : expected);
        EXPECT_EQ(reader.TransactionDepth(), 0U);
    }
}

// What ends a reading, or marks the card, apart from the token's use of it.
TEST(CardTransaction, AReadingGoesWithItsTransactionAndWithAReconnection) {
    const CardCounters read{.objects = 7, .pins = 3};
    CardTransaction outside;
    outside.CountersRead(read);
    EXPECT_FALSE(outside.Reading());

    CardTransaction nested;
    nested.Begun();
    nested.CountersRead(read);
    EXPECT_FALSE(nested.NeedsPlatformBegin());
    nested.Begun();
    EXPECT_FALSE(nested.Ended());
    EXPECT_TRUE(nested.Reading());
    EXPECT_TRUE(nested.Ended());
    EXPECT_FALSE(nested.Reading());
    EXPECT_TRUE(nested.NeedsPlatformBegin());
    // An end without a begin is the platform's to refuse.
    EXPECT_TRUE(nested.Ended());

    CardTransaction reconnected;
    reconnected.Begun();
    reconnected.CountersRead(read);
    reconnected.Reconnected();
    EXPECT_FALSE(reconnected.Reading());
    EXPECT_TRUE(reconnected.WantsTicketKey() && reconnected.IsCardToConfirm());
    EXPECT_FALSE(reconnected.WasCardRemoved());

    CardTransaction removed;
    removed.CardRemoved();
    removed.Reconnected();
    removed.CardConfirmed();
    EXPECT_TRUE(removed.WasCardRemoved());
    removed.Forget();
    EXPECT_FALSE(removed.WasCardRemoved() || removed.IsCardToConfirm() || removed.WantsTicketKey());
}

TEST_F(Counters, AWriteWhoseAnswerIsLostLeavesNoStaleCopy) {
    // Within a transaction what was read of the card serves until its end, and must not outlive such a write.
    for (const u8 value : {u8{4}, u8{6}}) {
        const bool inTransaction = value == 6;
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside one");
        if (inTransaction) {
            token.BeginTokenTransaction(false, false);
        }
        Read(token);
        token.ReadPinChangeCounter();
        card.InjectFault(sim::StartsWith(Hex("80 30 D6")), sim::Fault::FailAfter());
        EXPECT_CK(token.WritePinChangeCounter(value), ckeDeviceError);
        EXPECT_EQ(token.ReadPinChangeCounter(), value);
        card.InjectFault(sim::StartsWith(Hex("80 30 D6")), sim::Fault::FailAfter());
        EXPECT_CK(token.WriteObjectChangeCounter(value + 1), ckeDeviceError);
        EXPECT_EQ(Read(token), value + 1U);
        if (inTransaction) {
            token.EndTokenTransaction(false);
        }
    }

    File().resize(7);
    EXPECT_CK(token.ReadObjectChangeCounter(CounterSource::Card), ckeDeviceError);
}

}  // namespace
}  // namespace valcora::test
