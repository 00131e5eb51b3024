#include "platform/session.h"

#include <windows.h>

#include <wtsapi32.h>

#include <cstring>

namespace valcora::platform {

std::optional<WindowsVersion> QueryWindowsVersion() {
    // Systems before NT 4.0 SP6 refuse the extended record.
    for (const DWORD size : {DWORD{sizeof(OSVERSIONINFOEXA)}, DWORD{sizeof(OSVERSIONINFOA)}}) {
        OSVERSIONINFOEXA version{};
        version.dwOSVersionInfoSize = size;
        if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
            return WindowsVersion{version.dwMajorVersion, version.dwMinorVersion,
                                  version.dwPlatformId == VER_PLATFORM_WIN32_NT};
        }
    }
    return std::nullopt;
}

u32 ProcessSessionId() {
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

ThreadSession QueryThreadSession() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
        return {.status = ThreadSession::Status::NoToken, .error = GetLastError()};
    }
    DWORD id = 0;
    DWORD size = 0;
    const ThreadSession session =
        GetTokenInformation(token, TokenSessionId, &id, sizeof id, &size)
            ? ThreadSession{.status = ThreadSession::Status::Found, .id = id}
            : ThreadSession{.status = ThreadSession::Status::QueryFailed, .error = GetLastError()};
    CloseHandle(token);
    return session;
}

std::optional<u16> QueryClientProtocol() {
    char* answer = nullptr;
    DWORD size = 0;
    if (!WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSClientProtocolType,
                                     &answer, &size)) {
        return std::nullopt;
    }
    std::optional<u16> protocol;
    if (answer != nullptr && size >= sizeof(u16)) {
        std::memcpy(&protocol.emplace(), answer, sizeof(u16));
    }
    WTSFreeMemory(answer);
    return protocol;
}

}  // namespace valcora::platform
