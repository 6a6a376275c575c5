// The trace print and the rotation of the debug and trace files, on real
// files.
#include "ovrix_run/trace.h"

#include <filesystem>

#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"

namespace {

using ovrix::TraceFileKind;

// Bytes that differ from their neighbours, so that a shifted tail shows.
std::string patterned(std::size_t n) {
    std::string s(n, '\0');
    // Neighbouring bytes differ by 7 and the pattern repeats after 256 bytes. It also contains
    // line feed bytes, so a tail copied with line-end conversion would show as well.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

class Trace : public ovrix_testing::RunFixture {};

// A line is written when its level is not above testMode: with 5, levels 5 and 1 pass and 6 does
// not. Each LF goes to disk as CR LF, and a text without one gets none.
TEST_F(Trace, LinesBelowTheTestModeOnlyAndNothingAdded) {
    run.trace.testMode = 5;
    ovrix::openTraceFile(run, TraceFileKind::Debug, file("stderr.log"));
    ovrix::log_dbg(run, 5, "qtr_cmdl : parPtr[%i]: %s \n", 1, "/cmdH");
    ovrix::log_dbg(run, 6, "hidden\n");
    ovrix::log_dbg(run, 1, "no line end");
    run.trace.debug.close();
    EXPECT_EQ(read("stderr.log"), "qtr_cmdl : parPtr[1]: /cmdH \r\nno line end");
}

// The file is one byte above the limit. The old ".1" moves to ".2" before the full file is saved
// as ".1", or the first generation would be lost. The new file starts with three marker lines and
// the last 65525 old bytes, from offset 34476 on.
TEST_F(Trace, RotationKeepsTheTailAndTwoGenerations) {
    const std::string old = patterned(100001);
    platform::writeFile(file("stderr.log"), old);
    platform::writeFile(file("stderr.log.1"), "first generation");
    run.trace.sizeLimit = 100000;
    ovrix::openTraceFile(run, TraceFileKind::Debug, file("stderr.log"));
    ASSERT_TRUE(run.trace.debug.isOpen());
    run.trace.testMode = 1;
    ovrix::log_dbg(run, 1, "after\n");
    run.trace.debug.close();
    EXPECT_EQ(read("stderr.log.1"), old);
    EXPECT_EQ(read("stderr.log.2"), "first generation");
    EXPECT_EQ(read("stderr.log"), "    *\r\n    *\r\n    *\r\n" + old.substr(100001 - 65525) + "after\r\n");
}

// A file of exactly 500 bytes is left alone; one of 501 is rotated. No ".2" appears, because there
// was no earlier ".1" to move.
TEST_F(Trace, LimitIsExclusive) {
    run.trace.sizeLimit = 500;
    platform::writeFile(file("qtr_trc.log"), std::string(500, 'x'));
    ovrix::openTraceFile(run, TraceFileKind::Trace, file("qtr_trc.log"));
    run.trace.trace.close();
    EXPECT_FALSE(std::filesystem::exists(file("qtr_trc.log.1")));

    platform::writeFile(file("qtr_trc.log"), std::string(501, 'y'));
    ovrix::openTraceFile(run, TraceFileKind::Trace, file("qtr_trc.log"));
    run.trace.trace.close();
    EXPECT_EQ(read("qtr_trc.log.1"), std::string(501, 'y'));
    EXPECT_FALSE(std::filesystem::exists(file("qtr_trc.log.2")));
    // A small file keeps all of itself behind the markers.
    EXPECT_EQ(read("qtr_trc.log"), "    *\r\n    *\r\n    *\r\n" + std::string(501, 'y'));
}

TEST_F(Trace, OpeningFailureIsTracedAndTheRunGoesOn) {
    run.trace.testMode = 2;
    // The debug file must be open before the trace file fails, since the failure is reported
    // there.
    ovrix::openTraceFile(run, TraceFileKind::Debug, file("stderr.log"));
    ovrix::openTraceFile(run, TraceFileKind::Trace, file("missing/qtr_trc.log"));
    EXPECT_FALSE(run.trace.trace.isOpen());
    run.trace.debug.close();
    EXPECT_EQ(read("stderr.log"),
              "qtcom: fopen " + file("missing/qtr_trc.log") + " failed [No such file or directory]: errno=2 \r\n");
}

// Closing removes a file when it is empty and its name was given by the option trcf or debg. Both
// conditions count: stderr.log is just as empty here but stays.
TEST_F(Trace, CloseRemovesEmptyFilesNamedByTheOptions) {
    ovrix::openTraceFile(run, TraceFileKind::Trace, file("qtr_trc.log"));
    ovrix::openTraceFile(run, TraceFileKind::Debug, file("stderr.log"));
    run.cmdpar.trcf = file("qtr_trc.log");
    ovrix::qtr_trc_close(run);
    EXPECT_FALSE(std::filesystem::exists(file("qtr_trc.log")));
    // The debug file's name did not come from the option debg: it stays.
    EXPECT_TRUE(std::filesystem::exists(file("stderr.log")));

    ovrix::openTraceFile(run, TraceFileKind::Debug, file("mine.log"));
    run.cmdpar.debg = file("mine.log");
    ovrix::qtr_trc_close(run);
    EXPECT_FALSE(std::filesystem::exists(file("mine.log")));
    ovrix::qtr_trc_close(run);  // nothing open: nothing happens
}

// No debug file is open, so the line reaches standard error alone, and there it keeps its plain
// LF.
TEST_F(Trace, TestModeAboveNineAlsoWritesStandardError) {
    run.trace.testMode = 12;
    ::testing::internal::CaptureStderr();
    ovrix::log_dbg(run, 9, "to stderr\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST_F(Trace, ALinkIsNotFollowed) {
    // The link's target does not exist. An open that followed the link would create it, which the
    // last check would notice.
    std::filesystem::create_symlink(file("elsewhere"), file("stderr.log"));
    ovrix::openTraceFile(run, TraceFileKind::Debug, file("stderr.log"));
    EXPECT_FALSE(run.trace.debug.isOpen());
    EXPECT_FALSE(std::filesystem::exists(file("elsewhere")));
}

}  // namespace
