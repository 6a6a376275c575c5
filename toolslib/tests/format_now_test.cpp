/*
 * Pins down the exact text that formatTime gives for each tested layout number, then checks that
 * formatNow formats the local time of the installed clock, here a fake one.
 */
#include "toolslib/format_now.h"

#include <gtest/gtest.h>

namespace {

using platform::civilTime;

struct Case {
    int layout;
    platform::LocalTime t;
    const char* expect;
};

TEST(FormatNow, Layouts) {
    // Single-digit values show the zero padding, as 9, 7, 4 gives "09:07:04". Layout 7 expects
    // German day and month names, and layout 3 an empty text.
    const Case cases[] = {
        {2, civilTime(2026, 3, 5, 9, 7, 4), "05.03.2026  09:07:04"},
        {4, civilTime(2026, 3, 5, 9, 7, 4), "05.03.26  09:07"},
        {5, civilTime(2026, 3, 5, 9, 7, 4), "2026.03.05"},
        {6, civilTime(2026, 12, 31, 23, 59, 58), "2026.12.31  23:59:58"},
        {7, civilTime(2026, 3, 8, 9, 7, 4), "Son 2026 Mrz 08  09:07:04"},
        {7, civilTime(2027, 12, 24, 18, 0, 0), "Fre 2027 Dez 24  18:00:00"},
        {4, civilTime(2000, 1, 1, 0, 0, 0), "01.01.00  00:00"},
        {3, civilTime(2026, 3, 5, 9, 7, 4), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(toolslib::formatTime(c.t, c.layout), c.expect) << c.layout;
}

TEST(FormatNow, UsesThePlatformClock) {
    platform::FakeClock clock;
    clock.setLocal(civilTime(2026, 3, 5, 9, 7, 4));
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(toolslib::formatNow(5), "2026.03.05");
}

}  // namespace
