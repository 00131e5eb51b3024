#include "platform/clock.h"

#include <windows.h>

#include <ctime>

namespace valcora::platform {

i64 UnixTimeNow() {
    return std::time(nullptr);
}

LocalTime LocalTimeNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

void SleepMilliseconds(u32 milliseconds) {
    Sleep(milliseconds);
}

}  // namespace valcora::platform
