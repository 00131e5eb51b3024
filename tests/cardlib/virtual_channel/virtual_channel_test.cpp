// The library settles its routing once per process, so each case is a test of its own, and runs in a process
// of its own also where the program runs whole.

#include <array>
#include <thread>

#include "cardlib/flat/reader.h"
#include "platform/process.h"
#include "sim/plugins/channel/channel.h"
#include "tests/cardlib/transport/talker_fixture.h"
#include "tests/support/between_tests.h"
#include "tests/support/replacements/manual_clock.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

using sim::ChannelScript;
using sim::ChannelVariant;

// The card answers on either route, so a reply alone does not tell which one was taken. The tests
// tell them apart by the calls that the scripted channel counts.
class VirtualChannel : public ReaderFixture {
protected:
    // In `list`, '@' stands for the name of this program.
    static void ListPrograms(std::string list) {
        // Only the first '@' is replaced.
        if (const std::size_t at = list.find('@'); at != std::string::npos) {
            list.replace(at, 1, platform::QueryProgramName().name);
        }
        MachineSettings().SetText("citrixApps", list);
    }

    // Whether a new talker's command travels over the channel. It must reach the card either way.
    bool UsesChannel(const ChannelScript& channel, bool permission) {
        // A test may ask several times on one channel, so what matters is whether the count has
        // moved, not whether it is zero.
        const u32 before = channel.transmit.calls;
        PcscTalker talker{permission};
        Open(talker);
        EXPECT_EQ(Exchange(talker, Hex("80 00 00 00")), "90 00");
        return channel.transmit.calls != before;
    }

    static bool InChannelMode() {
        bool answer = false;
        EXPECT_EQ(TirelIsVirtualChannelMode(&answer), TirelResult::Ok);
        return answer;
    }
};

TEST_F(VirtualChannel, ServesEveryTalkerOfAListedProgram) {
    // Comes before anything that loads the channel or creates a talker, as either could affect the
    // routing that the process settles.
    IN_A_PROCESS_OF_ITS_OWN();
    const ChannelScript& channel = sim::LoadChannel();
    ListPrograms("other.exe;@;third.exe");
    EXPECT_TRUE(UsesChannel(channel, false));
    // The first talker settled the routing. Taking the program off the list afterwards must
    // neither move later talkers to the platform nor set the channel up again.
    ListPrograms("other.exe");
    EXPECT_TRUE(UsesChannel(channel, true));
    EXPECT_EQ(channel.initializations, 1U);
}

TEST_F(VirtualChannel, IsSetUpOnceWhenThreadsStartTogether) {
    IN_A_PROCESS_OF_ITS_OWN();
    const ChannelScript& channel = sim::LoadChannel();
    ListPrograms("@");
    std::array<std::jthread, 4> threads;
    for (std::jthread& thread : threads) {
        thread = std::jthread{[&] { EXPECT_TRUE(UsesChannel(channel, false)); }};
    }
    // Assigning empty threads joins the running ones, so the counts below are read only after all
    // four have finished.
    threads = {};
    EXPECT_EQ(channel.initializations, 1U);
    // One thread may see another's call and take it for its own, so it is this total, one command
    // from each, that shows that all of them used the channel.
    EXPECT_EQ(channel.transmit.calls, threads.size());
}

class UnlistedProgram : public VirtualChannel, public testing::WithParamInterface<const char*> {};

TEST_P(UnlistedProgram, StaysWithThePlatform) {
    IN_A_PROCESS_OF_ITS_OWN();
    const ChannelScript& channel = sim::LoadChannel();
    ListPrograms(GetParam());
    // Permission does not stand in for an entry in the list.
    EXPECT_FALSE(UsesChannel(channel, true));
    EXPECT_EQ(channel.initializations, 0U);
    // This answer follows the loaded library and its mode, not the list, so it is true though no
    // talker was routed there.
    EXPECT_TRUE(InChannelMode());
}

// Near misses that must not count as an entry: among them the program's name with an x added, and
// the right name behind an empty first entry.
INSTANTIATE_TEST_SUITE_P(Lists, UnlistedProgram,
                         testing::Values("", "@x;virtual_channel", ";@",
                                         "VIRTUAL_CHANNEL_TESTS;VIRTUAL_CHANNEL_TESTS.exe"));

TEST_F(VirtualChannel, SecondModeServesOnlyTalkersWithPermission) {
    IN_A_PROCESS_OF_ITS_OWN();
    ChannelScript& channel = sim::LoadChannel();
    channel.mode = sim::kChannelModeByPermission;
    // A busy answer to the initialisation does not keep permitted talkers off the channel, whereas
    // the 5 set further down refuses it.
    channel.initializeAnswer = sim::kChannelBusyAnswer;
    ListPrograms("@");
    EXPECT_FALSE(UsesChannel(channel, false));
    EXPECT_TRUE(UsesChannel(channel, true));
    EXPECT_TRUE(UsesChannel(channel, true));
    EXPECT_EQ(channel.initializations, 2U);
    EXPECT_TRUE(InChannelMode());

    // In this mode the initialisation still matters after earlier talkers have succeeded. Its
    // refusal is an error for a talker that asks for the channel, and of no concern to one that
    // does not.
    channel.initializeAnswer = 5;
    TirelTalkerHandle talker = nullptr;
    EXPECT_EQ(TirelCreateTalkerVC("Reader", &talker), TirelResult::Failure);
    EXPECT_EQ(TirelCreateTalker("Reader", &talker), TirelResult::Ok);
    TirelDestroyTalker(talker);

    // The mode is asked for anew at each question, and 3 does not count as a channel mode.
    channel.mode = 3;
    EXPECT_FALSE(InChannelMode());
}

TEST_F(VirtualChannel, ALibraryThatArrivesLateChangesNoRouting) {
    IN_A_PROCESS_OF_ITS_OWN();
    EXPECT_FALSE(InChannelMode());
    // Creating this talker settles the routing while no channel is loaded.
    PcscTalker early{true};
    Open(early);

    ChannelScript& channel = sim::LoadChannel();
    channel.mode = sim::kChannelModeByPermission;
    // The question about the mode sees the new library at once, but the settled routing holds even
    // for a talker with permission.
    EXPECT_TRUE(InChannelMode());
    EXPECT_FALSE(UsesChannel(channel, true));
}

TEST_F(VirtualChannel, ARefusedInitialisationLeavesThePlatform) {
    IN_A_PROCESS_OF_ITS_OWN();
    ChannelScript& channel = sim::LoadChannel();
    // Here a refusal is not an error: the talker is created all the same, and its command reaches
    // the card through the platform.
    channel.initializeAnswer = 5;
    ListPrograms("@");
    EXPECT_FALSE(UsesChannel(channel, false));
    EXPECT_EQ(channel.initializations, 1U);
}

TEST_F(VirtualChannel, AMissingInitialisationLeavesThePlatform) {
    IN_A_PROCESS_OF_ITS_OWN();
    const ChannelScript& channel = sim::LoadChannel(ChannelVariant::WithoutInitialize);
    ListPrograms("@");
    EXPECT_FALSE(UsesChannel(channel, false));
}

TEST_F(VirtualChannel, ALibraryWithoutItsModeQueryIsAnError) {
    IN_A_PROCESS_OF_ITS_OWN();
    sim::LoadChannel(ChannelVariant::WithoutMode);
    EXPECT_THROW(PcscTalker{false}, PCSCMutexError);
    // Starts as true so that a false written before the failure would be noticed.
    bool untouched = true;
    EXPECT_EQ(TirelIsVirtualChannelMode(&untouched), TirelResult::Failure);
    EXPECT_TRUE(untouched);
}

TEST_F(VirtualChannel, AMissingCallGoesToThePlatformButNotItsMemory) {
    IN_A_PROCESS_OF_ITS_OWN();
    ChannelScript& channel = sim::LoadChannel(ChannelVariant::WithoutTransmitAndFree);
    // The far end supplies the memory itself: it stores a pointer to its list where `readers`
    // points. The length of 8 counts the six letters, the zero that ends the name and the one that
    // ends the list.
    channel.listReaders.farEnd = [](u64, const char*, char* readers, u32* length) {
        static char list[] = "Remote\0";
        *reinterpret_cast<char**>(readers) = list;
        *length = sizeof list;
        return pcsc::kSuccess;
    };
    ListPrograms("@");
    PcscTalker talker{false};
    Open(talker);
    // The connection went over the channel. Only the transmission, which this library lacks, falls
    // back to the platform.
    EXPECT_EQ(channel.connect.calls, 1U);
    EXPECT_EQ(Exchange(talker, Hex("80 00 00 00")), "90 00");

    char names[20];
    u32 length = sizeof names;
    // The list lies in the channel's memory and the channel has no call to free it. Giving it to
    // the platform would free what the platform never allocated, so the talker reports an error
    // instead.
    EXPECT_TALKER_ERROR(talker.ListReaders(names, &length), FreeMemoryFailedError);
    EXPECT_EQ(reader.CallCount(Call::FreeMemory), 0U);
}

TEST_F(VirtualChannel, BusyAnswersAreRetriedForTheCardsCallsOnly) {
    IN_A_PROCESS_OF_ITS_OWN();
    ChannelScript& channel = sim::LoadChannel();
    ListPrograms("@");
    PcscTalker talker{false};
    talker.SetReaderName(reader.Name().c_str());
    u32 length = 0;

    // The calls that fail at their first busy answer get one each, and those that are retried get
    // two. A single one is enough to show that there is no retry.
    channel.establishContext.busyAnswers = channel.listReaders.busyAnswers = 1;
    channel.getStatusChange.busyAnswers = channel.endTransaction.busyAnswers = 1;
    channel.connect.busyAnswers = channel.reconnect.busyAnswers = channel.disconnect.busyAnswers = 2;
    channel.beginTransaction.busyAnswers = channel.transmit.busyAnswers = 2;

    // The first attempt uses up the busy answer of the context, so the second gets past it and
    // fails at the list.
    EXPECT_TALKER_ERROR(talker.ListReaders(nullptr, &length), EstablishContextFailedError);
    EXPECT_TALKER_ERROR(talker.ListReaders(nullptr, &length), ListReadersFailedError);
    EXPECT_TALKER_ERROR(talker.WaitForCardEvent(0, nullptr, nullptr, false), WaitForCardEventError);
    talker.Connect(TirelLib::kProtocolT1, true, true);
    talker.Reconnect(TirelLib::kProtocolT1, true);
    talker.BeginTransaction();
    EXPECT_EQ(Exchange(talker, Hex("80 00 00 00")), "90 00");
    EXPECT_TALKER_ERROR(talker.EndTransaction(), TransactionError);

    channel.transmit.refusal = pcsc::kCardWasRemoved;
    EXPECT_EQ(Exchange(talker, Hex("80 00 00 00")), "failed");
    // Two busy answers, the success and the refusal. A removed card is not a busy answer, so that
    // call is not repeated.
    EXPECT_EQ(channel.transmit.calls, 4U);
    talker.Disconnect();
    EXPECT_EQ(Sent().size(), 1U);
    // Five calls, connect, reconnect, begin, transmit and disconnect, each wait out two busy
    // answers of 20 ms: 200 in all.
    EXPECT_EQ(MillisecondsSlept(), 10U * 20);
}

TEST_F(VirtualChannel, StatusAndResetNeverUseIt) {
    IN_A_PROCESS_OF_ITS_OWN();
    const ChannelScript& channel = sim::LoadChannel();
    ListPrograms("@");
    PcscTalker talker{false};
    Open(talker);
    talker.BeginTransaction();
    EXPECT_EQ(reader.CallCount(Call::Status), 0U);
    talker.ResetCard(true, TirelLib::kProtocolT1, true);
    // A reset sent over the channel would have been counted as a reconnection here.
    EXPECT_EQ(channel.reconnect.calls, 0U);
}

TEST_F(VirtualChannel, LengthsFromTheFarEndAreNotTrusted) {
    IN_A_PROCESS_OF_ITS_OWN();
    ChannelScript& channel = sim::LoadChannel();
    channel.transmit.farEnd = [](u64, const pcsc::ProtocolHeader*, const u8*, u32, pcsc::ProtocolHeader*, u8*,
                                 u32* length) {
        // The length comes in as the room in the caller's buffer, so this claims one byte more
        // than fits and still reports success.
        ++*length;
        return pcsc::kSuccess;
    };
    channel.getStatusChange.farEnd = [](u64, u32, pcsc::ReaderState* state, u32) {
        // One more than the longest ATR, again with a result of success.
        state->atrLength = pcsc::kMaxAtrSize + 1;
        return pcsc::kSuccess;
    };
    ListPrograms("@");
    PcscTalker talker{false};
    Open(talker);
    // Believing the length would make the caller read past the end of its buffer.
    EXPECT_EQ(Exchange(talker, Hex("80 00 00 00")), "failed");
    u8 atr[100];
    u32 length = sizeof atr;
    EXPECT_TALKER_ERROR(talker.GetATR(atr, &length), GetATRFailedError);
}

}  // namespace
}  // namespace valcora::test
