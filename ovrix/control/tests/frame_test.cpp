// The program frame in this process: exit codes, the init phase's exits,
// the polling loop over job files on a fake clock that also delivers the
// job files, the marker file, and a break during a wait.
#include "ovrix_control/frame.h"

#include <filesystem>
#include <functional>

#include "control_fixture.h"
#include "ovrix_control/device_file.h"
#include "platform/file.h"
#include "platform/net.h"
#include "vela_testing/refusing_port.h"

namespace {

using ovrix::control::exitCodeOf;
using ovrix::control::Frame;

// Several statuses share one exit code, as with 25070, 25071, 25073, 25079 and 25212, which all
// end with 14. The last rows expect 99 without a text.
TEST(ExitCodes, Table) {
    struct Row {
        ovrix::Status status;
        int code;
        const char* text;
    };
    const Row rows[] = {
        {0, 0, nullptr},
        {25140, 0, nullptr},
        {25165, 0, nullptr},
        {25155, 2, "header of devicefile could not be created."},
        {25163, 4, "default devicefile created."},
        {25158, 5, "read error devicefile."},
        {25160, 6, "devicefile empty."},
        {25162, 7, "devicefile incomplete."},
        {25004, 8, nullptr},
        {25156, 8, nullptr},
        {25059, 9, "error during line connection."},
        {25093, 10, "action id error."},
        {25095, 11, "table name too long."},
        {25097, 12, "scale id wrong."},
        {25070, 14, "modem dial error."},
        {25071, 14, "modem dial error."},
        {25073, 14, "modem dial error."},
        {25079, 14, "modem dial error."},
        {25212, 14, "modem dial error."},
        {25072, 15, "modem device error."},
        {25123, 99, nullptr},
        {25080, 99, nullptr},
        {65535, 99, nullptr},
    };
    for (const Row& r : rows) {
        const ovrix::control::ExitRow e = exitCodeOf(r.status);
        EXPECT_EQ(e.code, r.code) << r.status;
        // EXPECT_STREQ accepts two null pointers as equal but not null against an empty string, so
        // a nullptr row demands that no text is set.
        EXPECT_STREQ(e.text, r.text) << r.status;
    }
}

// A fake clock that runs a hook after every sleep: the "outside world"
// drops job files while the program waits.
class HookClock : public platform::FakeClock {
public:
    // The base clock moves first, so the hook gets the time at the end of the sleep. Hooks that
    // compare with == need a sleep that ends exactly there: steps that jumped over 12000 would
    // never drop that job.
    void sleepMs(std::uint32_t ms) override {
        FakeClock::sleepMs(ms);
        if (onSleep) onSleep(millis());
    }
    std::function<void(std::uint64_t)> onSleep;
};

class FrameRun : public ovrix_testing::ControlFixture {
protected:
    FrameRun() {
        run.pendingBreak = [] { return platform::BreakSignal::None; };
        // The logs must land in the test's own directory, because the tests read them back after
        // the run.
        setEnv("QTR_LOG", dir.path());
    }
    int main(std::vector<std::string> words) {
        // The first word stands for the program path, as in argv. Tests that build their own Frame
        // pass it themselves.
        words.insert(words.begin(), "/opt/ovrix/Ovrix");
        return frame.main(words);
    }
    // A device file whose line is a TCP socket to a loopback port where
    // nothing listens.
    void tcpDevice(std::int16_t mtmo = 0, std::int16_t rcmd = 0) {
        ovrix::DevfRec d;
        ovrix::control::deviceDefaults(d);
        d.PROT = 1;
        d.MOST = 2;
        d.TELN = "127.0.0.1";
        d.BASE = refusing.port();
        d.MTMO = mtmo;
        d.RCMD = rcmd;
        d.LOZE = 26;
        // The record is binary, so the view needs an explicit length. 1630 is also the size that
        // FirstRunCreatesTheDeviceFile expects of a default file.
        platform::writeFile(
            file("dev.dat"),
            std::string_view(reinterpret_cast<const char*>(ovrix::control::deviceFileBytes(run, d).data()), 1630));
    }
    void dropJob(const std::string& line) { platform::writeFile(file("qtr_cmd.dat"), line); }
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // The scale's port: nothing listens there while the test runs.
    vela_testing::RefusingPort refusing;
    HookClock hookClock;
    // Declared after hookClock, so it is destroyed first and the clock outlives its guard.
    platform::ScopedClock hookGuard{hookClock};
    // Tests replace run.pendingBreak after this frame is built, so the frame has to see the change
    // through run.
    Frame frame{run};
};

TEST_F(FrameRun, FirstRunCreatesTheDeviceFile) {
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1"}), 4);
    EXPECT_EQ(std::filesystem::file_size(file("dev.dat")), 1630u);
    EXPECT_NE(read("qtr_bat.log").find(">QTR_GO file error, name, path, etc. dev.dat"), std::string::npos);
}

// Each command line breaks one rule: no /tid leaves the address at -1 (12), WAREHOUSE has nine
// characters (11), and Z is no accepted action (10). A new Run and Frame for each keeps state from
// the run before out of the result.
TEST_F(FrameRun, InitPhaseExits) {
    tcpDevice();
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/tabWARE"}), 12);
    EXPECT_NE(read("qtr_bat.log").find(" INIT PHASE  HDLC destination address -1 invalid"), std::string::npos);
    ovrix::Run second(out);
    second.pendingBreak = run.pendingBreak;
    Frame other(second);
    EXPECT_EQ(other.main({"Ovrix", "/devfdev.dat", "/cmdH", "/tabWAREHOUSE", "/tid1"}), 11);
    ovrix::Run third(out);
    third.pendingBreak = run.pendingBreak;
    Frame another(third);
    EXPECT_EQ(another.main({"Ovrix", "/devfdev.dat", "/cmdZ", "/tabWARE", "/tid1"}), 10);
}

// The device file is absent here too, yet the result is 1 and not 4, and none is created: the bad
// word ends the run before the device file is handled.
TEST_F(FrameRun, ParseErrorWithoutPollingEndsAtOnce) {
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/bogus"}), 1);
    EXPECT_FALSE(std::filesystem::exists(file("dev.dat")));
}

TEST_F(FrameRun, TransferCommandEndsAsALinkThatCannotBeOpened) {
    tcpDevice();
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/datfware.qt"}), 8);
    const std::string batch = read("qtr_bat.log");
    // 10061 is the Winsock number for a refused connection.
    EXPECT_NE(batch.find(">no connection 127.0.0.1[127.0.0.1] sockerr: 10061"), std::string::npos) << batch;
    EXPECT_NE(batch.find("DDID: 0"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file("ware.qt.tmp")));
    EXPECT_FALSE(std::filesystem::exists(file("qtr_stat.log")));
}

// The marker is gone once main returns, so it has to be observed from inside the run. The ping
// callback serves as that probe and notes whether the file exists at that moment.
class MarkerWatch : public ovrix::link::NetDiagnostics {
public:
    explicit MarkerWatch(std::string marker) : m_marker(std::move(marker)) {}
    void net_ping(const std::string&, int) override { seen.push_back(std::filesystem::exists(m_marker)); }
    void net_tracert(const std::string&, int, int) override {}
    std::vector<bool> seen;

private:
    std::string m_marker;
};

TEST_F(FrameRun, MarkerFileFramesTheTransfer) {
    tcpDevice(1, 1);
    MarkerWatch watch(file("ware.qt.tmp"));
    ovrix::Run watched(out);
    watched.pendingBreak = run.pendingBreak;
    Frame withWatch(watched, ovrix::link::ftpLibrary(), watch);
    EXPECT_EQ(withWatch.main({"Ovrix", "/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/datfware.qt"}), 8);
    // Comparing the whole vector also fixes the number of pings at two.
    EXPECT_EQ(watch.seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(std::filesystem::exists(file("ware.qt.tmp")));
}

TEST_F(FrameRun, DisconnectWithoutPollingEndsWithZero) {
    tcpDevice();
    EXPECT_EQ(main({"/devfdev.dat", "/cmdT"}), 0);
}

TEST_F(FrameRun, DisconnectWithABadJobFileEndsWith99) {
    tcpDevice();
    dropJob("/devfdev.dat /cmdH /bogus\n");
    EXPECT_EQ(main({"/devfdev.dat", "/cmdT"}), 99);
    // The job file is used up even though its line cannot be parsed.
    EXPECT_FALSE(std::filesystem::exists(file("qtr_cmd.dat")));
}

// The wait comes before each pass: fetches at 5000 and 10000, then the job dropped at 12000 is
// taken up at 15000.
TEST_F(FrameRun, PollingRunsUntilADisconnectJobArrives) {
    tcpDevice();
    hookClock.onSleep = [&](std::uint64_t ms) {
        if (ms == 12'000) dropJob("/devfdev.dat /cmdT\n");
    };
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/wait5000"}), 0);
    EXPECT_EQ(hookClock.millis(), 15'000u);
    const std::string batch = read("qtr_bat.log");
    EXPECT_EQ(count(batch, "Ovrix START"), 2u);  // two fetches; the disconnect shows no banner
    EXPECT_EQ(count(batch, "cmd:  T"), 1u);
}

TEST_F(FrameRun, EmptyJobFileRunsTheDisconnectTwice) {
    tcpDevice();
    hookClock.onSleep = [&](std::uint64_t ms) {
        // Falls between the fetch at 5000 and the pass at 10000, which finds the empty file.
        if (ms == 7'000) dropJob("");
    };
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/wait5000"}), 0);
    // One fetch, then the disconnect twice, each opening the logs.
    EXPECT_EQ(count(read("qtr_bat.log"), "devf: dev.dat"), 3u);
}

// The job arrives at 2000, before the first pass at 5000, so WARE is never fetched. Exit code 8
// comes from the refused connection.
TEST_F(FrameRun, JobLineWithoutWaitRunsTwiceAndEndsWithItsExitCode) {
    tcpDevice();
    hookClock.onSleep = [&](std::uint64_t ms) {
        // The line ends in CR LF, so the parser must cope with a carriage return after the last
        // word.
        if (ms == 2'000) dropJob("/devfdev.dat /cmdH /tabPARA /tid2\r\n");
    };
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/wait5000"}), 8);
    const std::string batch = read("qtr_bat.log");
    EXPECT_EQ(count(batch, "tab:  PARA"), 2u);
    EXPECT_EQ(count(batch, "tab:  WARE"), 0u);
}

TEST_F(FrameRun, BadJobLineIsDroppedAndPollingGoesOn) {
    tcpDevice();
    hookClock.onSleep = [&](std::uint64_t ms) {
        if (ms == 2'000) dropJob("/devfdev.dat /cmdH /bogus\n");
        if (ms == 12'000) dropJob("/devfdev.dat /cmdT\n");
    };
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/wait5000"}), 0);
    EXPECT_EQ(count(read("qtr_bat.log"), "Ovrix START"), 1u);  // pass 1 dropped its line, pass 2 fetched
}

TEST_F(FrameRun, BreakDuringTheWaitEndsWithSix) {
    tcpDevice();
    run.pendingBreak = [&] {
        // The break stays pending from 2000 on. The clock stopping there, far short of 600000,
        // shows that breaks are checked during the wait.
        return hookClock.millis() >= 2000 ? platform::BreakSignal::Interrupt : platform::BreakSignal::None;
    };
    EXPECT_EQ(main({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/wait600000"}), 6);
    EXPECT_EQ(hookClock.millis(), 2000u);
    // Exit code 6 also stands for an empty device file, so the log line is what proves the break.
    EXPECT_NE(read("qtr_err.log").find(" BREAK SIGNAL  abortion by user"), std::string::npos);
}

}  // namespace
