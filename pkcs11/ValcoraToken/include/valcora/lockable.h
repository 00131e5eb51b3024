// The base of every lockable object, the host's included, and the scope guards that hold one.
#pragma once

#include <atomic>
#include <utility>

#include "valcora/types.h"

namespace valcora {

// One recursive mutex, used in either of two ways: plainly, or as a reader/writer lock. A time-out is
// ckeMutexNotLocked and any other failure of the mutex ckeMutexBad. The thread that takes a plain or an
// exclusive hold must end it.
class CLockable {
public:
    static constexpr u32 kInfinite = 0xFFFFFFFF;
    static constexpr i32 kHeldExclusively = -1;

    CLockable() = default;
    CLockable(const CLockable&) = delete;
    CLockable& operator=(const CLockable&) = delete;

    // Releases the mutex when it is held, and closes it. Failures are only logged.
    virtual ~CLockable();

    // Creates the mutex, once. A name makes it one that the session's processes share.
    void Init(const char* name = nullptr);

    // The plain hold, which is re-entrant.
    void MutexGuardAcquire();
    void MutexGuardRelease();

    // The reader/writer holds. They are not re-entrant: a thread that holds the object exclusively gets
    // ckeGeneralError, and one that asks for the exclusive hold on top of its shared one waits for ever.
    void BeginShared();
    void BeginExclusive();

    // Ends a hold of either kind, shared or exclusive; ckeGeneralError when there is none.
    void EndShared();

    // The number of shared holders, or kHeldExclusively.
    [[nodiscard]] i32 UseCount();

    i32 m_useCount = 0;  // Only ever accessed atomically.
    void* m_hMutex = nullptr;
    std::atomic<bool> m_locked = false;
    u32 m_timeout = 0;  // Milliseconds, for every wait on the mutex.
};

static_assert(sizeof(CLockable) == 32 && sizeof(std::atomic<bool>) == 1);

// Holds a lockable until the scope ends. A failure to release there is logged and dropped.
template <void (CLockable::*Begin)(), void (CLockable::*End)()>
class [[nodiscard]] BasicHold {
public:
    explicit BasicHold(CLockable& lockable) : m_lockable(&lockable) { (lockable.*Begin)(); }
    BasicHold(const BasicHold&) = delete;
    BasicHold& operator=(const BasicHold&) = delete;

    ~BasicHold() {
        try {
            Unlock();
        } catch (...) {
            // The error wrote its own log line, and the holds further out must still be released.
        }
    }

    // Ends the hold now, and reports a failure.
    void Unlock() {
        if (CLockable* lockable = std::exchange(m_lockable, nullptr)) {
            (lockable->*End)();
        }
    }

    // Lets the hold outlive the scope; somebody else ends it.
    void Keep() { m_lockable = nullptr; }

private:
    CLockable* m_lockable;
};

using PlainHold = BasicHold<&CLockable::MutexGuardAcquire, &CLockable::MutexGuardRelease>;
using SharedHold = BasicHold<&CLockable::BeginShared, &CLockable::EndShared>;
using ExclusiveHold = BasicHold<&CLockable::BeginExclusive, &CLockable::EndShared>;

}  // namespace valcora
