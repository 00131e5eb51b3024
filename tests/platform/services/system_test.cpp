#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <set>

#include "core/settings.h"
#include "platform/app_data.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/module_folders.h"
#include "platform/process.h"
#include "platform/random.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"
#include "tests/support/sandbox.h"

namespace valcora::platform {
namespace {

namespace fs = std::filesystem;

TEST(Registry, ReadsWhatIsThereAndNothingElse) {
    const RegistryKey key = ProductKey();
    EXPECT_FALSE(key.Exists());
    test::MachineSettings().SetDword("Number", 0x01020304).SetText("Text", "a=b").SetBinary("Empty", {});
    test::MachineSettings("B\\Deep").SetDword("Inner", 1);
    test::MachineSettings("A").SetDword("Inner", 1).SetDword("Other", 2);

    EXPECT_TRUE(key.Exists());
    EXPECT_TRUE(key.SubKey("b").Exists());
    EXPECT_FALSE(key.SubKey("B\\Dee").Exists());
    EXPECT_FALSE(ProductKey(Hive::User).Exists());
    const auto names = key.SubKeyNames();
    EXPECT_EQ(std::multiset(names.begin(), names.end()), (std::multiset<std::string>{"A", "B"}));

    std::array<u8, 4> data{};
    EXPECT_EQ(key.ReadValue("NUMBER", data), 4U);
    EXPECT_EQ(test::ToHex(data), "04 03 02 01");
    EXPECT_EQ(key.ReadValue("Text", data), 4U);
    EXPECT_EQ(test::ToHex(data), "61 3D 62 00");
    EXPECT_EQ(key.ReadValue("Text", std::span{data}.first(3)), std::nullopt);
    EXPECT_EQ(key.ReadValue("Text", {}), std::nullopt);
    EXPECT_EQ(key.ValueSize("Empty"), 0U);
    EXPECT_EQ(key.ValueSize("Inner"), std::nullopt);
    EXPECT_FALSE(key.WriteDword("Inner", 1));
}

// A pair: run whole, the program runs the second right after the first, in the same process.
TEST(BetweenTests, ATestLeavesSettingsInBothHives) {
    test::MachineSettings().SetDword("Left", 1);
    test::UserSettings("Below").SetDword("Left", 1);
}

TEST(BetweenTests, TheNextFindsBothHivesEmpty) {
    for (const Hive hive : {Hive::Machine, Hive::User}) {
        EXPECT_FALSE(ProductKey(hive).Exists()) << (hive == Hive::User ? "user" : "machine");
    }
}

CHILD_ROLE(ReportSandbox) {
    test::TellParent(ReadTextSetting(ProductKey(Hive::User), "Text") + arguments.at(0) + test::HearParent());
    test::TellParent(LocalAppDataFolder().value().string());
    return 3;
}

TEST(Sandbox, IsSharedWithAChildProcess) {
    test::UserSettings().SetText("Text", "set");
    test::ChildProcess child = test::StartRole("ReportSandbox", {R"( "quoted\" \)"});
    child.WriteLine("heard");
    EXPECT_EQ(child.ReadLine(), R"(set "quoted\" \heard)");
    EXPECT_EQ(child.ReadLine(), test::SandboxAppDataFolder());
    EXPECT_EQ(child.Wait(), 3);
}

TEST(AppData, FolderIsTheSandboxesAndTakesSubFolders) {
    const fs::path folder = LocalAppDataFolder().value();
    ASSERT_EQ(folder.string(), test::SandboxAppDataFolder());
    EXPECT_TRUE(CreateUserFolder(folder / "QenCerts"));
    EXPECT_TRUE(CreateUserFolder(folder / "QenCerts"));
    EXPECT_TRUE(fs::is_directory(folder / "QenCerts"));
    EXPECT_FALSE(CreateUserFolder(folder / "missing" / "QenCerts"));
}

TEST(Process, KnowsItsProgram) {
    const ProgramName program = QueryProgramName();
    EXPECT_EQ(program.status, ProgramName::Status::Found);
    EXPECT_EQ(program.name, fs::path{test::ThisProgram()}.filename().string());
}

TEST(Clock, LocalTimeAgreesWithTheRuntime) {
    const i64 before = UnixTimeNow();
    const LocalTime now = LocalTimeNow();
    const i64 after = UnixTimeNow();
    std::tm local{.tm_sec = int(now.second),
                  .tm_min = int(now.minute),
                  .tm_hour = int(now.hour),
                  .tm_mday = int(now.day),
                  .tm_mon = int(now.month) - 1,
                  .tm_year = int(now.year) - 1900};
    const std::time_t instant = before;
    local.tm_isdst = std::localtime(&instant)->tm_isdst;
    // The two readings may come from clocks that tick apart.
    EXPECT_GE(std::mktime(&local), before - 1);
    EXPECT_LE(std::mktime(&local), after + 1);
}

TEST(SecureRandom, FillsTheWholeBufferAnewEachTime) {
    std::vector<u8> first(16384);
    std::vector<u8> second(first.size());
    ASSERT_TRUE(FillSecureRandom(first) && FillSecureRandom(second) && FillSecureRandom({}));
    EXPECT_EQ(std::set(first.begin(), first.end()).size(), 256U);
    EXPECT_FALSE(std::ranges::equal(std::span{first}.last(16), std::span{second}.last(16)));
}

TEST(DynamicLibrary, NothingIsNeverTheProgramItself) {
    EXPECT_EQ(LoadDynamicLibrary("no-such-library.dll"), nullptr);
    EXPECT_EQ(LoadDynamicLibrary(""), nullptr);
    EXPECT_EQ(FindLoadedLibrary(""), nullptr);
    EXPECT_EQ(FindAnyEntryPoint(nullptr, "malloc"), nullptr);
}

// This program links the platform's code in, so the code's folder is the program's.
TEST(DynamicLibrary, KnowsTheFoldersOfThisCode) {
    namespace fs = std::filesystem;
    const ModuleFolders folders = QueryModuleFolders();
    const fs::path program = test::ThisProgram();
    EXPECT_EQ(folders.program, folders.library);
    EXPECT_TRUE(IsFullPath(folders.program)) << folders.program;
    EXPECT_TRUE(fs::equivalent(folders.program + program.filename().string(), program)) << folders.program;
    if (!folders.system.empty()) {
        EXPECT_TRUE(IsFullPath(folders.system)) << folders.system;
        EXPECT_TRUE(fs::is_directory(folders.system)) << folders.system;
    }
}

}  // namespace
}  // namespace valcora::platform
