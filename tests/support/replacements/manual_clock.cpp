/*
 * Replaces the platform's clock with two numbers: the present moment in milliseconds since 1970
 * and the sum of all sleeps. SetClock and AdvanceClock change the first, UnixTimeNow and
 * LocalTimeNow derive their answers from it, and a sleep adds to the second alone. Both go back to
 * their start after each test.
 */
#include "tests/support/replacements/manual_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/between_tests.h"

namespace valcora {
namespace {

using namespace std::chrono;

// Reads the fields as UTC. The finest part of the sum is a millisecond, so that is the unit of the
// count: noon on 15 January 2025 gives 1736942400000.
constexpr i64 MillisecondsSinceEpoch(const platform::LocalTime& time) {
    const sys_days date = year{static_cast<int>(time.year)} / month{time.month} / day{time.day};
    return (date + hours{time.hour} + minutes{time.minute} + seconds{time.second} +
            milliseconds{time.millisecond})
        .time_since_epoch()
        .count();
}

constexpr i64 kStart = MillisecondsSinceEpoch({2025, 1, 15, 12, 0, 0, 0});

// Relaxed throughout, so that reading the clock does not hide a race from the thread sanitizer.
constinit std::atomic<i64> now = kStart;
// With constinit the value stands before any static initialiser runs, so one in another file may
// already use the clock.
constinit std::atomic<u64> slept = 0;

[[maybe_unused]] const bool kIsReset = test::ResetBetweenTests([] {
    now.store(kStart, std::memory_order_relaxed);
    slept.store(0, std::memory_order_relaxed);
});

}  // namespace

void test::SetClock(const platform::LocalTime& time) {
    now.store(MillisecondsSinceEpoch(time), std::memory_order_relaxed);
}

void test::AdvanceClock(i64 seconds) {
    now.fetch_add(seconds * 1000, std::memory_order_relaxed);
}

u64 test::MillisecondsSlept() {
    return slept.load(std::memory_order_relaxed);
}

i64 platform::UnixTimeNow() {
    // Whole seconds only: 1999 milliseconds give 1.
    return now.load(std::memory_order_relaxed) / 1000;
}

platform::LocalTime platform::LocalTimeNow() {
    const sys_time<milliseconds> moment{milliseconds{now.load(std::memory_order_relaxed)}};
    // floor goes down to midnight also before 1970, where a plain cast would round up and leave a
    // negative time of day.
    const year_month_day date{floor<days>(moment)};
    const hh_mm_ss time{moment - floor<days>(moment)};
    return {.year = static_cast<u32>(int{date.year()}),
            .month = unsigned{date.month()},
            .day = unsigned{date.day()},
            .hour = static_cast<u32>(time.hours().count()),
            .minute = static_cast<u32>(time.minutes().count()),
            .second = static_cast<u32>(time.seconds().count()),
            .millisecond = static_cast<u32>(time.subseconds().count())};
}

void platform::SleepMilliseconds(u32 milliseconds) {
    slept.fetch_add(milliseconds, std::memory_order_relaxed);
    // Gives other threads a turn, since a caller that sleeps in a loop may be waiting for one of
    // them.
    std::this_thread::yield();
}

}  // namespace valcora
