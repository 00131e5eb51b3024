#include "tests/token/connection/handmade_card.h"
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
    token.CreateCardModFolder(0x00070005);
    EXPECT_EQ(ToHex(File()), "00 06 00 00 05 00 07 00");
    EXPECT_EQ(Read(token), 0x00070005U);
    EXPECT_EQ(token.ReadPinChangeCounter(), 0);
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
