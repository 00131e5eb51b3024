#include "valcora/lockable.h"

#include "core/error_handling.h"
#include "core/log.h"
#include "core/os_services.h"
#include "platform/clock.h"

namespace valcora {
namespace {

constexpr u32 kPollIntervalMs = 1;

u32* AsCounter(i32& count) {
    return reinterpret_cast<u32*>(&count);
}

// For a caller that has the mutex. An exclusive hold can then only be its own or a dead thread's, and would
// never end while it waits.
void RequireNoExclusiveHold(CLockable& lockable) {
    if (lockable.UseCount() == CLockable::kHeldExclusively) {
        throw ckeGeneralError{};
    }
}

}  // namespace

CLockable::~CLockable() {
    if (m_locked) {
        IgnoringAllErrors([&] { MutexGuardRelease(); });
    }
    if (m_hMutex != nullptr) {
        IgnoringAllErrors([&] { OSServices::CloseMutex(m_hMutex); });
    }
}

void CLockable::Init(const char* name) {
    if (m_hMutex != nullptr) {
        LogSecondary("\nCLockable::Init - m_hMutex is not NULL");
        throw ckeMutexBad{};
    }
    m_useCount = 0;
    m_timeout = kInfinite;
    m_hMutex = OSServices::MutexCreate(name);
}

void CLockable::MutexGuardAcquire() {
    OSServices::MutexLock(m_hMutex, m_timeout);
    m_locked.store(true, std::memory_order_relaxed);
}

void CLockable::MutexGuardRelease() {
    // Cleared first: after the release the flag is the next owner's.
    const bool wasLocked = m_locked.exchange(false, std::memory_order_relaxed);
    UndoingOnFailure([&] { OSServices::MutexRelease(m_hMutex); }, [&] { m_locked = wasLocked; });
}

void CLockable::BeginShared() {
    PlainHold hold{*this};
    RequireNoExclusiveHold(*this);
    OSServices::FetchAndIncrement(AsCounter(m_useCount));
    hold.Unlock();
}

void CLockable::BeginExclusive() {
    PlainHold hold{*this};
    RequireNoExclusiveHold(*this);
    // Shared holders need the mutex to enter but not to leave, so the count can only fall.
    while (UseCount() != 0) {
        platform::SleepMilliseconds(kPollIntervalMs);
    }
    std::atomic_ref{m_useCount}.store(kHeldExclusively);
    hold.Keep();
}

void CLockable::EndShared() {
    const std::atomic_ref count{m_useCount};
    if (count.load() == kHeldExclusively) {
        count.store(0);
        UndoingOnFailure([&] { MutexGuardRelease(); }, [&] { count.store(kHeldExclusively); });
    } else if (static_cast<i32>(OSServices::FetchAndDecrement(AsCounter(m_useCount))) < 0) {
        OSServices::FetchAndIncrement(AsCounter(m_useCount));
        throw ckeGeneralError{};
    }
}

i32 CLockable::UseCount() {
    return std::atomic_ref{m_useCount}.load();
}

}  // namespace valcora
