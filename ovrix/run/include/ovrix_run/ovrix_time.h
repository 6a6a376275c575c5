#pragma once
// Time as Ovrix shows it. Every time stamp of the program (log, trace,
// message and status lines) is the current time converted with a zone
// offset of 0, plus the daylight-saving hour while the local zone keeps
// summer time: the scales and the Windows peers were set up that way, and
// the logs of both sides must agree.
#include <cstdint>
#include <string>

namespace ovrix {

// secs_to_date's record.
struct DateRec {
    std::uint16_t second = 0, minute = 0, hour = 0;
    std::uint16_t day = 0, month = 0, year = 0;
    std::int32_t dayNumber = 0;  // days since 1 January 1970, counting from 1
    std::uint8_t leapYear = 0;
};

// secs_to_date: seconds since 1970 to a calendar date, by integer
// arithmetic with truncating division. Returns 0.
int secs_to_date(std::int64_t seconds, DateRec& date);

// The program's time of the instant (seconds since 1970 on the clock).
struct OvrixTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int weekday = 4;  // 0 = Sunday
};
OvrixTime ovrixTimeAt(std::int64_t seconds);
// Now, from the replaceable clock.
OvrixTime ovrixNow();

// time_stamp: the 24-character date text and its line end
// ("Wed Jun 30 21:49:08 1993\n") of now.
std::string time_stamp();
std::string dateText(const OvrixTime& t);

// Other operations on seconds and day numbers.
std::int64_t secondsOf(std::int32_t day, int hour, int minute, int second);
// Day number since 1 January 1970, counting from 0.
std::int32_t dayNumberOf(int day, int month, int year);

}  // namespace ovrix
