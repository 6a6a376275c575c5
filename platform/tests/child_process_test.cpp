#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>

#include "vela_testing/temp_dir.h"

namespace {

TEST(ChildProcess, OutputExitCodeEnvironmentAndFolder) {
    vela_testing::TempDir dir;
    platform::ChildOptions options;
    options.env = {{"VELA_CHILD_TEST", "value one"}, {"PATH", "/usr/bin:/bin"}};
    options.workingFolder = dir.path();
    auto r = platform::runChild({"/bin/sh", "-c", "echo \"$VELA_CHILD_TEST\"; pwd; echo err >&2; exit 3"}, options);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "value one\n" + dir.path() + "\nerr\n");
}

TEST(ChildProcess, RunsTheProgramWithoutAShell) {
    auto r = platform::runChild({"/bin/echo", "a;b", "$HOME", "`x`"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a;b $HOME `x`\n");
}

TEST(ChildProcess, KilledAtTheDeadline) {
    platform::ChildOptions options;
    options.timeoutMs = 200;
    const auto start = std::chrono::steady_clock::now();
    auto r = platform::runChild({"/bin/sleep", "30"}, options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ChildProcess, MissingProgramExitsWith127) {
    auto r = platform::runChild({"/no/such/program"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_FALSE(platform::runChild({}).started);
}

}  // namespace
