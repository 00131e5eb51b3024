#include "cardlib/transport/virtual_channel.h"

#include <atomic>
#include <string_view>

#include "cardlib/errors.h"
#include "core/error_handling.h"
#include "core/plug_ins.h"
#include "core/settings.h"
#include "platform/dynamic_library.h"
#include "platform/mutex.h"
#include "platform/process.h"

namespace valcora {
namespace {

using platform::Handle;

constexpr const char* kChannelLibrary = "qenVCapi.dll";
constexpr u32 MODE_CITRIX = 1;
constexpr u32 kModeByPermission = 2;
constexpr u32 kModeNotAsked = 0xFFFFFFFF;

Handle CreateTalkerLock() {
    const Handle lock = platform::CreateUnnamedMutex();
    if (lock == nullptr) {
        throw PCSCMutexError{};
    }
    return lock;
}

void CloseTalkerLock(Handle lock) {
    if (!platform::CloseMutex(lock)) {
        throw PCSCMutexError{};
    }
}

void WaitTalkerLock(Handle lock, u32 timeoutMs) {
    const platform::WaitResult result = platform::WaitForMutex(lock, timeoutMs);
    if (result != platform::WaitResult::Acquired && result != platform::WaitResult::Abandoned) {
        throw PCSCMutexError{};
    }
}

void ReleaseTalkerLock(Handle lock) {
    if (!platform::UnlockMutex(lock)) {
        throw PCSCMutexError{};
    }
}

// A list that begins with ';', or the rest of one after ";;", is a single entry.
bool IsListed(std::string_view program, std::string_view list) {
    while (!list.empty()) {
        const std::size_t end = list.find(';');
        if (end == 0 || end == std::string_view::npos) {
            return list == program;
        }
        if (list.substr(0, end) == program) {
            return true;
        }
        list.remove_prefix(end + 1);
    }
    return false;
}

// One per process. The library, once loaded, stays loaded.
class VirtualChannel {
public:
    VirtualChannel() = default;
    VirtualChannel(const VirtualChannel&) = delete;
    VirtualChannel& operator=(const VirtualChannel&) = delete;

    ~VirtualChannel() {
        IgnoringAllErrors([&] { CloseTalkerLock(m_lock); });
        if (m_initialized) {
            IgnoringAllErrors([&] { Call<void>("vcbRelease"); });
        }
    }

    bool IsInChannelMode() {
        return Locked([&] {
            if (!Load()) {
                return false;
            }
            const u32 mode = AskMode();
            return mode == MODE_CITRIX || mode == kModeByPermission;
        });
    }

    bool Join(bool allowed) {
        return Locked([&] {
            if (!Load()) {
                return false;
            }
            if (m_modeForTalkers == kModeNotAsked) {
                m_modeForTalkers = AskMode();
            }
            if (!allowed || m_modeForTalkers != kModeByPermission) {
                return false;
            }
            Initialize();
            return true;
        });
    }

    Handle LibraryFor(bool joined) {
        InitVirtualChannelOnce();
        return m_programIsListed || (m_secondModeSeen && joined) ? m_library : nullptr;
    }

private:
    template <class Work>
    std::invoke_result_t<Work> Locked(Work work) {
        WaitTalkerLock(m_lock, platform::kWaitForever);
        return ClosingWith(work, [&] { ReleaseTalkerLock(m_lock); });
    }

    bool Load() {
        if (m_library == nullptr) {
            m_library = LoadPlugIn(kChannelLibrary);
        }
        return m_library != nullptr;
    }

    template <class Answer>
    Answer Call(const char* name) const {
        auto* const entry = platform::FindEntryPoint<Answer()>(m_library, name);
        if (entry == nullptr) {
            throw PCSCMutexError{};
        }
        return entry();
    }

    [[nodiscard]] u32 AskMode() const { return Call<u32>("vcbGetMode"); }

    void Initialize() {
        const u32 answer = Call<u32>("vcbInitialize");
        if (answer != 0 && answer != kChannelBusy) {
            throw PCSCMutexError{};
        }
        m_initialized = true;
    }

    bool isOurVC() {
        const u32 mode = AskMode();
        m_secondModeSeen = mode == kModeByPermission;
        if (mode != MODE_CITRIX) {
            return false;
        }
        const platform::ProgramName program = platform::QueryProgramName();
        return program.status == platform::ProgramName::Status::Found &&
               IsListed(program.name, GetCitrixApps());
    }

    // A channel that cannot be set up is not an error: the calls go to the platform.
    void InitVirtualChannelOnce() {
        if (m_setUpDone) {
            return;
        }
        Locked([&] {
            if (m_setUpDone) {
                return;
            }
            IgnoringAllErrors([&] {
                if (Load() && isOurVC()) {
                    Initialize();
                    m_programIsListed = true;
                }
            });
            m_setUpDone = true;
        });
    }

    const Handle m_lock = CreateTalkerLock();
    Handle m_library = nullptr;
    u32 m_modeForTalkers = kModeNotAsked;
    bool m_initialized = false;

    // The routing. It does not change once m_setUpDone is set, so every exchange reads it without the lock.
    bool m_programIsListed = false;
    bool m_secondModeSeen = false;
    std::atomic<bool> m_setUpDone = false;
};

VirtualChannel g_channel;

}  // namespace

bool IsVirtualChannelMode() {
    return g_channel.IsInChannelMode();
}

bool JoinVirtualChannel(bool allowVirtualChannel) {
    return g_channel.Join(allowVirtualChannel);
}

Handle ChannelFor(bool useVirtualChannel) {
    return g_channel.LibraryFor(useVirtualChannel);
}

}  // namespace valcora
