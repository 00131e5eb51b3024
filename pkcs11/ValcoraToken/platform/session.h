// Facts about the system and the terminal session. POSIX counts as the local console of session 0.
#pragma once

#include <optional>

#include "valcora/types.h"

namespace valcora::platform {

struct WindowsVersion {
    u32 majorVersion;
    u32 minorVersion;
    bool isNt;
};

// None when the system does not tell, or is not Windows.
std::optional<WindowsVersion> QueryWindowsVersion();

// 0 when the system does not tell.
u32 ProcessSessionId();

// The session of the user whom the calling thread impersonates.
struct ThreadSession {
    enum class Status { Found, NoToken, QueryFailed };

    Status status = Status::NoToken;
    u32 id = 0;
    u32 error = 0;  // The system's code, unless found.
};

ThreadSession QueryThreadSession();

inline constexpr u16 kConsoleProtocol = 0;
inline constexpr u16 kIcaProtocol = 1;

// The protocol by which the session's client is connected; none when the query fails.
std::optional<u16> QueryClientProtocol();

}  // namespace valcora::platform
