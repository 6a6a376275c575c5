// Dates by integer arithmetic, and the program's time convention: zone
// offset 0 plus the daylight-saving hour in summer.
#include "ovrix_run/ovrix_time.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/daylight.h"

namespace {

// The dayNumber expected here counts the epoch day as 1, unlike dayNumberOf, which counts it as 0.
struct DateCase {
    const char* name;
    std::int64_t seconds;
    int day, month, year, hour, minute, second;
    std::int32_t dayNumber;
    int leap;
};
// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class SecsToDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(SecsToDate, Converts) {
    const DateCase& c = GetParam();
    ovrix::DateRec d;
    EXPECT_EQ(ovrix::secs_to_date(c.seconds, d), 0);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.hour, c.hour);
    EXPECT_EQ(d.minute, c.minute);
    EXPECT_EQ(d.second, c.second);
    EXPECT_EQ(d.dayNumber, c.dayNumber);
    EXPECT_EQ(d.leapYear, c.leap);
}

// The cases sit at the edges of the leap rule: 2000 is divisible by 400 and is a leap year, 2100
// is not. For TimeOfDay, 1700000000 seconds are 19675 whole days, so day number 19676, and 80000
// seconds, which is 22:13:20.
INSTANTIATE_TEST_SUITE_P(Dates, SecsToDate,
                         ::testing::Values(DateCase{"Epoch", 0, 1, 1, 1970, 0, 0, 0, 1, 0},
                                           DateCase{"LeapDay2000", 951782400, 29, 2, 2000, 0, 0, 0, 11017, 1},
                                           DateCase{"DayAfterLeapDay2000", 951868800, 1, 3, 2000, 0, 0, 0, 11018, 1},
                                           DateCase{"LastDayOf2008", 1230681600, 31, 12, 2008, 0, 0, 0, 14245, 1},
                                           DateCase{"NoLeap2100", 4107542400, 1, 3, 2100, 0, 0, 0, 47542, 0},
                                           DateCase{"TimeOfDay", 1700000000, 14, 11, 2023, 22, 13, 20, 19676, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Day numbers are zero-based here, so secondsOf can multiply them by 86400 directly: 19675 days
// plus 80000 seconds give 1700000000.
TEST(DayNumbers, RoundTripWithSeconds) {
    EXPECT_EQ(ovrix::dayNumberOf(1, 1, 1970), 0);
    EXPECT_EQ(ovrix::dayNumberOf(29, 2, 2000), 11016);
    EXPECT_EQ(ovrix::dayNumberOf(1, 3, 2000), 11017);
    EXPECT_EQ(ovrix::secondsOf(ovrix::dayNumberOf(14, 11, 2023), 22, 13, 20), 1700000000);
}

// The zone's rule decides whether summer time applies, but its own offset of one hour is left out.
// Noon UTC thus reads 12 in January and 13 in July, not 13 and 14.
TEST(OvrixTime, ZoneOffsetZeroPlusTheSummerHour) {
    platform::setTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 15 January 2024 12:00 UTC: winter, shown as 12:00 (no zone offset).
    ovrix::OvrixTime winter = ovrix::ovrixTimeAt(1705320000);
    EXPECT_EQ(winter.hour, 12);
    EXPECT_EQ(winter.day, 15);
    // 15 January 2024 is a Monday, so weekday 1 means Monday.
    EXPECT_EQ(winter.weekday, 1);
    // 15 July 2024 12:00 UTC: summer, one hour more.
    ovrix::OvrixTime summer = ovrix::ovrixTimeAt(1721044800);
    EXPECT_EQ(summer.hour, 13);
    EXPECT_EQ(ovrix::dateText(summer), "Mon Jul 15 13:00:00 2024\n");

    // A zone without a summer rule adds nothing, even in July.
    platform::setTimeZone("UTC0");
    EXPECT_EQ(ovrix::ovrixTimeAt(1721044800).hour, 12);
    platform::FakeClock clock(1721044800);
    // Declared after the clock it refers to, so it is destroyed first.
    platform::ScopedClock guard(clock);
    EXPECT_EQ(ovrix::time_stamp(), "Mon Jul 15 12:00:00 2024\n");
    // The text has 24 characters plus the line feed.
    EXPECT_EQ(ovrix::time_stamp().size(), 25u);
}

}  // namespace
