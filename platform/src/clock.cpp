/*
 * Supplies time through a replaceable Clock, which is the system's own until setClock() installs
 * another. Local time comes from the C library's time zone rules, while civilTime() computes
 * weekday and day of year by arithmetic alone.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {
namespace {

class SystemClock : public Clock {
public:
    std::uint64_t millis() override {
        using namespace std::chrono;
        // The steady clock does not jump when the date is set, so differences measure elapsed
        // time; the value itself is no date.
        return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    std::int64_t seconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }
    LocalTime localNow() override { return toLocalTime(seconds()); }
    void sleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool waitsInRealTime() const override { return true; }
};

SystemClock g_system;
Clock* g_clock = &g_system;

}  // namespace

Clock& clock() { return *g_clock; }
Clock& systemClock() { return g_system; }
// Null brings the system clock back. The pointer is not owned, so the clock must outlive its use
// here.
void setClock(Clock* c) { g_clock = c ? c : &g_system; }

LocalTime toLocalTime(std::int64_t secondsSince1970) {
    std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime r;
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.weekday = tm.tm_wday;
    r.yearday = tm.tm_yday;
    r.daylightSaving = tm.tm_isdst > 0;
    return r;
}

LocalTime civilTime(int year, int month, int day, int hour, int minute, int second) {
    // Days since 1970-01-01 of the date (the days-from-civil algorithm).
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Months count from March (0) to February (11), which puts a leap day at the end of the
    // counted year.
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2000-03-01 era is 5 and doe 0, giving 5 * 146097 - 719468 = 11017 days; the weekday
    // below is then 3, a Wednesday.
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;

    static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    t.yearday = kDaysBefore[(month - 1) % 12] + day - 1 + (leap && month > 2 ? 1 : 0);
    return t;
}

}  // namespace platform
