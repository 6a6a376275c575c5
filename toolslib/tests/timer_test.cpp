/*
 * Runs the same cases on two timeout timers through a table of function pointers, with a fake
 * clock in place of real waiting. Apart from the never-started case, a test sets a limit in
 * seconds and starts the timer with mode 0; polls with mode 1 then answer 1 up to the limit and 2
 * beyond it. Limit and start time live outside the fixture, so each test sets what it relies on.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/clock.h"
#include "toolslib/zntools.h"

namespace {

struct Timer {
    const char* name;
    std::uint8_t (*poll)(std::int32_t);
    std::int32_t (*setLimit)(std::int32_t);
};

void PrintTo(const Timer& t, std::ostream* os) { *os << t.name; }

class TimeoutTimers : public ::testing::TestWithParam<Timer> {
protected:
    // Declared before m_scoped, which refers to it: the clock is built first and destroyed last.
    platform::FakeClock m_clock{1'000'000};
    platform::ScopedClock m_scoped{m_clock};
};

TEST_P(TimeoutTimers, LimitIsInclusive) {
    auto t = GetParam();
    EXPECT_EQ(t.setLimit(55), 55);
    EXPECT_EQ(t.poll(0), 0);
    m_clock.advanceSeconds(55);
    EXPECT_EQ(t.poll(1), 1);
    m_clock.advanceSeconds(1);
    EXPECT_EQ(t.poll(1), 2);
}

TEST_P(TimeoutTimers, OnlyTheLowByteOfTheModeCounts) {
    auto t = GetParam();
    t.setLimit(10);
    EXPECT_EQ(t.poll(0x100), 0);  // mode 0: starts
    m_clock.advanceSeconds(11);
    EXPECT_EQ(t.poll(0x7701), 2);
}

TEST_P(TimeoutTimers, ClockSetBackRestartsTheTimer) {
    auto t = GetParam();
    t.setLimit(5);
    t.poll(0);
    m_clock.setSeconds(1'000'000 - 3600);
    // The timer counts anew from this poll, so 5 seconds later it still answers 1 and one second
    // more gives 2.
    EXPECT_EQ(t.poll(1), 1);
    m_clock.advanceSeconds(5);
    EXPECT_EQ(t.poll(1), 1);
    m_clock.advanceSeconds(1);
    EXPECT_EQ(t.poll(1), 2);
}

TEST_P(TimeoutTimers, UnknownModeLeavesTheTimerAlone) {
    auto t = GetParam();
    t.setLimit(5);
    t.poll(0);
    m_clock.advanceSeconds(4);
    t.poll(7);  // would restart the timer if it were mode 0
    m_clock.advanceSeconds(2);
    // 6 seconds since the start exceed the limit of 5; a restart at second 4 would leave only 2
    // and answer 1.
    EXPECT_EQ(t.poll(1), 2);
}

TEST_P(TimeoutTimers, LimitChangeIsSeenByARunningTimer) {
    auto t = GetParam();
    t.setLimit(100);
    t.poll(0);
    m_clock.advanceSeconds(20);
    EXPECT_EQ(t.poll(1), 1);
    t.setLimit(10);
    EXPECT_EQ(t.poll(1), 2);
}

INSTANTIATE_TEST_SUITE_P(Both, TimeoutTimers,
                         ::testing::Values(Timer{"Timer1", &Get_Timeout_Win, &Set_Timeout_Win},
                                           Timer{"Timer2", &UGet_Timeout_Win, &Set_R8xxTimeout_Win}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeoutTimer, TimersAreIndependent) {
    platform::FakeClock clock{2'000'000};
    platform::ScopedClock scoped{clock};
    Set_Timeout_Win(3);
    Set_R8xxTimeout_Win(100);
    Get_Timeout_Win(0);
    UGet_Timeout_Win(0);
    clock.advanceSeconds(4);
    // 4 seconds exceed the first timer's limit of 3 but not the second's 100.
    EXPECT_EQ(Get_Timeout_Win(1), 2);
    EXPECT_EQ(UGet_Timeout_Win(1), 1);
}

TEST(TimeoutTimer, NeverStartedTimerIsExceeded) {
    platform::FakeClock clock{2'000'000};
    platform::ScopedClock scoped{clock};
    Set_R8xxTimeout_Win(1000);
    // A fresh process: start is 0, so the elapsed time is the whole epoch.
    EXPECT_EXIT(std::exit(UGet_Timeout_Win(1)), ::testing::ExitedWithCode(2), "");
}

}  // namespace
