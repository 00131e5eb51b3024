// The built library recognises cards. It reaches this program's reader over the virtual channel, which works
// alike on both systems.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "sim/plugins/channel/channel.h"
#include "sim/reader/reader.h"
#include "sim/reader/scripted_card.h"
#include "tests/support/between_tests.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/sandbox_system.h"
#include "valcora/exports.h"

namespace valcora::test {
namespace {

class CardSupport : public testing::Test {
protected:
    // Unloaded, the library forgets where it sent the card's calls.
    ~CardSupport() override { platform::UnloadDynamicLibrary(library); }

    void SetUp() override {
        ASSERT_NE(library, nullptr);
        MachineSettings().SetText("citrixApps", platform::QueryProgramName().name);
    }

    bool IsSupported(const char* readerName, HostTraceLog* log = nullptr) const {
        return platform::FindEntryPoint<decltype(CardIsSupportedByLib)>(library, "CardIsSupportedByLib")(
            readerName, log, nullptr, nullptr);
    }
    bool IsSupported(HostTraceLog* log = nullptr) const { return IsSupported(reader.Name().c_str(), log); }

    sim::ScriptedCard card;
    sim::Reader reader{card};
    sim::ChannelScript& channel = sim::LoadChannel();
    const std::string libraryFile = LibraryBesidePlugIns(VALCORA_LIBRARY_FILE);
    platform::Handle library = platform::LoadDynamicLibrary(libraryFile);
};

TEST_F(CardSupport, JudgesTheCardInTheReaderByItsAtr) {
    EXPECT_TRUE(IsSupported());
    EXPECT_FALSE(IsSupported("No such reader"));
    EXPECT_FALSE(IsSupported(nullptr, nullptr));

    reader.InjectResult(sim::Call::GetStatusChange, platform::pcsc::kNoService, 1);
    EXPECT_FALSE(IsSupported());

    card.SetAtr(Hex("3B 02 14 50"));
    EXPECT_FALSE(IsSupported());
    RegisteredCardSettings("Other").SetBinary("ATR", card.Atr());
    EXPECT_TRUE(IsSupported());

    reader.Remove();
    const u32 queries = channel.getStatusChange.calls;
    EXPECT_FALSE(IsSupported());
    EXPECT_EQ(channel.getStatusChange.calls, queries + 1);

    EXPECT_EQ(reader.CallCount(sim::Call::Connect), 0U);
    EXPECT_EQ(reader.ContextCount(), 0U);
}

TEST_F(CardSupport, WritesToTheLogItWasLastGiven) {
    LogCapture log;
    card.SetAtr(Hex("3B 02 14 50"));
    IsSupported(log.Primary());
    const std::string written = log.PrimaryText();
    EXPECT_TRUE(Contains(written, "ckExcept - code = e1")) << written;
    IsSupported();
    EXPECT_EQ(log.PrimaryText(), written);
}

TEST_F(CardSupport, UnloadingReleasesTheChannelOnlyIfItWasInitialised) {
    for (const u32 initializeAnswer : {5U, 0U}) {
        channel.initializeAnswer = initializeAnswer;
        IsSupported();
        EXPECT_EQ(channel.releases, 0U);
        ASSERT_TRUE(platform::UnloadDynamicLibrary(library));
        library = platform::LoadDynamicLibrary(libraryFile);
    }
    EXPECT_EQ(channel.initializations, 2U);
    EXPECT_EQ(channel.releases, 1U);
}

// Makes a talker, which loads the channel, and tells where that came from.
CHILD_ROLE(FindChannel) {
    const std::string& libraryFile = arguments.at(0);
    const platform::Handle library = platform::LoadDynamicLibrary(libraryFile);
    platform::FindEntryPoint<decltype(CardIsSupportedByLib)>(library, "CardIsSupportedByLib")(
        "No reader", nullptr, nullptr, nullptr);
    const platform::Handle channel = platform::FindLoadedLibrary("qenVCapi.dll");
    const std::string beside = std::filesystem::path{libraryFile}.replace_filename("qenVCapi.dll").string();
    if (channel == nullptr) {
        TellParent("none");
    } else {
        TellParent(channel == platform::LoadDynamicLibrary(beside) ? "beside the library" : "another");
    }
    return 0;
}

// Whoever can write to the folder that a program starts in, or to one on its search path, must not get code
// into every process that uses the card.
TEST(PlugIns, ComeFromBesideTheLibraryAndNotFromTheCurrentFolderOrTheSearchPath) {
    // It needs a plug-in folder that no test has put the channel in yet, and it changes the search path and
    // the current folder.
    IN_A_PROCESS_OF_ITS_OWN();
    namespace fs = std::filesystem;
    const std::string library = LibraryBesidePlugIns(VALCORA_LIBRARY_FILE);
    const fs::path planted = ScratchPath("planted");
    fs::create_directory(planted);
    fs::copy_file(sim::ChannelFile(), planted / "qenVCapi.dll");

    const char* const path = std::getenv("PATH");
    const char listSeparator = fs::path::preferred_separator == '/' ? ':' : ';';
    SetEnvironment("PATH", planted.string() + listSeparator + (path != nullptr ? path : ""));
    SetEnvironment("LD_LIBRARY_PATH", planted.string());
    const fs::path current = fs::current_path();
    fs::current_path(planted);
    const auto channelFound = [&] { return StartRole("FindChannel", {library}).ReadLine(); };

    EXPECT_EQ(channelFound(), "none");
    sim::LoadChannel();
    EXPECT_EQ(channelFound(), "beside the library");
    fs::current_path(current);
}

}  // namespace
}  // namespace valcora::test
