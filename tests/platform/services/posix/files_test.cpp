#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/settings.h"
#include "platform/dynamic_library.h"
#include "platform/mutex.h"
#include "platform/shared_memory.h"
#include "tests/support/hex.h"
#include "tests/support/sandbox.h"

namespace valcora::platform {
namespace {

namespace fs = std::filesystem;

const RegistryKey kKey{Hive::Machine, "Top\\Key"};

std::string WriteHive(const std::string& text) {
    const std::string path = test::ScratchPath("machine.conf");
    std::ofstream{path} << text;
    return path;
}

TEST(HiveFile, TakesWellFormedValuesOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"v=dword:258", "02 01 00 00"},
        {"  V = dword: 0xFFFFFFFF \r", "FF FF FF FF"},
        {"v = hex:3b d6 0081", "3B D6 00 81"},
        {"v = hex:", ""},
        {R"(v = " \#"")", "20 5C 23 22 00"},
        {"v = \"\"", "00"},
        {"v = hex:01\nv = hex:02", "02"},
        {"# v = dword:1", "absent"},
        {"v = dword:4294967296", "absent"},
        {"v = dword:-1", "absent"},
        {"v = dword:", "absent"},
        {"v = hex:3", "absent"},
        {"v = hex:3 B", "absent"},
        {"v = hex:3G", "absent"},
        {"v = \"", "absent"},
        {"v = 3", "absent"},
        {"v =", "absent"},
        {"[\n=\n[]\nv = dword:1", "absent"},
        {"[Top\\Other\nv = dword:1", "absent"},
    };
    for (const auto& [line, expected] : cases) {
        WriteHive(std::string{"[top\\key]\n"} + line);
        const auto data = ReadSetting(kKey, "v");
        EXPECT_EQ(data ? test::ToHex(*data) : "absent", expected) << line;
    }
}

TEST(HiveFile, WritingChangesOnlyTheValue) {
    const std::string path = WriteHive("# note\n[Top\\Key]\nv = dword:0x9\nw = \"x\"");
    const fs::perms rights = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(path, rights);
    EXPECT_TRUE(kKey.WriteDword("v", 10));
    EXPECT_EQ(test::ReadWholeFile(path), "# note\n[Top\\Key]\nv = dword:10\nw = \"x\"");
    EXPECT_EQ(fs::status(path).permissions(), rights);
}

TEST(NamedObjects, ArePrivateAndLeaveNoFile) {
    const std::string path = test::ScratchPath("valcora-" + std::to_string(geteuid()) + "-mutex-..%2Fa%25");
    const Handle mutex = CreateNamedMutex("../a%", ObjectAccess::Everyone);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(CloseMutex(mutex));
    EXPECT_FALSE(fs::exists(path));
}

TEST(NamedObjects, RefuseAPlantedFile) {
    const std::string path = test::ScratchPath("valcora-" + std::to_string(geteuid()) + "-memory-block");
    const std::string victim = WriteHive("keep");
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(victim, path);
    EXPECT_EQ(CreateSharedMemory("block", 8, ObjectAccess::Everyone), nullptr);

    fs::remove(path);
    fs::create_hard_link(victim, path);
    EXPECT_EQ(CreateSharedMemory("block", 8, ObjectAccess::Everyone), nullptr);
    EXPECT_EQ(test::ReadWholeFile(victim), "keep");

    fs::remove(victim);
    fs::permissions(path, fs::perms::all);
    EXPECT_EQ(CreateSharedMemory("block", 8, ObjectAccess::Everyone), nullptr);
}

// A name that dlopen would look for, or find relative to the current folder, is refused, even when a library
// of that name is loaded.
TEST(DynamicLibrary, LoadsByAFullPathAlone) {
    for (const char* path : {"libc.so.6", "./libc.so.6", "lib/libc.so.6", "", "~/libc.so.6"}) {
        EXPECT_FALSE(IsFullPath(path)) << path;
        EXPECT_EQ(LoadDynamicLibrary(path), nullptr) << path;
    }
    EXPECT_TRUE(IsFullPath("/libc.so.6"));
    EXPECT_NE(FindLoadedLibrary("libc.so.6"), nullptr);
    EXPECT_EQ(FindLoadedLibrary("no-such-library.so"), nullptr);
    EXPECT_EQ(FindLoadedLibrary("./libc.so.6"), nullptr);
}

}  // namespace
}  // namespace valcora::platform
