// A library whose file name is longer than MAX_PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/dynamic_library.h"
#include "sim/plugins/channel/channel.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"
#include "valcora/exports.h"

namespace valcora::test {
namespace {

namespace fs = std::filesystem;

// Loads the library by its long path, as a host may, makes a talker, which loads the channel, and tells
// whether that came from the folder that the argument names.
CHILD_ROLE(FindChannelOfALongPath) {
    const HMODULE library = LoadLibraryW(fs::path{arguments.at(0)}.wstring().c_str());
    if (library == nullptr) {
        TellParent("the library did not load");
        return 1;
    }
    platform::FindEntryPoint<decltype(CardIsSupportedByLib)>(library, "CardIsSupportedByLib")(
        "No reader", nullptr, nullptr, nullptr);
    const platform::Handle channel = platform::FindLoadedLibrary("qenVCapi.dll");
    if (channel == nullptr) {
        TellParent("none");
    } else {
        TellParent(channel == platform::LoadDynamicLibrary(arguments.at(1)) ? "from above" : "another");
    }
    return 0;
}

// The system hands the library its own file name cut short, and the folder that is left of it is another:
// here one above the library's, where a channel lies.
TEST(PlugIns, ComeFromNoFolderThatALibrarysFileNameCutShortNames) {
    const fs::path base = ScratchPath("long");
    const fs::path above = base / std::string(MAX_PATH - 60 - base.string().size(), 'a');
    const fs::path folder = above / std::string(100, 'b');
    const fs::path library = folder / fs::path{VALCORA_LIBRARY_FILE}.filename();
    const fs::path channel = above / "qenVCapi.dll";
    fs::create_directories(folder);
    fs::copy_file(VALCORA_LIBRARY_FILE, library, fs::copy_options::skip_existing);
    fs::copy_file(sim::ChannelFile(), channel, fs::copy_options::skip_existing);
    ASSERT_GT(library.string().size(), MAX_PATH);

    EXPECT_EQ(StartRole("FindChannelOfALongPath", {library.string(), channel.string()}).ReadLine(), "none");
}

}  // namespace
}  // namespace valcora::test
