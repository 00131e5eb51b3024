#include "core/plug_ins.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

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

}  // namespace
}  // namespace valcora::test
