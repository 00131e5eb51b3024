// The clock of a test that links test_manual_clock. It stands still until it is moved, its local time is UTC,
// and it starts on 15 January 2025 at noon. A sleep takes no time and does not move it.
#pragma once

#include "platform/clock.h"

namespace valcora::test {

void SetClock(const platform::LocalTime& time);
void AdvanceClock(i64 seconds);

// The sum of all sleeps that were asked for.
u64 MillisecondsSlept();

}  // namespace valcora::test
