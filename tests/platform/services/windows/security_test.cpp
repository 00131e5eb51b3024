#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <filesystem>

#include "platform/dynamic_library.h"
#include "platform/module_folders.h"
#include "platform/mutex.h"
#include "platform/session.h"
#include "platform/shared_memory.h"
#include "tests/support/sandbox.h"

namespace valcora::platform {
namespace {

std::string SecurityOf(Handle object, SECURITY_INFORMATION part) {
    alignas(SECURITY_DESCRIPTOR) BYTE descriptor[1024];
    DWORD size = 0;
    char* text = nullptr;
    if (!GetKernelObjectSecurity(object, part, descriptor, sizeof descriptor, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, part, &text,
                                                              nullptr)) {
        return "error " + std::to_string(GetLastError());
    }
    const std::string security = text;
    LocalFree(text);
    return security;
}

TEST(NamedObjects, AdmitEveryoneButKeepTheirAccessList) {
    const Handle mutex = CreateNamedMutex(test::UniqueName("Local\\mutex"), ObjectAccess::Everyone);
    const Handle block = CreateSharedMemory(test::UniqueName("Local\\block"), 16, ObjectAccess::Everyone);
    for (const Handle object : {mutex, block}) {
        const std::string security = SecurityOf(object, DACL_SECURITY_INFORMATION);
        EXPECT_TRUE(security.starts_with("D:(D;;WDWO;;;WD)(A;;") && security.ends_with(";;;WD)")) << security;
    }
}

TEST(NamedObjects, TakeTheLowIntegrityLabel) {
    const Handle block = CreateSharedMemory(test::UniqueName("Local\\block"), 16, ObjectAccess::Everyone);
    // Wine accepts the label but does not keep it, so it cannot be read back.
    EXPECT_TRUE(SetObjectToLowIntegrity(block));
    EXPECT_FALSE(SetObjectToLowIntegrity(nullptr));
}

TEST(Session, FollowsImpersonation) {
    EXPECT_GE(QueryWindowsVersion().value().majorVersion, 6U);
    EXPECT_EQ(QueryThreadSession().status, ThreadSession::Status::NoToken);
    EXPECT_EQ(QueryThreadSession().error, DWORD{ERROR_NO_TOKEN});

    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    const ThreadSession session = QueryThreadSession();
    RevertToSelf();
    EXPECT_EQ(session.status, ThreadSession::Status::Found);
    EXPECT_EQ(session.id, ProcessSessionId());
    EXPECT_NE(QueryClientProtocol(), kIcaProtocol);
}

// A name that the system would look for, or find relative to the current folder or drive, is refused, even
// when a library of that name is loaded.
TEST(DynamicLibrary, LoadsByAFullPathAlone) {
    for (const char* path : {"kernel32.dll", "C:kernel32.dll", R"(\kernel32.dll)", R"(system32\kernel32.dll)",
                             "./kernel32.dll", ""}) {
        EXPECT_FALSE(IsFullPath(path)) << path;
        EXPECT_EQ(LoadDynamicLibrary(path), nullptr) << path;
    }
    for (const char* path : {R"(C:\windows)", "c:/windows", R"(\\server\share)", "//server/share"}) {
        EXPECT_TRUE(IsFullPath(path)) << path;
    }
    EXPECT_NE(FindLoadedLibrary("kernel32.dll"), nullptr);
    EXPECT_EQ(FindLoadedLibrary(R"(C:\windows\system32\kernel32.dll)"), nullptr);

    const std::string system = QueryModuleFolders().system;
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(LoadDynamicLibrary(system + "kernel32.dll"), FindLoadedLibrary("kernel32.dll"));
}

// Whoever can write to the current folder or to one along PATH must not get code into a plug-in either: what
// it imports comes from its own folder or the system's.
TEST(DynamicLibrary, FindsALibrarysImportsInItsOwnFolderOrTheSystemsAlone) {
    namespace fs = std::filesystem;
    const fs::path plugIn = fs::path{PLUG_IN_WITH_IMPORT_FILE}.filename();
    const fs::path import = fs::path{PLUG_INS_IMPORT_FILE}.filename();
    const fs::path alone = test::ScratchPath("alone");
    const fs::path withImport = test::ScratchPath("with import");
    const fs::path planted = test::ScratchPath("planted");
    for (const fs::path& folder : {alone, withImport, planted}) {
        fs::create_directory(folder);
    }
    fs::copy_file(PLUG_IN_WITH_IMPORT_FILE, alone / plugIn, fs::copy_options::skip_existing);
    fs::copy_file(PLUG_IN_WITH_IMPORT_FILE, withImport / plugIn, fs::copy_options::skip_existing);
    fs::copy_file(PLUG_INS_IMPORT_FILE, withImport / import, fs::copy_options::skip_existing);
    fs::copy_file(PLUG_INS_IMPORT_FILE, planted / import, fs::copy_options::skip_existing);
    const test::PlantedFolder search{planted.string()};

    // Before anything has loaded the import, which would then serve by its name alone.
    EXPECT_EQ(LoadDynamicLibrary((alone / plugIn).string()), nullptr);
    EXPECT_EQ(FindLoadedLibrary(import.string()), nullptr);

    // Also by a path written with slashes.
    const Handle library = LoadDynamicLibrary((withImport / plugIn).generic_string());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(FindEntryPoint<int()>(library, "AnswerOfTheImport")(), 42);
    const Handle besideIt = LoadDynamicLibrary((withImport / import).string());
    EXPECT_EQ(FindLoadedLibrary(import.string()), besideIt);
    UnloadDynamicLibrary(besideIt);
    UnloadDynamicLibrary(library);
}

}  // namespace
}  // namespace valcora::platform
