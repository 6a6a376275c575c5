// The clock's local time carries the zone's summer-time flag, and a
// deadline ends on the clock it was taken on.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/daylight.h"
#include "platform/deadline.h"
#include "platform/env.h"
#include "platform/process.h"

namespace {

// Sets TZ for the life of the object and puts the old value back.
class ScopedZone {
public:
    explicit ScopedZone(const char* tz) : m_old(platform::getEnv("TZ")), m_had(!m_old.empty()) {
        platform::setTimeZone(tz);
    }
    ~ScopedZone() {
        if (m_had) {
            platform::setTimeZone(m_old.c_str());
        } else {
            // Back to the machine's own zone.
            platform::setTimeZone("");
            platform::unsetEnv("TZ");
        }
    }

private:
    std::string m_old;
    bool m_had;
};

TEST(Clock, LocalTimeCarriesTheSummerTimeFlag) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const platform::LocalTime winter = platform::toLocalTime(1615122309);  // 2021-03-07 13:05:09 UTC
    EXPECT_EQ(winter.hour, 14);
    EXPECT_FALSE(winter.daylightSaving);
    const platform::LocalTime summer = platform::toLocalTime(1625486400);  // 2021-07-05 12:00 UTC
    EXPECT_EQ(summer.hour, 14);
    EXPECT_TRUE(summer.daylightSaving);

    // A fake clock shows the flag of its seconds, or the one a test sets.
    platform::FakeClock fake(1625486400);
    EXPECT_TRUE(fake.localNow().daylightSaving);
    fake.setLocal(platform::civilTime(2021, 7, 5, 14, 0, 0));
    EXPECT_FALSE(fake.localNow().daylightSaving);
}

TEST(Deadline, EndsOnItsOwnClock) {
    platform::FakeClock fake;
    platform::ScopedClock use(fake);
    const platform::Deadline d = platform::Deadline::in(1000);
    EXPECT_FALSE(d.passed());
    EXPECT_EQ(d.remainingMs(), 1000u);
    fake.advanceMs(999);
    EXPECT_EQ(d.remainingMs(), 1u);
    fake.advanceMs(1);
    EXPECT_TRUE(d.passed());
    EXPECT_EQ(d.remainingMs(), 0u);
    EXPECT_TRUE(platform::Deadline::now().passed());
    // A deadline on the system clock does not move with the fake one.
    const platform::Deadline real = platform::Deadline::in(60'000, platform::systemClock());
    fake.advanceSeconds(3600);
    EXPECT_FALSE(real.passed());
}

}  // namespace
