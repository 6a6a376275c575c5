/*
 * Runs real child processes and checks what runChild reports: whether the child started, whether
 * it hit the deadline, its exit code and its collected output. The options carry environment,
 * working folder and timeout into the child.
 */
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
    // Standard output and standard error arrive in one string, in the order the shell wrote them.
    auto r = platform::runChild({"/bin/sh", "-c", "echo \"$VELA_CHILD_TEST\"; pwd; echo err >&2; exit 3"}, options);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "value one\n" + dir.path() + "\nerr\n");
}

TEST(ChildProcess, RunsTheProgramWithoutAShell) {
    // A shell would split at the semicolon and expand the other two arguments; here echo gets them
    // as they stand.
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
    // The bound lies far above the 200 ms deadline and far below the 30 s sleep, so a slow machine
    // passes and a missed kill does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// After a child has closed its output, the wait goes on for its end: a
// child that ends before the deadline gives its exit code, one that does
// not is killed at it.
TEST(ChildProcess, WaitsForTheEndAfterTheOutputCloses) {
    struct Case {
        const char* name;
        const char* script;
        bool timedOut;
        int exitCode;
    };
    // The second script replaces the shell by sleep, so the process that is killed is the sleeping
    // one itself.
    for (const Case& c : {Case{"ends", "exec >/dev/null 2>&1; sleep 0.3; exit 4", false, 4},
                          Case{"runs on", "exec >/dev/null 2>&1; exec sleep 30", true, -1}}) {
        SCOPED_TRACE(c.name);
        platform::ChildOptions options;
        // The child that ends needs about 0.3 s and gets 20 s; the one that runs on is cut off
        // after 300 ms.
        options.timeoutMs = c.timedOut ? 300 : 20000;
        auto r = platform::runChild({"/bin/sh", "-c", c.script}, options);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.output, "");
    }
}

TEST(ChildProcess, MissingProgramExitsWith127) {
    // A program that cannot be executed still counts as started and shows only in the exit code
    // 127, the number shells use too. An empty command is not started at all.
    auto r = platform::runChild({"/no/such/program"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_FALSE(platform::runChild({}).started);
}

}  // namespace
