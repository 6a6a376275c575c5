#pragma once
// The one source of time for the whole suite. Waits, back-off, time-outs and
// daily jobs read this clock, so tests replace it with a FakeClock instead of
// sleeping.
#include <cstdint>

namespace platform {

struct LocalTime {
    int year = 1970;  // full year
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 4;              // 0 = Sunday
    int yearday = 0;              // 0..365
    bool daylightSaving = false;  // the zone keeps summer time at that moment
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds (the Windows tick count).
    virtual std::uint64_t millis() = 0;
    // Seconds since 1970 (the C run time's time()).
    virtual std::int64_t seconds() = 0;
    // Local calendar time of seconds().
    virtual LocalTime localNow() = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
    // True for the system clock: a wait may then be a real poll that ends
    // early when data comes. A replaced clock is slept on instead, so it
    // alone decides when time passes.
    virtual bool waitsInRealTime() const { return false; }
};

// The clock in use; the system clock unless a test installed another.
Clock& clock();
// The machine's own clock, whatever clock() is: for peers that keep real
// time inside a test process, such as the simulators.
Clock& systemClock();
// Installs a clock (nullptr restores the system clock). Not owned.
void setClock(Clock* c);

// The local calendar time of a moment, with the zone's summer-time flag.
LocalTime toLocalTime(std::int64_t secondsSince1970);

// A calendar time with its weekday and day of the year filled in (the
// proleptic Gregorian calendar), for fixed dates in tests and reports.
LocalTime civilTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A clock that moves only when told to, or when someone sleeps on it.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::int64_t seconds = 1'700'000'000) : m_ms(0), m_seconds(seconds) {}
    std::uint64_t millis() override { return m_ms; }
    std::int64_t seconds() override { return m_seconds + static_cast<std::int64_t>(m_ms / 1000); }
    LocalTime localNow() override { return m_hasLocal ? m_local : toLocalTime(seconds()); }
    void sleepMs(std::uint32_t ms) override { m_ms += ms; }

    void advanceMs(std::uint64_t ms) { m_ms += ms; }
    void advanceSeconds(std::int64_t s) { m_ms += static_cast<std::uint64_t>(s) * 1000; }
    // Sets the wall clock (seconds) without moving the monotonic one.
    void setSeconds(std::int64_t s) { m_seconds = s - static_cast<std::int64_t>(m_ms / 1000); }
    void setLocal(const LocalTime& t) {
        m_local = t;
        m_hasLocal = true;
    }

private:
    std::uint64_t m_ms;
    std::int64_t m_seconds;
    LocalTime m_local{};
    bool m_hasLocal = false;
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { setClock(&c); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
