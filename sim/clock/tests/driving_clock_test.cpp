/*
 * Checks when driven peers get their turns and which time they are handed. Each test builds its
 * own clock, adds lambdas that record or count their turns, then sleeps on the clock or reads it
 * and compares the result. The peers run on the test's thread inside those calls, so the records
 * can be compared without locks.
 */
#include "simclock/driving_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using simclock::DrivingClock;

TEST(DrivingClock, SleepRunsEveryPeerAtTheNewTime) {
    DrivingClock clock;
    std::vector<std::string> turns;
    clock.drive([&](std::uint64_t now) { turns.push_back("a" + std::to_string(now)); });
    clock.drive([&](std::uint64_t now) { turns.push_back("b" + std::to_string(now)); });
    clock.sleepMs(30);
    clock.sleepMs(7);
    EXPECT_EQ(turns, (std::vector<std::string>{"a30", "b30", "a37", "b37"}));
    EXPECT_EQ(clock.millis(), 37u);
}

TEST(DrivingClock, ReadingStepsAndServesOnlyWithAStep) {
    DrivingClock still;
    int stillTurns = 0;
    still.drive([&](std::uint64_t) { ++stillTurns; });
    EXPECT_EQ(still.millis(), 0u);
    EXPECT_EQ(still.millis(), 0u);
    EXPECT_EQ(stillTurns, 0);

    DrivingClock stepping(250);
    std::vector<std::uint64_t> seen;
    stepping.drive([&](std::uint64_t now) { seen.push_back(now); });
    EXPECT_EQ(stepping.millis(), 250u);
    EXPECT_EQ(stepping.millis(), 500u);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{250, 500}));
}

TEST(DrivingClock, APeerThatUsesTheClockDoesNotStartAnotherRound) {
    DrivingClock clock(5);
    int turns = 0;
    clock.drive([&](std::uint64_t) {
        ++turns;
        // The nested sleep still moves the clock on, from 5 to 105; only its round of turns is
        // held back, by m_serving.
        clock.sleepMs(100);
        (void)clock.millis();
    });
    EXPECT_EQ(clock.millis(), 110u);  // 5, the peer's 100 and 5 more
    EXPECT_EQ(turns, 1);
}

TEST(DrivingClock, UndriveTakesOffOnlyThatPeer) {
    DrivingClock clock;
    int a = 0, b = 0;
    // Peers are matched by the address of their key, so the equal values do not matter.
    const int keyA = 0, keyB = 0;
    clock.drive(&keyA, [&](std::uint64_t) { ++a; });
    clock.drive(&keyB, [&](std::uint64_t) { ++b; });
    clock.undrive(&keyA);
    clock.sleepMs(1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(DrivingClock, ServesAgainAfterATurnThrew) {
    DrivingClock clock;
    int turns = 0;
    clock.drive([&](std::uint64_t) {
        if (++turns == 1) throw 1;
    });
    // The guard in serve() resets m_serving as the exception unwinds; left set, it would make the
    // next sleep skip the peer.
    EXPECT_THROW(clock.sleepMs(1), int);
    clock.sleepMs(1);
    EXPECT_EQ(turns, 2);
}

TEST(DrivingClock, KeepsTheWallClockItWasGiven) {
    DrivingClock clock(0, 1'234'567'890);
    // Only whole seconds count: 2500 ms raises the seconds by 2.
    clock.sleepMs(2500);
    EXPECT_EQ(clock.seconds(), 1'234'567'892);
}

}  // namespace
