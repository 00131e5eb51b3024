#include "platform/session.h"

namespace valcora::platform {

std::optional<WindowsVersion> QueryWindowsVersion() {
    return std::nullopt;
}

u32 ProcessSessionId() {
    return 0;
}

ThreadSession QueryThreadSession() {
    return {.status = ThreadSession::Status::NoToken};
}

std::optional<u16> QueryClientProtocol() {
    return kConsoleProtocol;
}

}  // namespace valcora::platform
