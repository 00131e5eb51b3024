#include "platform/mutex.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/posix/named_file.h"

namespace valcora::platform {
namespace {

using namespace std::chrono_literals;

constexpr pthread_t kNobody{};

// What a handle points to. There is no other state, so a handle works in every copy of this code.
struct Mutex {
    pthread_mutex_t unnamed{};
    pthread_mutex_t* native = &unnamed;  // For a named mutex, a view of `file`.
    std::unique_ptr<NamedFile> file;

    // The holds taken through this handle. Only the owner touches `depth`.
    std::atomic<pthread_t> owner = kNobody;
    u32 depth = 0;

    [[nodiscard]] bool IsHeldByCaller() const {
        return owner.load(std::memory_order_relaxed) == pthread_self();
    }
};

bool Succeeded(int error) {
    if (error != 0) {
        errno = error;
    }
    return error == 0;
}

bool InitialiseNative(pthread_mutex_t* native, int sharing) {
    pthread_mutexattr_t attributes;
    if (!Succeeded(pthread_mutexattr_init(&attributes))) {
        return false;
    }
    const bool initialised = Succeeded(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE)) &&
                             Succeeded(pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST)) &&
                             Succeeded(pthread_mutexattr_setpshared(&attributes, sharing)) &&
                             Succeeded(pthread_mutex_init(native, &attributes));
    pthread_mutexattr_destroy(&attributes);
    return initialised;
}

pthread_mutex_t* MapNative(const NamedFile& file) {
    return static_cast<pthread_mutex_t*>(file.Map(sizeof(pthread_mutex_t)));
}

bool InitialiseFile(const NamedFile& file) {
    pthread_mutex_t* native = MapNative(file);
    if (native == nullptr) {
        return false;
    }
    const bool initialised = InitialiseNative(native, PTHREAD_PROCESS_SHARED);
    munmap(native, sizeof *native);
    return initialised;
}

// Polls, because pthread_mutex_timedlock follows the wall clock and the thread sanitizer does not know
// pthread_mutex_clocklock. The library's own waits have no limit and do not come here.
int LockWithin(pthread_mutex_t* native, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    int result = pthread_mutex_trylock(native);
    while (result == EBUSY && std::chrono::steady_clock::now() - start < limit) {
        std::this_thread::sleep_for(1ms);
        result = pthread_mutex_trylock(native);
    }
    return result;
}

// Gives up the caller's holds. False when another live thread still holds the mutex through this handle.
bool MakeIdle(Mutex& mutex) {
    if (mutex.owner.load() != kNobody && WaitForMutex(&mutex, 0) == WaitResult::TimedOut) {
        return false;
    }
    while (mutex.IsHeldByCaller() && UnlockMutex(&mutex)) {
    }
    return true;
}

}  // namespace

Handle CreateUnnamedMutex() {
    auto mutex = std::make_unique<Mutex>();
    return InitialiseNative(mutex->native, PTHREAD_PROCESS_PRIVATE) ? mutex.release() : nullptr;
}

Handle CreateNamedMutex(const std::string& name, ObjectAccess /*access*/) {
    auto mutex = std::make_unique<Mutex>();
    mutex->file = NamedFile::OpenOrCreate("mutex-" + name, sizeof(pthread_mutex_t), InitialiseFile);
    if (mutex->file == nullptr) {
        return nullptr;
    }
    mutex->native = MapNative(*mutex->file);
    return mutex->native != nullptr ? mutex.release() : nullptr;
}

WaitResult WaitForMutex(Handle handle, u32 timeoutMs) {
    auto* mutex = static_cast<Mutex*>(handle);
    if (mutex == nullptr) {
        errno = EBADF;
        return WaitResult::Failed;
    }
    const int result = timeoutMs == kWaitForever ? pthread_mutex_lock(mutex->native)
                                                 : LockWithin(mutex->native, timeoutMs * 1ms);
    if (result == EBUSY) {
        return WaitResult::TimedOut;
    }
    const bool abandoned = result == EOWNERDEAD;
    if (!Succeeded(abandoned ? pthread_mutex_consistent(mutex->native) : result)) {
        return WaitResult::Failed;
    }
    if (abandoned || !mutex->IsHeldByCaller()) {
        mutex->owner.store(pthread_self(), std::memory_order_relaxed);
        mutex->depth = 0;
    }
    ++mutex->depth;
    return abandoned ? WaitResult::Abandoned : WaitResult::Acquired;
}

bool UnlockMutex(Handle handle) {
    auto* mutex = static_cast<Mutex*>(handle);
    if (mutex == nullptr || !mutex->IsHeldByCaller()) {
        errno = mutex == nullptr ? EBADF : EPERM;
        return false;
    }
    if (--mutex->depth == 0) {
        mutex->owner.store(kNobody, std::memory_order_relaxed);
    }
    return Succeeded(pthread_mutex_unlock(mutex->native));
}

bool CloseMutex(Handle handle) {
    std::unique_ptr<Mutex> mutex{static_cast<Mutex*>(handle)};
    if (mutex == nullptr) {
        errno = EBADF;
        return false;
    }
    if (!MakeIdle(*mutex)) {
        // A held robust mutex is linked into its owner's list, so its memory has to stay.
        static_cast<void>(mutex.release());
        errno = EBUSY;
        return false;
    }
    if (mutex->file != nullptr) {
        return munmap(mutex->native, sizeof(pthread_mutex_t)) == 0;
    }
    return Succeeded(pthread_mutex_destroy(mutex->native));
}

}  // namespace valcora::platform
