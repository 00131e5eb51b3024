#include "core/os_services.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "core/log.h"
#include "platform/mutex.h"
#include "platform/session.h"
#include "platform/shared_memory.h"
#include "valcora/errors.h"

namespace valcora::OSServices {
namespace {

using platform::ObjectAccess;

constexpr const char* kNamePrefix = "Local\\QEN>";
constexpr u32 kWindows2000 = 5;
constexpr u32 kWindowsVista = 6;

// Windows 95, 98, Me and NT 3, which have neither sessions nor interlocked addition.
bool IsOldSystem() {
    static const bool isOld = [] {
        const auto version = platform::QueryWindowsVersion();
        return version && version->majorVersion < kWindows2000 &&
               !(version->majorVersion == 4 && version->minorVersion == 0 && version->isNt);
    }();
    return isOld;
}

// A service that works for a user of another session must not share objects with its other users.
std::string NameInSession(const char* name) {
    std::string fullName = std::string{kNamePrefix} + name;
    bool fromThreadToken = false;
    const u32 session = GetSessionId(&fromThreadToken);
    if (fromThreadToken) {
        std::array<char, sizeof "FFFFFFFF"> digits{};
        std::snprintf(digits.data(), digits.size(), "%X", session);
        fullName += digits.data();
    }
    return fullName;
}

void Require(bool succeeded) {
    if (!succeeded) {
        throw ckeGeneralError{};
    }
}

u32 AddAndFetch(u32* value, u32 amount) {
    if (!IsOldSystem()) {
        return std::atomic_ref{*value} += amount;
    }
    static const Handle counterMutex = MutexCreate("QENFetchAndIncSem");
    MutexLock(counterMutex, platform::kWaitForever);
    const u32 result = *value += amount;
    MutexRelease(counterMutex);
    return result;
}

Handle CreateBlock(const std::string& fullName, u32 size) {
    const Handle block = platform::CreateSharedMemory(
        fullName, size, IsOldSystem() ? ObjectAccess::Default : ObjectAccess::Everyone);
    if (block == nullptr) {
        LogHeaded("\nOSServices::SharedMemoryCreate - CreateFileMapping hMMFile   fail stat =  ",
                  InHex(platform::LastError()));
        throw ckeGeneralError{};
    }
    // Sandboxed browsers use the card too.
    if (IsVistaOrLater() && !platform::SetObjectToLowIntegrity(block)) {
        LogHeaded("\nOSServices::SharedMemoryCreate - SetObjectToLowIntegrity FAIL ");
    }
    return block;
}

u32 ImpersonatedSessionId(bool* fromThreadToken) {
    const platform::ThreadSession session = platform::QueryThreadSession();
    if (session.status == platform::ThreadSession::Status::NoToken) {
        LogSecondary("\nOSServices::OpenThreadToken status = ", session.error);
        return 0;
    }
    if (session.status == platform::ThreadSession::Status::QueryFailed) {
        LogSecondary("\nOSServices::GetTokenInformation fail =  ", InHex(session.error));
        return 0;
    }
    LogSecondary("\nOSServices::GetTokenInformation sessID =  ", session.id);
    *fromThreadToken = true;
    return session.id;
}

}  // namespace

Handle MutexCreate(const char* name) {
    Handle mutex = nullptr;
    if (name == nullptr) {
        mutex = platform::CreateUnnamedMutex();
    } else if (IsOldSystem()) {
        mutex = platform::CreateNamedMutex(std::string{kNamePrefix} + name, ObjectAccess::Default);
    } else {
        mutex = platform::CreateNamedMutex(NameInSession(name), ObjectAccess::Everyone);
    }
    Require(mutex != nullptr);
    return mutex;
}

void CloseMutex(Handle mutex) {
    Require(platform::CloseMutex(mutex));
}

void MutexLock(Handle mutex, u32 timeoutMs) {
    const platform::WaitResult result = platform::WaitForMutex(mutex, timeoutMs);
    if (result == platform::WaitResult::TimedOut) {
        throw ckeMutexNotLocked{};
    }
    if (result == platform::WaitResult::Failed) {
        LogSecondary("\nOSServices::MutexLock - WAIT_FAILED GetLastError() = ", InHex(platform::LastError()));
        throw ckeMutexBad{};
    }
}

void MutexRelease(Handle mutex) {
    if (!platform::UnlockMutex(mutex)) {
        LogSecondary("\nOSServices::MutexRelease - GetLastError() = ", InHex(platform::LastError()));
        throw ckeMutexBad{};
    }
}

u32 FetchAndIncrement(u32* value) {
    return AddAndFetch(value, 1);
}

u32 FetchAndDecrement(u32* value) {
    return AddAndFetch(value, static_cast<u32>(-1));
}

Handle SharedMemoryCreate(const char* name, u32 size, bool* created) {
    *created = false;
    LogSecondary("\nOSServices::SharedMemoryCreate start ");
    const std::string fullName = NameInSession(name);
    if (const Handle existing = platform::OpenSharedMemory(fullName)) {
        LogSecondary("\nOSServices::OpenFileMapping - hMMFile  exist ==   ", fullName);
        return existing;
    }
    LogSecondary("\nOSServices::OpenFileMapping - hMMFile not exist  stat = ", InHex(platform::LastError()));
    *created = true;
    return CreateBlock(fullName, size);
}

void* SharedMemoryMap(Handle block, u32 size) {
    void* view = platform::MapSharedMemory(block, size);
    Require(view != nullptr);
    return view;
}

void SharedMemoryUnmap(void* view, u32 size) {
    Require(platform::UnmapSharedMemory(view, size));
}

void SharedMemoryClose(Handle block) {
    Require(platform::CloseSharedMemory(block));
}

u32 GetSessionId(bool* fromThreadToken) {
    const u32 session = platform::ProcessSessionId();
    LogSecondary("\nOSServices::ProcessIdToSessionId sessID == ", session);
    // From Vista on, session 0 holds only services.
    if (session == 0 && IsVistaOrLater()) {
        return ImpersonatedSessionId(fromThreadToken);
    }
    LogSecondary("\nOSServices:: no SessionZeroIsolate needed sessID == ", session);
    return session;
}

bool IsVistaOrLater() {
    const auto version = platform::QueryWindowsVersion();
    return version && version->majorVersion >= kWindowsVista;
}

}  // namespace valcora::OSServices
