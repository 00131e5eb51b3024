/*
 * Reads the wall clock and puts the calling thread to sleep. Both time queries start from one
 * clock_gettime reading, in whole seconds since 1970 or as local calendar fields.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace valcora::platform {
namespace {

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

i64 UnixTimeNow() {
    return Now().tv_sec;
}

LocalTime LocalTimeNow() {
    // Read once, so that the milliseconds belong to the same second as the other fields.
    const timespec now = Now();
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // The C library counts years from 1900 and months from 0.
    return {.year = static_cast<u32>(local.tm_year + 1900),
            .month = static_cast<u32>(local.tm_mon + 1),
            .day = static_cast<u32>(local.tm_mday),
            .hour = static_cast<u32>(local.tm_hour),
            .minute = static_cast<u32>(local.tm_min),
            .second = static_cast<u32>(local.tm_sec),
            .millisecond = static_cast<u32>(now.tv_nsec / 1'000'000)};
}

void SleepMilliseconds(u32 milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds{milliseconds});
}

}  // namespace valcora::platform
