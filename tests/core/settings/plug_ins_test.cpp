#include "core/plug_ins.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.h"
#include "platform/dynamic_library.h"
#include "sim/plugins/channel/channel.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

namespace fs = std::filesystem;

using Paths = std::vector<std::string>;

// A plug-in runs inside every program that uses the card: the current folder and the search path, which
// others may fill, are never asked.
TEST(PlugIns, AreLookedForBesideTheLibraryTheProgramAndTheSystem) {
    const std::string root = PlugInFolder();
    const platform::ModuleFolders folders{
        .library = root + "lib/", .program = root + "bin/", .system = root + "sys/"};
    EXPECT_EQ(PlugInPaths("qenBio.dll", folders),
              (Paths{root + "lib/qenBio.dll", root + "bin/qenBio.dll", root + "sys/qenBio.dll"}));
    EXPECT_EQ(PlugInPaths("vendor/qenBio.dll", folders),
              (Paths{root + "lib/vendor/qenBio.dll", root + "bin/vendor/qenBio.dll",
                     root + "sys/vendor/qenBio.dll"}));
    EXPECT_EQ(PlugInPaths(root + "elsewhere/qenBio.dll", folders), Paths{root + "elsewhere/qenBio.dll"});
    EXPECT_EQ(PlugInPaths("", folders), Paths{});

    // A folder that is not known, or not full, drops out, and one folder is asked once.
    EXPECT_EQ(PlugInPaths("qenBio.dll", {.library = "", .program = "bin/", .system = root + "sys/"}),
              Paths{root + "sys/qenBio.dll"});
    EXPECT_EQ(PlugInPaths("qenBio.dll", {.library = root, .program = root, .system = ""}),
              Paths{root + "qenBio.dll"});
    EXPECT_EQ(PlugInPaths("qenBio.dll", {}), Paths{});
}

// A name with a folder in it stays below the folders, whichever system's separator it is written with.
TEST(PlugIns, ANameThatClimbsOutOfTheFoldersIsRefused) {
    const std::string root = PlugInFolder();
    const platform::ModuleFolders folders{.library = root + "lib/", .program = {}, .system = {}};
    for (const char* name : {"..", "../qenBio.dll", R"(..\qenBio.dll)", R"(..\..\..\..\elsewhere\qenBio.dll)",
                             R"(a\..\..\x.dll)", "a/../../x.dll", R"(a/..\..\x.dll)", "a/../x.dll",
                             R"(a\\..\\x.dll)", "a/..", R"(a\..)"}) {
        EXPECT_EQ(PlugInPaths(name, folders), Paths{}) << name;
    }
    // Dots within a name climb nowhere.
    for (const char* name : {"..x/qenBio.dll", R"(x..\qenBio.dll)", "x..dll", "./qenBio.dll"}) {
        EXPECT_EQ(PlugInPaths(name, folders), Paths{root + "lib/" + name}) << name;
    }
}

// Each setting that names a plug-in, as the library reads it. This program takes the plug-in folder for the
// library's.
TEST(PlugIns, SettingsLoadNoPlugInFromAboveTheLibrarysFolder) {
    const fs::path below = fs::path{PlugInFolder()}.parent_path();
    const fs::path above = below.parent_path() / "above";
    for (const fs::path& folder : {above, below / "vendor", below / "..x"}) {
        fs::create_directories(folder);
        fs::copy_file(sim::ChannelFile(), folder / "plugIn.dll", fs::copy_options::skip_existing);
    }
    fs::copy_file(sim::ChannelFile(), below / "x..dll", fs::copy_options::skip_existing);

    const struct {
        const char* setting;
        platform::Handle (*load)();
    } settings[] = {{"defPinDialog", LoadPinDialogLibrary}, {"defQenBio", LoadBioLibrary}};
    for (const auto& [setting, load] : settings) {
        for (const char* name : {"../above/plugIn.dll", R"(..\above\plugIn.dll)",
                                 "vendor/../../above/plugIn.dll", R"(vendor\..\..\above\plugIn.dll)"}) {
            MachineSettings().SetText(setting, name);
            EXPECT_EQ(load(), nullptr) << setting << " = " << name;
        }
        for (const char* name : {"vendor/plugIn.dll", "..x/plugIn.dll", "x..dll"}) {
            MachineSettings().SetText(setting, name);
            const platform::Handle library = load();
            EXPECT_NE(library, nullptr) << setting << " = " << name;
            platform::UnloadDynamicLibrary(library);
        }
    }
}

// Windows takes slashes for separators, and a full path written with them must not become a name that the
// system looks for elsewhere: beside the library, in the current folder, along PATH, or among the loaded
// libraries.
TEST(PlugIns, AFullPathWrittenWithSlashesIsLoadedAsItStands) {
    const fs::path beside = PlugInFolder();
    const fs::path elsewhere = ScratchPath("written with slashes");
    const fs::path planted = ScratchPath("planted");
    for (const fs::path& folder : {beside, elsewhere, planted}) {
        fs::create_directories(folder);
        fs::copy_file(sim::ChannelFile(), folder / "plugIn.dll", fs::copy_options::skip_existing);
    }
    const PlantedFolder search{planted.string()};
    const platform::Handle besideLibrary = platform::LoadDynamicLibrary((beside / "plugIn.dll").string());
    const platform::Handle wanted = platform::LoadDynamicLibrary((elsewhere / "plugIn.dll").string());
    ASSERT_NE(besideLibrary, nullptr);
    ASSERT_NE(wanted, nullptr);

    MachineSettings()
        .SetText("defPinDialog", (elsewhere / "plugIn.dll").generic_string())
        .SetText("defQenBio", (elsewhere / "missing" / "plugIn.dll").generic_string());
    const platform::Handle prompt = LoadPinDialogLibrary();
    EXPECT_EQ(prompt, wanted) << (elsewhere / "plugIn.dll").generic_string();
    EXPECT_EQ(LoadBioLibrary(), nullptr);
    for (const platform::Handle library : {prompt, wanted, besideLibrary}) {
        platform::UnloadDynamicLibrary(library);
    }
}

}  // namespace
}  // namespace valcora::test
