// The naming of kernel objects, with the session service replaced by the values below.
#include "core/os_services.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/mutex.h"
#include "platform/session.h"
#include "tests/support/between_tests.h"
#include "tests/support/expect_ck.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace valcora::platform {
namespace {

constexpr WindowsVersion kVersion{10, 0, true};

WindowsVersion version = kVersion;
u32 processSession = 0;
ThreadSession threadSession;

[[maybe_unused]] const bool kIsReset = test::ResetBetweenTests([] {
    version = kVersion;
    processSession = 0;
    threadSession = {};
});

}  // namespace

std::optional<WindowsVersion> QueryWindowsVersion() {
    return version;
}

u32 ProcessSessionId() {
    return processSession;
}

ThreadSession QueryThreadSession() {
    return threadSession;
}

}  // namespace valcora::platform

namespace valcora::OSServices {
namespace {

using platform::ThreadSession;
using test::Contains;

constexpr ThreadSession kImpersonating{.status = ThreadSession::Status::Found, .id = 0x2B};

// Whether MutexCreate gives the mutex whose full name ends in the suffix.
bool MutexHasSuffix(const std::string& suffix) {
    const std::string name = test::UniqueName("Reader");
    const Handle mutex = MutexCreate(name.c_str());
    const Handle expected =
        platform::CreateNamedMutex("Local\\QEN>" + name + suffix, platform::ObjectAccess::Everyone);
    MutexLock(mutex, 0);
    const auto probe = [&] {
        MutexLock(expected, 0);
        MutexRelease(expected);
    };
    const std::string outcome = std::async(std::launch::async, [&] { return test::OutcomeOf(probe); }).get();
    MutexRelease(mutex);
    CloseMutex(mutex);
    CloseMutex(expected);
    return outcome == "ckeMutexNotLocked";
}

TEST(ObjectNames, CarryASessionOnlyForAnImpersonatingService) {
    const struct {
        u32 majorVersion;
        u32 processSession;
        ThreadSession thread;
        const char* suffix;
        const char* logged;
    } cases[] = {
        {6, 0, kImpersonating, "2B", "\nOSServices::GetTokenInformation sessID =  43"},
        {6, 0, {.error = 1008}, "", "\nOSServices::OpenThreadToken status = 1008"},
        {6,
         0,
         {ThreadSession::Status::QueryFailed, 0, 0x7A},
         "",
         "\nOSServices::GetTokenInformation fail =  7a"},
        {6, 3, kImpersonating, "", "\nOSServices:: no SessionZeroIsolate needed sessID == 3"},
        {5, 0, kImpersonating, "", "\nOSServices:: no SessionZeroIsolate needed sessID == 0"},
    };
    for (const auto& row : cases) {
        const test::LogCapture log;
        platform::version.majorVersion = row.majorVersion;
        platform::processSession = row.processSession;
        platform::threadSession = row.thread;
        EXPECT_TRUE(MutexHasSuffix(row.suffix)) << row.logged;
        EXPECT_EQ(log.SecondaryText(), "\nOSServices::ProcessIdToSessionId sessID == " +
                                           std::to_string(row.processSession) + row.logged);
    }
}

TEST(SharedBlock, IsCreatedOnceAndThenOpened) {
    const test::LogCapture log;
    platform::threadSession = kImpersonating;
    const std::string name = test::UniqueName("P11SM2Reader");
    bool created = false;
    const Handle first = SharedMemoryCreate(name.c_str(), 100, &created);
    EXPECT_TRUE(created);
    const Handle second = SharedMemoryCreate(name.c_str(), 100, &created);
    EXPECT_FALSE(created);
    EXPECT_TRUE(log.SecondaryText().ends_with("hMMFile  exist ==   Local\\QEN>" + name + "2B"));
    EXPECT_EQ(log.PrimaryText(), "");

    EXPECT_CK(SharedMemoryMap(second, 100'000), ckeGeneralError);
    SharedMemoryUnmap(SharedMemoryMap(second, 100), 100);
    SharedMemoryClose(first);
    SharedMemoryClose(second);

    EXPECT_CK(SharedMemoryCreate(name.c_str(), 0, &created), ckeGeneralError);
    EXPECT_TRUE(Contains(log.PrimaryText(), "CreateFileMapping hMMFile   fail stat =  "));
}

TEST(OldSystem, CountsUnderAMutexAndKnowsNoSessions) {
    IN_A_PROCESS_OF_ITS_OWN();
    const test::LogCapture log;
    platform::version = {4, 10, false};
    u32 value = 0;
    EXPECT_EQ(FetchAndDecrement(&value), 0xFFFFFFFF);
    EXPECT_EQ(FetchAndIncrement(&value), 0U);
    EXPECT_TRUE(MutexHasSuffix(""));
    EXPECT_EQ(log.SecondaryText(), "");
}

}  // namespace
}  // namespace valcora::OSServices
