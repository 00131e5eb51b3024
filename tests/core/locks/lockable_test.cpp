#include "valcora/lockable.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/dynamic_library.h"
#include "tests/support/expect_ck.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace valcora {
namespace {

using test::Contains;

template <class Action>
std::string OutcomeOnAnotherThread(Action action) {
    return std::async(std::launch::async, [&] { return test::OutcomeOf(action); }).get();
}

class Lockable : public testing::Test {
protected:
    Lockable() { lockable.Init(); }

    test::LogCapture log;
    CLockable lockable;
};

TEST_F(Lockable, ASurplusLeaveIsRefusedAndDoesNoHarm) {
    lockable.BeginShared();
    lockable.BeginShared();
    EXPECT_EQ(lockable.UseCount(), 2);
    lockable.EndShared();
    lockable.EndShared();
    EXPECT_CK(lockable.EndShared(), ckeGeneralError);
    EXPECT_EQ(lockable.UseCount(), 0);
    EXPECT_CK(ExclusiveHold{lockable}.Unlock(), ckeOK);
}

TEST_F(Lockable, AnExclusiveHoldWaitsForTheSharedOnes) {
    SharedHold reader{lockable};
    std::atomic<bool> readerIsDone = false;
    std::thread writer{[&] {
        const ExclusiveHold hold{lockable};
        EXPECT_TRUE(readerIsDone);
        EXPECT_EQ(lockable.UseCount(), -1);
    }};
    while (!lockable.m_locked) {
        std::this_thread::yield();
    }
    readerIsDone = true;
    reader.Unlock();
    writer.join();
    EXPECT_EQ(lockable.UseCount(), 0);
}

TEST_F(Lockable, ReadersNeverSeeAWriterAtWork) {
    int first = 0;
    int second = 0;
    const auto work = [&] {
        for (int round = 0; round < 50; ++round) {
            {
                const ExclusiveHold hold{lockable};
                ++first;
                std::this_thread::yield();
                ++second;
            }
            const SharedHold hold{lockable};
            EXPECT_EQ(first, second);
        }
    };
    { const std::jthread threads[] = {std::jthread{work}, std::jthread{work}, std::jthread{work}}; }
    EXPECT_EQ(second, 150);
}

TEST_F(Lockable, AnExclusiveHoldSurvivesMisuse) {
    ExclusiveHold hold{lockable};
    EXPECT_CK(lockable.BeginShared(), ckeGeneralError);
    EXPECT_CK(lockable.BeginExclusive(), ckeGeneralError);
    EXPECT_EQ(OutcomeOnAnotherThread([&] { lockable.EndShared(); }), "ckeMutexBad");
    EXPECT_TRUE(Contains(log.SecondaryText(), "\nOSServices::MutexRelease - GetLastError() = "));
    EXPECT_EQ(lockable.UseCount(), -1);

    hold.Unlock();
    lockable.m_timeout = 0;
    EXPECT_EQ(OutcomeOnAnotherThread([&] { ExclusiveHold{lockable}.Unlock(); }), "ckeOK");
}

TEST_F(Lockable, ATimeOutIsNotLogged) {
    lockable.m_timeout = 0;
    const PlainHold hold{lockable};
    EXPECT_EQ(OutcomeOnAnotherThread([&] { lockable.BeginShared(); }), "ckeMutexNotLocked");
    EXPECT_EQ(lockable.UseCount(), 0);
    EXPECT_EQ(log.PrimaryText() + log.SecondaryText(), "");
}

TEST_F(Lockable, NeedsExactlyOneInit) {
    EXPECT_CK(lockable.Init(), ckeMutexBad);
    EXPECT_EQ(log.SecondaryText(), "\nCLockable::Init - m_hMutex is not NULL");
    EXPECT_CK(CLockable{}.MutexGuardAcquire(), ckeMutexBad);
    EXPECT_TRUE(Contains(log.SecondaryText(), "\nOSServices::MutexLock - WAIT_FAILED GetLastError() = "));
}

TEST_F(Lockable, GuardsAndDestructorsOnlyLogAFailure) {
    const auto unwind = [&] {
        const PlainHold hold{lockable};
        lockable.MutexGuardRelease();
        throw ckePinIncorrect{};
    };
    EXPECT_CK(unwind(), ckePinIncorrect);
    EXPECT_TRUE(Contains(log.PrimaryText(), "code = 1a0\n"));

    const std::size_t logged = log.SecondaryText().size();
    {
        CLockable notReallyHeld;
        notReallyHeld.Init();
        notReallyHeld.m_locked = true;
    }
    EXPECT_GT(log.SecondaryText().size(), logged);
}

TEST_F(Lockable, DestructionReleasesANamedMutex) {
    const std::string name = test::UniqueName("Reader");
    CLockable other;
    other.Init(name.c_str());
    other.m_timeout = 0;
    const auto tryOther = [&] { PlainHold{other}.Unlock(); };
    {
        CLockable held;
        held.Init(name.c_str());
        held.MutexGuardAcquire();
        EXPECT_EQ(OutcomeOnAnotherThread(tryOther), "ckeMutexNotLocked");
    }
    EXPECT_EQ(OutcomeOnAnotherThread(tryOther), "ckeOK");
}

TEST_F(Lockable, HoldsAndErrorsCrossToAnotherCopyOfTheCode) {
    const platform::Handle copy = platform::LoadDynamicLibrary(SECOND_COPY_FILE);
    const auto beginExclusive =
        platform::FindEntryPoint<void(CLockable*)>(copy, "BeginExclusiveInSecondCopy");
    ASSERT_NE(beginExclusive, nullptr);
    lockable.m_timeout = 0;

    beginExclusive(&lockable);
    EXPECT_EQ(OutcomeOnAnotherThread([&] { lockable.BeginShared(); }), "ckeMutexNotLocked");
    EXPECT_CK(lockable.EndShared(), ckeOK);

    const PlainHold hold{lockable};
    std::thread{[&] { EXPECT_THROW(beginExclusive(&lockable), ckeMutexNotLocked); }}.join();
}

TEST_F(Lockable, AnAbandonedMutexIsAcquired) {
    std::thread{[&] { lockable.MutexGuardAcquire(); }}.join();
    EXPECT_CK(PlainHold{lockable}.Unlock(), ckeOK);
}

}  // namespace
}  // namespace valcora
