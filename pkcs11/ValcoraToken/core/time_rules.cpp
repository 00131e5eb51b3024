#include "core/time_rules.h"

#include <chrono>
#include <optional>

#include "platform/clock.h"

namespace valcora {
namespace {

namespace chrono = std::chrono;

constexpr u32 kFirstYear = 1970;
constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kFieldDigits = 2;

void PutDigits(u32 number, MutableByteView out) {
    for (auto digit = out.rbegin(); digit != out.rend(); ++digit, number /= 10) {
        *digit = static_cast<u8>('0' + number % 10);
    }
}

std::optional<u32> ParseDigits(ByteView digits, std::size_t count) {
    if (digits.size() != count) {
        return std::nullopt;
    }
    u32 number = 0;
    for (const u8 digit : digits) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        number = number * 10 + (digit - '0');
    }
    return number;
}

// A reading of the local calendar and clock as one number. A field beyond its range carries into the next.
// No time zone enters, so a period keeps its length in days across a change to daylight-saving time.
chrono::local_seconds MomentOf(const platform::LocalTime& time) {
    const chrono::year_month month =
        chrono::year{static_cast<int>(time.year)} / chrono::January + chrono::months{i64{time.month} - 1};
    return chrono::local_days{month / 1} + chrono::days{i64{time.day} - 1} + chrono::hours{time.hour} +
           chrono::minutes{time.minute} + chrono::seconds{time.second};
}

bool IsExpired(ByteView date, std::optional<u32> hour, std::optional<u32> minute, chrono::seconds period) {
    const auto digits = ParseDigits(date, kYearDigits + 2 * kFieldDigits);
    if (!digits || !hour || !minute) {
        return false;
    }
    const platform::LocalTime stored{.year = *digits / 10000,
                                     .month = *digits / 100 % 100,
                                     .day = *digits % 100,
                                     .hour = *hour,
                                     .minute = *minute,
                                     .second = 1};
    return stored.year >= kFirstYear && MomentOf(stored) + period <= MomentOf(platform::LocalTimeNow());
}

}  // namespace

i64 NowTime() {
    return platform::UnixTimeNow();
}

bool IsMinutesElapsed(i64 start, u32 minutes) {
    return start < NowTime() - i64{minutes} * 60;
}

LocalDateText FormatLocalDate() {
    const platform::LocalTime now = platform::LocalTimeNow();
    LocalDateText text{};
    PutDigits(now.year * 10000 + now.month * 100 + now.day, text.date);
    PutDigits(now.hour, text.hour);
    PutDigits(now.minute, text.minute);
    return text;
}

bool IsDateExpired(ByteView date, u32 days) {
    return IsExpired(date, 0, 0, chrono::days{days});
}

bool IsDateTimeExpired(ByteView date, ByteView hour, ByteView minute, u32 minutes) {
    return IsExpired(date, ParseDigits(hour, kFieldDigits), ParseDigits(minute, kFieldDigits),
                     chrono::minutes{minutes});
}

}  // namespace valcora
