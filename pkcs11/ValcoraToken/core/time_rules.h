// The time rules of logins and PINs. Cards hold dates and times as ASCII digits, in local time.
#pragma once

#include <array>

#include "core/bytes.h"

namespace valcora {

// Seconds since 1970-01-01 00:00:00 UTC.
i64 NowTime();

// True when strictly more than that many minutes have passed since `start`, a NowTime.
bool IsMinutesElapsed(i64 start, u32 minutes);

struct LocalDateText {
    std::array<u8, 8> date;  // YYYYMMDD
    std::array<u8, 2> hour;
    std::array<u8, 2> minute;
};

// The current local date and time.
LocalDateText FormatLocalDate();

// True from the first second after the stored moment plus the period. A moment that is not digits of the
// right number, or lies before 1970, never expires.
bool IsDateExpired(ByteView date, u32 days);
bool IsDateTimeExpired(ByteView date, ByteView hour, ByteView minute, u32 minutes);

}  // namespace valcora
