// Ovrix run as a program, where the outcome is an exit code, a file, a log
// line or what a break signal does. Lines are pseudo-terminals and loopback
// sockets; every wait for the child is bounded.
#include <filesystem>

#include "ovrix_control/cmdline.h"
#include "ovrix_control/device_file.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/serial.h"
#include "platform/spawned_child.h"
#include "vela_testing/refusing_port.h"

namespace {

// Milliseconds for one child run or one wait for its text. The tests that start Ovrix with
// /wait600000 rely on this being well below 600,000: an end inside the bound cannot be the wait
// simply running out.
constexpr std::uint32_t kChildMs = 60'000;

// Byte i is i * 7 + 1 modulo 256. As 7 is odd, the bytes repeat only after 256 places, so a tail
// cut one byte too early or too late compares unequal. The text also holds zero bytes (i = 73
// gives 512, stored as 0), so it has to be handled by length and not as a C string.
std::string patterned(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

class Program : public ovrix_testing::RunFixture {
protected:
    // Takes only the parameters; the program's path is put in front here. The child works in the
    // fixture's folder, which is why the tests can pass plain names such as /devfdev.dat and then
    // look for the same file through file(). The call returns when the child has ended or the
    // bound has run out.
    platform::ChildResult ovrix(std::vector<std::string> words,
                                std::vector<std::pair<std::string, std::string>> env = {}) {
        words.insert(words.begin(), OVRIX_PROGRAM);
        platform::ChildOptions options;
        options.workingFolder = dir.path();
        options.env = std::move(env);
        options.timeoutMs = kChildMs;
        return platform::runChild(words, options);
    }
    // Replaces dev.dat as a whole, so the last call before a run decides what Ovrix reads.
    void device(const ovrix::DevfRec& d) {
        const auto bytes = ovrix::control::deviceFileBytes(run, d);
        // The view gets an explicit length because the record is binary and may hold zero bytes.
        platform::writeFile(file("dev.dat"),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    ovrix::DevfRec defaults() {
        ovrix::DevfRec d;
        ovrix::control::deviceDefaults(d);
        return d;
    }
    // A TCP line to a loopback port where nothing listens.
    ovrix::DevfRec tcpDefaults() {
        // A run that gets as far as connecting is refused and ends with 8. Tests use this as a
        // marker: any other exit code with this record means that the run ended before the
        // connection or did not depend on it.
        ovrix::DevfRec d = defaults();
        d.PROT = 1;
        d.MOST = 2;
        d.TELN = "127.0.0.1";
        d.BASE = refusing.port();
        d.MTMO = 0;
        return d;
    }
    // Nothing listens there while the test runs.
    vela_testing::RefusingPort refusing;
};

TEST_F(Program, WithoutArgumentsPrintsTheUsageAndEndsWithOne) {
    const platform::ChildResult r = ovrix({});
    // Without a started child the exit code and the output would say nothing, so the test stops
    // here.
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, ovrix::control::usageText());
}

TEST_F(Program, UnknownOptionIsNamed) {
    const platform::ChildResult r = ovrix({"/devfdev.dat", "/cmdH", "/speed9600"});
    EXPECT_EQ(r.exitCode, 1);
    // rfind with position 0 asks whether the output begins with the text. Parameters are counted
    // without the program's path: /speed9600 is number 3.
    EXPECT_EQ(r.output.rfind("\npassed parameter nr 3 is unknown\n", 0), 0u) << r.output;
    // The unknown parameter must be found before the device file is touched, since a run with good
    // parameters and no dev.dat would create it, as the next test shows.
    EXPECT_FALSE(std::filesystem::exists(file("dev.dat")));
}

TEST_F(Program, FirstRunCreatesTheDeviceFileThenALineWithoutScaleEndsWithNine) {
    // The missing file is created, but the run still ends with 4 and does not go on to the line.
    // Only a second start uses the file.
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1"}).exitCode, 4);
    ASSERT_EQ(std::filesystem::file_size(file("dev.dat")), 1630u);
    // The default device file with one set-up try per frame and a short
    // answer wait, so the silent line is given up soon.
    ovrix::DevfRec quick;
    ovrix::control::deviceDefaults(quick);
    quick.RETR = 1;
    quick.PFTI = 5;
    device(quick);

    platform::PseudoTerminal line = platform::PseudoTerminal::open();
    ASSERT_TRUE(line.valid());
    {
        // Gives the terminal a known setting, 4800 baud, to be found again after the run. The
        // block ends the probe's life before the child starts, so the test does not hold the line
        // while Ovrix opens it.
        platform::SerialPort probe = platform::SerialPort::open(line.devicePath());
        ASSERT_TRUE(probe.configure({4800, 8, 'n', 1, platform::FlowControl::None}));
    }
    // The device file keeps its default line, so the environment has to name the pseudo-terminal.
    // The DEVI entry checked in the batch log proves that this name was the one used.
    const platform::ChildResult r =
        ovrix({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1"}, {{"QTR_DEVICE", line.devicePath()}});
    // Nobody answers the link's set-up: level 6.
    EXPECT_EQ(r.exitCode, 9);
    // The status row of the default device file, as plain lines.
    EXPECT_NE(r.output.find("Ovrix WIN   Vers. 9.62   H WARE   @  0"), std::string::npos) << r.output;
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("DEVI: " + line.devicePath()), std::string::npos);
    EXPECT_NE(batch.find("Q25059"), std::string::npos) << batch;
    // The line is free again and has its former settings.
    platform::SerialPort after = platform::SerialPort::open(line.devicePath());
    ASSERT_TRUE(after.valid());
    EXPECT_EQ(after.current()->baud, 4800u);
}

TEST_F(Program, TcpLineWithoutListenerEndsWithEight) {
    device(tcpDefaults());
    const platform::ChildResult r = ovrix({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1"});
    EXPECT_EQ(r.exitCode, 8);
    // 10061 is the Winsock number for a refused connection, and the log line must carry that
    // number.
    EXPECT_NE(read("qtr_bat.log").find(">no connection 127.0.0.1[127.0.0.1] sockerr: 10061"), std::string::npos);
    EXPECT_NE(read("qtr_err.log").find("select: -1"), std::string::npos);
}

// Each row is one child run with its own device file. The rows share one folder, so the loop
// clears dev.dat between them.
TEST_F(Program, ExitCodesOfTheDeviceFileAndTheCommand) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> words;
        int code;
    };
    // Builds a default device file, puts a word at offset 1346, low byte first, and keeps the
    // first bytes only. 284 is 0x011C and is stored as 1C 01; it equals the 1630 - 1346 bytes from
    // that offset to the end of a full file. The word must be written before the cut: with keep =
    // 1346 the offset would already lie outside the vector.
    auto header = [&](std::size_t keep, std::uint16_t word) {
        auto bytes = ovrix::control::deviceFileBytes(run, defaults());
        bytes[1346] = static_cast<std::uint8_t>(word & 0xFF);
        bytes[1347] = static_cast<std::uint8_t>(word >> 8);
        bytes.resize(keep);
        platform::writeFile(file("dev.dat"),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    // The rows with codes 12, 11 and 10 use the refusing port, so getting past their check would
    // show as 8 instead. /cmdT and /cmdU end with 0 although nothing listens on that port.
    const std::vector<Case> cases = {
        {"HeaderOnly", [&] { header(1346, 284); }, {"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1"}, 6},
        {"UnknownRecordLength", [&] { header(1630, 250); }, {"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1"}, 5},
        {"NoFolderForTheDefault", [] {}, {"/devfmissing/dev.dat", "/cmdH", "/tabWARE", "/tid1"}, 2},
        {"BadEnvironmentValue",
         [&] { device(defaults()); },
         {"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/conf" + file("ovrix.cfg")},
         3},
        {"NoScale", [&] { device(tcpDefaults()); }, {"/devfdev.dat", "/cmdH", "/tabWARE"}, 12},
        {"ScaleOutOfRange", [&] { device(tcpDefaults()); }, {"/devfdev.dat", "/cmdH", "/tabWARE", "/tid65"}, 12},
        {"LongTable", [&] { device(tcpDefaults()); }, {"/devfdev.dat", "/cmdH", "/tabWAREHOUSE", "/tid1"}, 11},
        {"UnknownLetter", [&] { device(tcpDefaults()); }, {"/devfdev.dat", "/cmdZ", "/tabWARE", "/tid1"}, 10},
        {"Disconnect", [&] { device(tcpDefaults()); }, {"/devfdev.dat", "/cmdT"}, 0},
        {"Unlock", [&] { device(tcpDefaults()); }, {"/devfdev.dat", "/cmdU", "/tabWARE", "/tid1"}, 0},
    };
    // Written once for all rows, because only the row that passes /conf names this file. That row
    // has a good device file, so its code 3 comes from the value given here.
    platform::writeFile(file("ovrix.cfg"), "QTR_BAUD=300\n");
    for (const Case& c : cases) {
        // Removing a file that is not there is no error, so this also holds for the first row and
        // for the row that prepares nothing.
        std::filesystem::remove(file("dev.dat"));
        c.prepare();
        EXPECT_EQ(ovrix(c.words).exitCode, c.code) << c.name;
    }
}

// A folder named for the logs and the run's files that does not exist:
// one line on standard error names it with the status, and the run ends
// before anything goes on the line or into a log.
struct MissingFolder {
    const char* name;
    const char* setting;
    const char* other;  // the other folder setting, naming the run's folder
    bool fromConfFile;  // the setting in the /conf file, else in the environment
    bool plainFile;     // a plain file of that name stands there
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MissingFolder. Without it a failing case would be printed as raw bytes.
void PrintTo(const MissingFolder& c, std::ostream* os) { *os << c.name; }

class MissingSettingFolder : public Program, public ::testing::WithParamInterface<MissingFolder> {};

TEST_P(MissingSettingFolder, IsSaidAndNothingGoesOut) {
    const MissingFolder& c = GetParam();
    // Unlike the refusing port, this one would take a connection, so an attempt by Ovrix would be
    // seen. Port 0 lets the system choose a free port, which is read back below for the device
    // record.
    platform::TcpSocket listener = platform::TcpSocket::listen({platform::makeIpv4(127, 0, 0, 1), 0}, 4);
    ASSERT_TRUE(listener.valid());
    ovrix::DevfRec d = tcpDefaults();
    d.BASE = listener.localEndpoint().port;
    device(d);
    const std::string folder = file("gone");
    // A name that exists but is no folder must be reported in the same words as a missing one.
    if (c.plainFile) platform::writeFile(folder, "x");
    std::vector<std::string> words{"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1"};
    // The other setting names a folder that exists. So only the setting under test can cause the
    // message, and log or run files written in spite of it would turn up where the last checks
    // look.
    std::vector<std::pair<std::string, std::string>> env{{c.other, dir.path()}};
    if (c.fromConfFile) {
        platform::writeFile(file("ovrix.cfg"), std::string(c.setting) + "=" + folder + "\n");
        words.push_back("/conf" + file("ovrix.cfg"));
    } else {
        env.emplace_back(c.setting, folder);
    }
    const platform::ChildResult r = ovrix(words, env);
    EXPECT_EQ(r.exitCode, 99);
    // The whole output is compared, not searched: a second message would fail the test as well.
    EXPECT_EQ(r.output, "Ovrix: " + std::string(c.setting) + " folder " + folder + " does not exist (status 25136)\n");
    EXPECT_FALSE(listener.accept().valid());
    EXPECT_FALSE(std::filesystem::exists(file("qtr_bat.log")));
    EXPECT_FALSE(std::filesystem::exists(file("qtrinit.0")));
}

// After the name come the tested setting, the other setting, fromConfFile and plainFile. Both
// settings are tried from both sources; the plain file is tried with QTR_INIT from the environment
// only.
INSTANTIATE_TEST_SUITE_P(Settings, MissingSettingFolder,
                         ::testing::Values(MissingFolder{"InitFromTheEnvironment", "QTR_INIT", "QTR_LOG", false, false},
                                           MissingFolder{"LogFromTheEnvironment", "QTR_LOG", "QTR_INIT", false, false},
                                           MissingFolder{"InitFromTheConfFile", "QTR_INIT", "QTR_LOG", true, false},
                                           MissingFolder{"LogFromTheConfFile", "QTR_LOG", "QTR_INIT", true, false},
                                           MissingFolder{"InitIsAPlainFile", "QTR_INIT", "QTR_LOG", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, AParameterExtensionBeyondItsFieldEndsWithNinetyNine) {
    device(tcpDefaults());
    // The longest value that fits. With 232 characters the run goes on to the refused connection
    // and ends with 8; one more character ends it with 99.
    const std::string fits(232, 'p');
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/pext" + fits}).exitCode, 8);
    // Has to be checked before the second run, which is meant to put this very number into the
    // same log.
    EXPECT_EQ(read("qtr_err.log").find("25126"), std::string::npos);

    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/pext" + fits + "p"}).exitCode, 99);
    const std::string errors = read("qtr_err.log");
    EXPECT_NE(errors.find("Q25126 L3"), std::string::npos) << errors;
    EXPECT_NE(errors.find("P_len=233, max=232"), std::string::npos) << errors;
}

TEST_F(Program, DebugFileIsRotatedBeyondItsLimit) {
    device(tcpDefaults());
    // 100001 bytes are enough to set off the rotation. The old file is then found whole as
    // stderr.log.1.
    const std::string old = patterned(100001);
    platform::writeFile(file("stderr.log"), old);
    const platform::ChildResult r = ovrix({"/devfdev.dat", "/cmdT"}, {{"TESTMODE", "1"}, {"QTR_LOG", dir.path()}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(read("stderr.log.1"), old);
    // The new file starts with three marker lines and then repeats the last 65525 bytes of the old
    // one, that is from offset 34476 on. Only the beginning is compared, as the run may add lines
    // of its own after it.
    EXPECT_EQ(read("stderr.log").rfind("    *\r\n    *\r\n    *\r\n" + old.substr(100001 - 65525), 0), 0u);
}

TEST_F(Program, TraceFileLimitFromTheEnvironment) {
    device(tcpDefaults());
    platform::writeFile(file("qtr_trc.log"), std::string(500, 't'));
    // A file of exactly 500 bytes has reached the limit but not passed it, so it stays, even with
    // /lsiz10 among the parameters. Its text is also unchanged, which shows that this /cmdT run
    // adds nothing to the trace.
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdT", "/trcm1", "/lsiz10"}, {{"QTR_DBGL", "500"}}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(file("qtr_trc.log.1")));
    EXPECT_EQ(read("qtr_trc.log"), std::string(500, 't'));

    // One byte over the limit: 501 bytes are moved to qtr_trc.log.1.
    platform::writeFile(file("qtr_trc.log"), std::string(501, 't'));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdT", "/trcm1"}, {{"QTR_DBGL", "500"}}).exitCode, 0);
    EXPECT_EQ(read("qtr_trc.log.1"), std::string(501, 't'));
}

TEST_F(Program, EmptyTraceFileIsRemovedAtTheEnd) {
    device(tcpDefaults());
    // /cmdT adds nothing to the trace, as the test above shows, and there is no earlier file here.
    // Nothing would be left but an empty file, and that must not stay behind.
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdT", "/trcm1"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(file("qtr_trc.log")));
}

TEST_F(Program, TestModeAboveNineCopiesTracesToStandardError) {
    device(tcpDefaults());
    const platform::ChildResult r = ovrix({"/devfdev.dat", "/cmdT"}, {{"TESTMODE", "12"}});
    EXPECT_EQ(r.exitCode, 0);
    // The same line is looked for twice with different ends: a plain line feed in the child's
    // output, carriage return and line feed in stderr.log.
    EXPECT_NE(r.output.find("testmode: set to 12 \n"), std::string::npos);
    EXPECT_NE(read("stderr.log").find("testmode: set to 12 \r\n"), std::string::npos);
}

TEST_F(Program, PasswordNeverReachesTheLogs) {
    ovrix::DevfRec d = tcpDefaults();
    // The secret reaches the program by two ways, the device record and the /pass parameter, and
    // must not show up from either.
    d.PTXT = "s3cret";
    device(d);
    const platform::ChildResult r =
        ovrix({"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/usershop", "/passs3cret"}, {{"TESTMODE", "9"}});
    // Ending with 8 proves that the run came as far as the connection, so the logs were written
    // with the password in use.
    EXPECT_EQ(r.exitCode, 8);
    for (const char* name : {"qtr_bat.log", "qtr_err.log", "stderr.log"}) {
        EXPECT_EQ(read(name).find("s3cret"), std::string::npos) << name;
    }
    EXPECT_EQ(r.output.find("s3cret"), std::string::npos);
    // The entry itself must be there, with stars in place of the value. The searches above would
    // also pass if it were missing.
    EXPECT_NE(read("qtr_bat.log").find("PTXT: ******"), std::string::npos);
}

// The fixture has the same name as the platform's enumeration, so the enumeration is written with
// its namespace throughout.
class BreakSignal : public Program, public ::testing::WithParamInterface<platform::BreakSignal> {};

TEST_P(BreakSignal, DuringAWaitEndsWithSixAndTheBreakLine) {
    device(tcpDefaults());
    ovrix::DevfRec d = tcpDefaults();
    d.LOZE = 24;
    device(d);
    platform::SpawnedChild child;
    platform::ChildOptions options;
    options.workingFolder = dir.path();
    // Started without waiting for its end, since the test has to act while the child runs. 600000
    // is in milliseconds, which the child prints as 600 sec.
    ASSERT_TRUE(child.start({OVRIX_PROGRAM, "/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/wait600000"}, options));
    // The signal may only be sent once the child is in its wait. An earlier one could arrive
    // before the program is ready to handle it.
    ASSERT_TRUE(child.waitForOutput("Wait   600 sec", kChildMs)) << child.output();
    child.sendBreak(GetParam());
    const platform::ChildResult r = child.wait(kChildMs);
    // A device file cut after its header also ends with 6, so the two texts below are needed to
    // tell that the break was the cause.
    EXPECT_EQ(r.exitCode, 6) << r.output;
    EXPECT_NE(r.output.find("   Ctrl-C"), std::string::npos);
    EXPECT_NE(read("qtr_err.log").find(" BREAK SIGNAL  abortion by user"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Events, BreakSignal,
                         ::testing::Values(platform::BreakSignal::Interrupt, platform::BreakSignal::Quit,
                                           platform::BreakSignal::HangUp, platform::BreakSignal::Terminate));

TEST_F(Program, WithoutBreakHandlingCtrlCIsIgnored) {
    device(tcpDefaults());
    platform::SpawnedChild child;
    platform::ChildOptions options;
    options.workingFolder = dir.path();
    options.env = {{"QTR_BREAK", "0"}};
    ASSERT_TRUE(child.start({OVRIX_PROGRAM, "/devfdev.dat", "/cmdH", "/tabWARE", "/tid1", "/wait600000"}, options));
    ASSERT_TRUE(child.waitForOutput("Wait", kChildMs)) << child.output();
    // If this one were handled, the run would end with 6 and a break line in the log. The child
    // has to outlast it and is then ended by the second signal.
    child.sendBreak(platform::BreakSignal::Interrupt);
    child.sendBreak(platform::BreakSignal::Terminate);
    const platform::ChildResult r = child.wait(kChildMs);
    EXPECT_EQ(r.exitCode, -1);  // ended by the termination, not by a break sequence
    EXPECT_EQ(read("qtr_err.log").find("BREAK SIGNAL"), std::string::npos);
}

}  // namespace

namespace {

// The simulator program's HDLC scale, on a loopback socket and on a
// pseudo-terminal, with the device file it writes: Ovrix fetches the table
// it serves and sends it back.
class SimulatorProgram : public Program, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Lines, SimulatorProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "PseudoTerminal" : "Socket";
                         });

TEST_P(SimulatorProgram, HdlcScaleServesAFetchAndTakesASend) {
    // The simulator makes plst.qt with 40 records, serves it as PLST and writes the dev.dat that
    // Ovrix reads in the same folder.
    std::vector<std::string> words{OVRIXSIM_PROGRAM, "--hdlc",  "--seconds",    "120",           "--make-table",
                                   "plst.qt:40",     "--table", "PLST=plst.qt", "--device-file", "dev.dat"};
    if (GetParam()) words.push_back("--pty");
    platform::ChildOptions options;
    options.workingFolder = dir.path();
    platform::SpawnedChild scale;
    ASSERT_TRUE(scale.start(words, options));
    // Ovrix may start only after this: without the simulator's dev.dat it would create a default
    // one and end with 4.
    ASSERT_TRUE(scale.waitForOutput("HDLC scale", kChildMs)) << scale.output();

    const std::vector<std::pair<std::string, std::string>> env{{"QTR_INIT", dir.path()}, {"QTR_LOG", dir.path()}};
    // The fetch must come first, because it writes the articles.qt that the send below takes as
    // its input.
    platform::ChildResult r = ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfarticles.qt"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = ovrix({"/devfdev.dat", "/cmdS", "/tabPLST", "/tid1", "/datfarticles.qt"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.output;

    scale.sendBreak(platform::BreakSignal::Terminate);
    const platform::ChildResult ended = scale.wait(kChildMs);
    EXPECT_EQ(ended.exitCode, 0);
    // Counted from the scale's side: 40 records sent for the fetch and 40 received from the send.
    EXPECT_NE(ended.output.find("40 records sent, 40 records received"), std::string::npos) << ended.output;
}

}  // namespace
