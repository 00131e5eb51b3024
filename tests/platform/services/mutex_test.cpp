#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/shared_memory.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

namespace valcora::platform {
namespace {

using test::StartRole;
using test::TellParent;

constexpr u32 kRounds = 500;

template <class Work>
auto OnAnotherThread(Work work) {
    return std::async(std::launch::async, work).get();
}

// Reader names hold blanks and slashes.
std::string SharedName() {
    return test::UniqueName("Local\\QEN>Maker A/B 100%");
}

Handle OpenSharedMutex() {
    return CreateNamedMutex(SharedName(), ObjectAccess::Everyone);
}

bool IsFreeForOthers(Handle mutex, u32 timeoutMs = 0) {
    return OnAnotherThread(
        [&] { return WaitForMutex(mutex, timeoutMs) == WaitResult::Acquired && UnlockMutex(mutex); });
}

void CountUnderMutex(Handle mutex, volatile u32* counter) {
    for (u32 round = 0; round < kRounds; ++round) {
        ASSERT_EQ(WaitForMutex(mutex, kWaitForever), WaitResult::Acquired);
        const u32 seen = *counter;
        if (round % 50 == 0) {
            std::this_thread::yield();
        }
        *counter = seen + 1;
        ASSERT_TRUE(UnlockMutex(mutex));
    }
}

class EveryMutex : public testing::TestWithParam<bool> {
protected:
    void TearDown() override { EXPECT_TRUE(CloseMutex(mutex)); }

    Handle mutex = GetParam() ? OpenSharedMutex() : CreateUnnamedMutex();
};

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, EveryMutex, testing::Bool());

TEST_P(EveryMutex, IsRecursiveAndTimesOutForOthers) {
    ASSERT_EQ(WaitForMutex(mutex, kWaitForever), WaitResult::Acquired);
    ASSERT_EQ(WaitForMutex(mutex, 0), WaitResult::Acquired);
    EXPECT_TRUE(UnlockMutex(mutex));
    for (const u32 timeoutMs : {0, 20}) {
        EXPECT_EQ(OnAnotherThread([&] { return WaitForMutex(mutex, timeoutMs); }), WaitResult::TimedOut);
    }

    auto patient = std::async(std::launch::async, [&] { return IsFreeForOthers(mutex, 200'000); });
    EXPECT_TRUE(UnlockMutex(mutex));
    EXPECT_TRUE(patient.get());
    EXPECT_FALSE(UnlockMutex(mutex));
}

TEST_P(EveryMutex, RefusesAForeignRelease) {
    ASSERT_EQ(WaitForMutex(mutex, 0), WaitResult::Acquired);
    EXPECT_FALSE(OnAnotherThread([&] { return UnlockMutex(mutex); }));
    EXPECT_FALSE(IsFreeForOthers(mutex));
    EXPECT_TRUE(UnlockMutex(mutex));
}

TEST_P(EveryMutex, PassesOnFromAThreadThatEnded) {
    OnAnotherThread([&] { return std::pair{WaitForMutex(mutex, 0), WaitForMutex(mutex, 0)}; });
    ASSERT_EQ(WaitForMutex(mutex, kWaitForever), WaitResult::Abandoned);
    EXPECT_TRUE(UnlockMutex(mutex));
    EXPECT_TRUE(IsFreeForOthers(mutex));
}

TEST_P(EveryMutex, ExcludesOtherThreads) {
    u32 counter = 0;
    std::thread other{CountUnderMutex, mutex, &counter};
    CountUnderMutex(mutex, &counter);
    other.join();
    EXPECT_EQ(counter, 2 * kRounds);
}

TEST(Mutex, MayBeClosedWhileHeld) {
    for (const bool named : {false, true, false}) {
        const Handle mutex = named ? OpenSharedMutex() : CreateUnnamedMutex();
        ASSERT_EQ(WaitForMutex(mutex, 0), WaitResult::Acquired);
        ASSERT_EQ(WaitForMutex(mutex, 0), WaitResult::Acquired);
        EXPECT_TRUE(CloseMutex(mutex));
    }
}

CHILD_ROLE(HoldMutex) {
    TellParent(WaitForMutex(OpenSharedMutex(), kWaitForever) == WaitResult::Acquired ? "held" : "failed");
    test::HearParent();
    return 0;
}

TEST(NamedMutex, PassesOnFromAKilledProcess) {
    test::ChildProcess owner = StartRole("HoldMutex");
    ASSERT_EQ(owner.ReadLine(), "held");
    const Handle mutex = OpenSharedMutex();
    EXPECT_EQ(WaitForMutex(mutex, 10), WaitResult::TimedOut);
    EXPECT_FALSE(UnlockMutex(mutex));

    owner.Kill();
    ASSERT_EQ(WaitForMutex(mutex, kWaitForever), WaitResult::Abandoned);
    EXPECT_TRUE(UnlockMutex(mutex));
    EXPECT_TRUE(IsFreeForOthers(mutex));
    EXPECT_TRUE(CloseMutex(mutex));
}

// Opening and closing all the while makes the mutex's creation and removal race with its use.
void CountWithFreshHandles(u32* counter) {
    for (int pass = 0; pass < 4; ++pass) {
        const Handle mutex = OpenSharedMutex();
        CountUnderMutex(mutex, counter);
        EXPECT_TRUE(CloseMutex(mutex));
    }
}

CHILD_ROLE(CountInSharedMemory) {
    const Handle block = OpenSharedMemory(arguments.at(0));
    auto* counter = static_cast<u32*>(MapSharedMemory(block, sizeof(u32)));
    TellParent("ready");
    CountWithFreshHandles(counter);
    return UnmapSharedMemory(counter, sizeof(u32)) && CloseSharedMemory(block) ? 0 : 1;
}

TEST(NamedMutex, ExcludesAnotherProcess) {
    const std::string name = test::UniqueName("counter");
    const Handle block = CreateSharedMemory(name, sizeof(u32), ObjectAccess::Everyone);
    auto* counter = static_cast<u32*>(MapSharedMemory(block, sizeof(u32)));
    ASSERT_NE(counter, nullptr);

    test::ChildProcess other = StartRole("CountInSharedMemory", {name});
    ASSERT_EQ(other.ReadLine(), "ready");
    CountWithFreshHandles(counter);
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_EQ(*counter, 2 * 4 * kRounds);
    EXPECT_TRUE(UnmapSharedMemory(counter, sizeof(u32)) && CloseSharedMemory(block));
}

}  // namespace
}  // namespace valcora::platform
