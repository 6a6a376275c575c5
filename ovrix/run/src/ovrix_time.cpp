/*
 * Turns seconds since 1 January 1970 into calendar fields and text, and calendar fields back into
 * counts of days and seconds. ovrixNow reads the platform clock and goes through ovrixTimeAt,
 * which adds an hour while daylight saving is on and lets secs_to_date split the sum; dateText
 * prints the outcome. In the other direction dayNumberOf gives the day count from which secondsOf
 * rebuilds seconds. Nothing is kept between calls.
 */
#include "ovrix_run/ovrix_time.h"

#include "ovrix_run/text.h"
#include "platform/clock.h"
#include "platform/daylight.h"

namespace ovrix {
namespace {

// February has 28 days here; secs_to_date and dayNumberOf add the leap day themselves.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isLeap(std::int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

}  // namespace

int secs_to_date(std::int64_t seconds, DateRec& date) {
    const std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // 1 January 1970 is day 1 here but day 0 in dayNumberOf, so take 1 off before passing this
    // number to secondsOf.
    date.dayNumber = static_cast<std::int32_t>(days + 1);
    date.hour = static_cast<std::uint16_t>(rest / 3600);
    rest %= 3600;
    date.minute = static_cast<std::uint16_t>(rest / 60);
    date.second = static_cast<std::uint16_t>(rest % 60);

    const std::int64_t d = days + 719163;  // days from 1 January of the year 1
    // Dividing by 365 gives a year that is right or too late, and the loop below walks it back.
    // For 1 January 1970 d is 719163: the guess is 1971 with dayOfYear -364, and one step back
    // gives 1970 and day 1.
    std::int64_t year = d / 365 + 1;
    std::int64_t y = year - 1;
    std::int64_t dayOfYear = d - 365 * y - y / 4 + y / 100 - y / 400;
    while (dayOfYear <= 0) {
        --year;
        dayOfYear += isLeap(year) ? 366 : 365;
    }
    date.leapYear = isLeap(year) ? 1 : 0;
    int month = 0;
    for (; month < 12; ++month) {
        const int length = kMonthDays[month] + (month == 1 && date.leapYear ? 1 : 0);
        if (dayOfYear <= length) break;
        dayOfYear -= length;
    }
    date.year = static_cast<std::uint16_t>(year);
    date.month = static_cast<std::uint16_t>(month + 1);
    date.day = static_cast<std::uint16_t>(dayOfYear);
    return 0;
}

OvrixTime ovrixTimeAt(std::int64_t seconds) {
    const std::int64_t shifted = seconds + (platform::daylightSavingAt(seconds) ? 3600 : 0);
    DateRec d;
    secs_to_date(shifted, d);
    OvrixTime t;
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.hour = d.hour;
    t.minute = d.minute;
    t.second = d.second;
    t.weekday = static_cast<int>(((shifted / 86400) % 7 + 7 + 4) % 7);  // 1 January 1970 was a Thursday
    return t;
}

OvrixTime ovrixNow() { return ovrixTimeAt(platform::clock().seconds()); }

std::string dateText(const OvrixTime& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Month 1 gives (1 + 11) % 12 = 0, which is Jan. The text ends with a line break, so callers
    // need not add one.
    return strf("%s %s %2d %02d:%02d:%02d %d\n", kDays[t.weekday % 7], kMonths[(t.month + 11) % 12], t.day, t.hour,
                t.minute, t.second, t.year);
}

std::string time_stamp() { return dateText(ovrixNow()); }

std::int64_t secondsOf(std::int32_t day, int hour, int minute, int second) {
    return static_cast<std::int64_t>(day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::int32_t dayNumberOf(int day, int month, int year) {
    std::int32_t days = 0;
    // Whole years come first, then whole months: 1 March 1972 gives 365 + 365 + 31 + 29 + 1 - 1 =
    // 790.
    for (int y = 1970; y < year; ++y) days += isLeap(y) ? 366 : 365;
    for (int m = 1; m < month && m <= 12; ++m) days += kMonthDays[m - 1] + (m == 2 && isLeap(year) ? 1 : 0);
    return days + day - 1;
}

}  // namespace ovrix
