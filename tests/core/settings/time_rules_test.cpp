#include "core/time_rules.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"
#include "tests/support/replacements/manual_clock.h"

namespace valcora {
namespace {

using test::AdvanceClock;
using test::SetClock;

TEST(TimeRules, MinutesElapseStrictlyAndDoNotWrap) {
    const i64 start = NowTime();
    EXPECT_FALSE(IsMinutesElapsed(start, 0));
    AdvanceClock(60);
    EXPECT_FALSE(IsMinutesElapsed(start, 1));
    AdvanceClock(1);
    EXPECT_TRUE(IsMinutesElapsed(start, 1));
    EXPECT_FALSE(IsMinutesElapsed(start, 0x40000001)) << "60 seconds, if multiplied in 32 bits";
}

TEST(TimeRules, DatesAreZeroFilledDigits) {
    SetClock({2009, 3, 5, 7, 4, 59, 0});
    const LocalDateText text = FormatLocalDate();
    EXPECT_EQ(test::ToHex(text.date), test::ToHex(ViewOf("20090305")));
    EXPECT_EQ(test::ToHex(text.hour) + ' ' + test::ToHex(text.minute), "30 37 30 34");
}

TEST(TimeRules, ADateExpiresOneSecondIntoItsLastDay) {
    const struct {
        const char* date;
        u32 days;
        platform::LocalTime lastValid;
    } cases[] = {
        {"20250115", 30, {2025, 2, 14}}, {"20250131", 0, {2025, 1, 31}}, {"20240228", 2, {2024, 3, 1}},
        {"20250228", 1, {2025, 3, 1}},   {"20241231", 1, {2025, 1, 1}},  {"20350101", 3649, {2044, 12, 28}},
    };
    for (const auto& row : cases) {
        SetClock(row.lastValid);
        EXPECT_FALSE(IsDateExpired(ViewOf(row.date), row.days)) << row.date;
        AdvanceClock(1);
        EXPECT_TRUE(IsDateExpired(ViewOf(row.date), row.days)) << row.date;
    }
}

TEST(TimeRules, MinutesCarryIntoTheNextMonth) {
    const auto isExpired = [](u32 minutes) {
        return IsDateTimeExpired(ViewOf("20250131"), ViewOf("23"), ViewOf("30"), minutes);
    };
    SetClock({2025, 2, 1, 0, 15, 0});
    EXPECT_FALSE(isExpired(45));
    AdvanceClock(1);
    EXPECT_TRUE(isExpired(45));
    EXPECT_FALSE(isExpired(0xFFFFFFFF));
}

TEST(TimeRules, WhatIsNoDateNeverExpires) {
    using namespace std::string_view_literals;
    for (const auto date :
         {"\0\0\0\0\0\0\0\0"sv, "00000000"sv, "2020011"sv, "2020-1-1"sv, "99999999"sv, ""sv}) {
        EXPECT_FALSE(IsDateExpired(ViewOf(date), 1)) << date;
    }
    EXPECT_FALSE(IsDateExpired(ViewOf("20200101"), 0xFFFFFFFF));
    EXPECT_FALSE(IsDateTimeExpired(ViewOf("20200101"), ViewOf("1x"), ViewOf("00"), 0));
    EXPECT_FALSE(IsDateTimeExpired(ViewOf("20200101"), ViewOf("10"), {}, 0));
}

}  // namespace
}  // namespace valcora
