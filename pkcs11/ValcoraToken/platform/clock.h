// The wall clock, and pauses.
#pragma once

#include "valcora/types.h"

namespace valcora::platform {

struct LocalTime {
    u32 year;
    u32 month;  // 1..12
    u32 day;    // 1..31
    u32 hour;
    u32 minute;
    u32 second;
    u32 millisecond;
};

// Seconds since 1970-01-01 00:00:00 UTC.
i64 UnixTimeNow();

LocalTime LocalTimeNow();

void SleepMilliseconds(u32 milliseconds);

}  // namespace valcora::platform
