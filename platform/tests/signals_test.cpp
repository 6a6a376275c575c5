// Break signals reach the watching thread, which only records them; the
// program's own process is signalled for real.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/spawned_child.h"

namespace {

// The watcher runs on its own thread: wait (bounded) until it saw the signal.
platform::BreakSignal awaitBreak() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::pendingBreakSignal() == platform::BreakSignal::None && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return platform::pendingBreakSignal();
}

// Waits (bounded) until the watching thread has taken SIGINT off the
// process's pending signals, so that a signal the test raised can no longer
// arrive in the next test of the same process.
bool interruptTaken() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        sigset_t pending;
        sigemptyset(&pending);
        if (::sigpending(&pending) != 0) return false;
        if (!sigismember(&pending, SIGINT)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
}

class BreakWatcher : public ::testing::TestWithParam<platform::BreakSignal> {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::startBreakWatcher());
        platform::clearBreakSignal();
    }
    void TearDown() override { platform::clearBreakSignal(); }
};

TEST_P(BreakWatcher, RecordsTheSignalAndTheProcessLives) {
    platform::raiseBreakSignal(GetParam());
    EXPECT_EQ(awaitBreak(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakWatcher,
                         ::testing::Values(platform::BreakSignal::Interrupt, platform::BreakSignal::Quit,
                                           platform::BreakSignal::HangUp, platform::BreakSignal::Terminate));

TEST(BreakWatcherOnce, FirstSignalWinsUntilCleared) {
    ASSERT_TRUE(platform::startBreakWatcher());
    platform::clearBreakSignal();
    platform::raiseBreakSignal(platform::BreakSignal::Quit);
    ASSERT_EQ(awaitBreak(), platform::BreakSignal::Quit);
    platform::raiseBreakSignal(platform::BreakSignal::Interrupt);
    // The second one cannot be awaited; it must simply not replace the first.
    ASSERT_TRUE(interruptTaken());
    EXPECT_EQ(platform::pendingBreakSignal(), platform::BreakSignal::Quit);
    platform::clearBreakSignal();
    EXPECT_EQ(platform::pendingBreakSignal(), platform::BreakSignal::None);
}

TEST(SpawnedChild, ChildStartsWithDefaultSignalsAndCanBeInterrupted) {
    ASSERT_TRUE(platform::startBreakWatcher());  // blocks the signals here
    platform::SpawnedChild child;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "echo ready; exec sleep 60"}));
    ASSERT_TRUE(child.waitForOutput("ready", 10'000));
    child.sendBreak(platform::BreakSignal::Interrupt);
    const platform::ChildResult r = child.wait(10'000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);  // ended by the signal
}

}  // namespace
