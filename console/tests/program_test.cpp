// The console program itself, started under its four names from a folder
// that holds it and a recording stand-in for the wrapper library.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "dmsfake/dms_fake.h"
#include "kqsim/kqsim.h"
#include "kqsim/stores.h"
#include "link_test_support.h"
#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "vela_testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Installed {
    vela_testing::TempDir dir;
    std::string program;
};

// Copies (never links: the program's own path must carry the name) the
// console under `name` beside the platform library and, when given, a
// wrapper library.
void install(Installed& in, const std::string& name, const char* wrapperDir) {
    const std::string bin = VELA_BIN_DIR;
    in.program = in.dir.file(name);
    fs::copy_file(VELAKQ_PROGRAM, in.program);
    fs::copy_file(bin + "/libvela_platform.so", in.dir.file("libvela_platform.so"));
    if (wrapperDir) fs::copy_file(std::string(wrapperDir) + "/libkQVela.so", in.dir.file("libkQVela.so"));
}

// The console with the real wrapper, engine, DMS driver and log library.
void installSuite(Installed& in, const std::string& name) {
    const std::string bin = VELA_BIN_DIR;
    install(in, name, VELA_BIN_DIR);
    for (const char* lib : {"libkQVelaBase.so", "libkQVelaDms.so", "libZnToolsLib.so"})
        fs::copy_file(bin + "/" + lib, in.dir.file(lib));
}

struct Ran {
    platform::ChildResult result;
    std::string log;
};

Ran runIn(const Installed& in, std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
          const std::string& cwd = {}, std::int64_t fileSizeLimit = -1) {
    args.insert(args.begin(), in.program);
    const std::string log = in.dir.file("calls.log");
    env.emplace_back("VELA_FAKE_WRAPPER_LOG", log);
    platform::ChildOptions options;
    options.env = env;
    options.workingFolder = cwd;
    // An unanswered DMS send takes 21 of its waits between looks; the bound
    // stays below the test's own time-out but well above what a slow
    // machine needs.
    options.timeoutMs = 90'000;
    options.fileSizeLimit = fileSizeLimit;
    Ran r;
    r.result = platform::runChild(args, options);
    r.log = platform::readFile(log, false).value_or("");
    return r;
}

struct NameCase {
    const char* name;
    const char* firstCalls;  // before the start-up check
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ConsoleProgramName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ConsoleProgramName, PersonalityFollowsTheFileName) {
    Installed in;
    install(in, GetParam().name, FAKE_WRAPPER_DIR);
    Ran r = runIn(in, {"-VERSION"});
    ASSERT_TRUE(r.result.started);
    EXPECT_EQ(r.result.exitCode, 0) << r.result.output;
    EXPECT_EQ(r.result.output, "V-fake\n\nState : 0\n");
    EXPECT_EQ(r.log, std::string(GetParam().firstCalls) +
                         "-DATADIR=STORECFG\n-CHECKCFG=/fake/kQVela.ini\n-VERSION\n-LASTERR\n");
}

INSTANTIATE_TEST_SUITE_P(Names, ConsoleProgramName,
                         ::testing::Values(NameCase{"VelakQ", ""}, NameCase{"VlsAdmin", "-FNCMODE=4\n"},
                                           NameCase{"vlsadmin", "-FNCMODE=4\n"}, NameCase{"VlEthNet", ""},
                                           NameCase{"VelaTz", "-KELSOMODE=1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleProgram, FileSendResultIsTheExitCode) {
    Installed standard;
    install(standard, "VelakQ", FAKE_WRAPPER_DIR);
    Ran r = runIn(standard, {"-icmd.txt", "-orsp.txt", "-w/tmp/ws", "-h127.0.0.1"});
    EXPECT_EQ(r.result.exitCode, 5);
    EXPECT_EQ(r.result.output, "\nState : 5\n");
    EXPECT_NE(r.log.find("send|cmd.txt|rsp.txt|/tmp/ws|127.0.0.1\n"), std::string::npos) << r.log;

    Installed sendOnly;
    install(sendOnly, "VlEthNet", FAKE_WRAPPER_DIR);
    r = runIn(sendOnly, {"-icmd.txt", "-orsp.txt"});
    EXPECT_EQ(r.result.exitCode, 6);
    EXPECT_NE(r.log.find("vlethnet|-icmd.txt -orsp.txt\n"), std::string::npos) << r.log;
}

TEST(ConsoleProgram, ExitCodesOfTheFailures) {
    Installed noWrapper;
    install(noWrapper, "VelakQ", nullptr);
    Ran r = runIn(noWrapper, {"-VERSION"});
    EXPECT_EQ(r.result.exitCode, 254);  // -2
    EXPECT_EQ(r.result.output, "Cannot load libkQVela.so\nState : -2\n");

    Installed missingCfg;
    install(missingCfg, "VelakQ", FAKE_WRAPPER_DIR);
    r = runIn(missingCfg, {"-VERSION"}, {{"VELA_FAKE_CHECK", "-1"}});
    EXPECT_EQ(r.result.exitCode, 253);  // -3, without the state line
    EXPECT_EQ(r.result.output, "A:-GETCONFIG=/fake/kQVela.ini\n");

    r = runIn(missingCfg, {"-NETMAP"}, {{"VELA_FAKE_OPEN", "70000"}});
    EXPECT_EQ(r.result.exitCode, 255);  // -1
    EXPECT_EQ(r.result.output, "Tcp Open Error\nState : -1\n");

    Installed noSend;
    install(noSend, "VelakQ", FAKE_WRAPPER_NO_SEND_DIR);
    r = runIn(noSend, {"-icmd.txt", "-orsp.txt"});
    EXPECT_EQ(r.result.exitCode, 254);
    EXPECT_EQ(r.result.output, "Cannot load libkQVela.so\nState : -2\n");
}

TEST(ConsoleProgram, WrapperInTheCurrentFolderIsNeverLoaded) {
    Installed program;
    install(program, "VelakQ", nullptr);
    vela_testing::TempDir work;
    fs::copy_file(std::string(FAKE_WRAPPER_DIR) + "/libkQVela.so", work.file("libkQVela.so"));
    Ran r = runIn(program, {"-VERSION"}, {}, work.path());
    EXPECT_EQ(r.result.exitCode, 254);
    EXPECT_TRUE(r.log.empty());
}

TEST(ConsoleProgram, HelpWithoutArguments) {
    Installed in;
    install(in, "VelaTz", FAKE_WRAPPER_DIR);
    Ran r = runIn(in, {});
    EXPECT_EQ(r.result.exitCode, 0);
    EXPECT_NE(r.result.output.find("- VelaTz Console (Tz-Communication Tool)\n"), std::string::npos);
    EXPECT_NE(r.result.output.find("- libkQVelaBase.so V-fake\n"), std::string::npos);
}

// With the window library beside it but no display, the window options say
// why in one line and end with -4 (252 as an exit code): the library is not
// even loaded, so it sends the engine nothing. Without the library the
// console names the missing library, as where there is a display.
struct NoDisplayCase {
    const char* name;
    const char* option;
    const char* display;
    bool library;
    int exitCode;
    const char* why;   // the problem the first line names; null: no such line
    const char* rest;  // what follows it
};
void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class ConsoleWindowsWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(ConsoleWindowsWithoutDisplay, SaysWhyInOneLine) {
    const NoDisplayCase& c = GetParam();
    Installed in;
    install(in, "VelakQ", FAKE_WRAPPER_DIR);
    if (c.library) fs::copy_file(std::string(VELA_BIN_DIR) + "/libZnBase.so", in.dir.file("libZnBase.so"));
    Ran r = runIn(in, {c.option}, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(r.result.started);
    EXPECT_EQ(r.result.exitCode, c.exitCode) << r.result.output;
    const std::string first =
        c.why ? std::string("Cannot show the window: ") + c.why +
                    " (on a machine without a screen QT_QPA_PLATFORM=offscreen draws it in memory)\n"
              : std::string();
    EXPECT_EQ(r.result.output, first + c.rest);
    EXPECT_EQ(r.log.find("-DATADIR=COMMON"), std::string::npos) << r.log;
}

constexpr const char* kNoDisplay = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";

INSTANTIATE_TEST_SUITE_P(
    Options, ConsoleWindowsWithoutDisplay,
    ::testing::Values(
        NoDisplayCase{"RunConfig", "-RUNCONFIG", "", true, 252, kNoDisplay, "A:-VIEWCONFIG\n\nState : -4\n"},
        NoDisplayCase{"RunManager", "-RUNMANAGER", "", true, 252, kNoDisplay, "\nState : -4\n"},
        NoDisplayCase{"RunManagerUnreachableDisplay", "-RUNMANAGER", ":987654", true, 252,
                      "the display :987654 cannot be reached", "\nState : -4\n"},
        NoDisplayCase{"RunConfigWithoutLibrary", "-RUNCONFIG", "", false, 0, nullptr,
                      "Cannot execute VelakQ Configuration\nlibZnBase.so not found\nA:-VIEWCONFIG\n\nState : 0\n"},
        NoDisplayCase{"RunManagerWithoutLibrary", "-RUNMANAGER", "", false, 0, nullptr,
                      "Cannot execute VelakQ Base Tools\nlibZnBase.so not found\n\nState : 0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConsoleWithSuite : public ::testing::Test {
protected:
    Ran run(std::vector<std::string> args, std::int64_t fileSizeLimit = -1) {
        return runIn(m_in, std::move(args), {{"PROGRAMDATA", m_data.path()}, {"VELA_DMS_ROOT", m_dms.path()}}, {},
                     fileSizeLimit);
    }
    Ran run(std::vector<std::string> args, const std::pair<std::string, std::string>& extraEnv) {
        return runIn(m_in, std::move(args),
                     {{"PROGRAMDATA", m_data.path()}, {"VELA_DMS_ROOT", m_dms.path()}, extraEnv});
    }
    std::string ini() const { return m_data.path() + "/Garrow/VelakQ_Win32/kQVela.ini"; }
    // A first start writes the configuration file; the network's address
    // then goes into it directly: a command would open the connections at
    // the built-in address first.
    void configureFor(const kqsim::Network& net) {
        run({});
        std::string config = platform::readFile(ini()).value_or("");
        const std::size_t at = config.find("ip_offset=");
        ASSERT_NE(at, std::string::npos);
        config.replace(at, config.find('\r', at) - at, "ip_offset=" + net.baseAddress());
        ASSERT_TRUE(platform::writeFile(ini(), config));
    }

    vela_testing::TempDir m_data, m_dms;
    Installed m_in;
};

TEST_F(ConsoleWithSuite, FirstStartEndsDuringTheWrapperLoadAndWritesTheIni) {
    installSuite(m_in, "VelakQ");
    Ran first = run({"-VERSION"});
    EXPECT_EQ(first.result.exitCode, 1) << first.result.output;
    EXPECT_NE(first.result.output.find("- Configuration file is setting to standard values"), std::string::npos);
    EXPECT_EQ(first.result.output.find("State :"), std::string::npos);
    EXPECT_TRUE(platform::isRegularFile(ini()));

    Ran second = run({"-VERSION"});
    EXPECT_EQ(second.result.exitCode, 0);
    EXPECT_EQ(second.result.output,
              "V112R000 2015.10.03 Win32 Bit\n\r- libkQVelaDms.so  V111R000 2015.08.05 Win32 Bit\n\nState : 0\n");
    Ran file = run({"-CFGFILE"});
    EXPECT_EQ(file.result.output, ini() + "\nState : 0\n");
}

// A first start that cannot write the configuration file names it and the
// reason, at every start, and never leaves an empty file that the next
// start would run on.
TEST_F(ConsoleWithSuite, FirstStartThatCannotWriteTheIniNamesItAndWhy) {
    installSuite(m_in, "VelakQ");
    for (int start = 0; start < 2; ++start) {
        Ran r = run({"-VERSION"}, 0);
        EXPECT_EQ(r.result.exitCode, 1) << r.result.output;
        // No file can grow: neither the log nor the configuration file.
        EXPECT_EQ(r.result.output, "Cannot write " + m_data.path() + "/Garrow/VelakQ_Win32/VelaX.Log" +
                                       ": File too large\nCannot write " + ini() + ": File too large\n")
            << start;
        EXPECT_FALSE(platform::pathExists(ini())) << start;
    }
}

// Under a file-size limit (ulimit -f) no file can grow: the configuration
// file keeps its bytes, the answer names it, and the state is not 0.
TEST_F(ConsoleWithSuite, SetConfigThatCannotWriteKeepsTheFileAndEndsWithAState) {
    installSuite(m_in, "VelakQ");
    run({});
    const std::string before = platform::readFile(ini()).value_or("<missing>");
    Ran r = run({"-SETCONFIG=I127.0.0.10"}, 64);
    EXPECT_EQ(r.result.exitCode, 251) << r.result.output;  // -5
    EXPECT_NE(r.result.output.find("IpAddress   [I] : 127.0.0.10\n"), std::string::npos) << r.result.output;
    EXPECT_NE(r.result.output.find("Cannot write " + ini() + ": File too large\n"), std::string::npos)
        << r.result.output;
    EXPECT_NE(r.result.output.find("\nError 70001: a file could not be written\n\nState : -5\n"), std::string::npos)
        << r.result.output;
    EXPECT_EQ(platform::readFile(ini()).value_or("<missing>"), before);

    Ran after = run({"-SETCONFIG=I127.0.0.10"});
    EXPECT_EQ(after.result.exitCode, 0) << after.result.output;
    EXPECT_NE(platform::readFile(ini()).value_or("").find("ip_offset=127.0.0.10\r\n"), std::string::npos);
}

TEST_F(ConsoleWithSuite, AdministratorReadsTheConfiguration) {
    installSuite(m_in, "VlsAdmin");
    run({});
    Ran r = run({"-GETCONFIG"});
    EXPECT_EQ(r.result.exitCode, 0);
    EXPECT_EQ(r.result.output, "I192.168.100.10;R63;K1;M0;B100;T25;S10;X1;V0;O0;L0;A;C;D127.0.0.1\n\n\nState : 0\n");
}

TEST_F(ConsoleWithSuite, DmsModeSendsFilesThroughTheExchangeFolders) {
    installSuite(m_in, "VelakQ");
    run({});
    ASSERT_TRUE(dmsfake::makeExchangeFolders(m_dms.path()));
    EXPECT_EQ(run({"-VELAXDMS=1"}).result.output, "VelaXDms Mode = active\n\nState : 0\n");
    EXPECT_EQ(run({"-NETMAP"}).result.output, "OK\n\nState : 0\n");

    vela_testing::TempDir work;
    ASSERT_TRUE(platform::writeFile(work.file("Cmd0042.txt"), "10020700000001Apple\n10051200000001Journal\n", true));
    dmsfake::ExchangeWorker service(m_dms.path(), dmsfake::Answer::InTime, 100);
    service.start();
    Ran sent = run({"-i" + work.file("Cmd0042.txt"), "-o" + work.file("Rsp0042.txt")});
    service.stop();
    EXPECT_EQ(sent.result.exitCode, 0) << sent.result.output;
    EXPECT_EQ(platform::readFile(work.file("Rsp0042.txt"), false), "10020700000001Apple\r\n");

    // No service: the send reports that no answer came, after every look
    // into the exchange (20 of them, 10 ms apart here instead of a second).
    Ran unanswered =
        run({"-i" + work.file("Cmd0042.txt"), "-o" + work.file("Rsp0043.txt")}, {"VELA_DMS_WAIT_MS", "10"});
    EXPECT_EQ(unanswered.result.exitCode, 252) << unanswered.result.output;  // -4
    EXPECT_EQ(unanswered.result.output, "\nState : -4\n");
}

// A file send from the console's -i and -o through the real wrapper and
// engine, against a simulated scale on a loopback block of its own.
TEST_F(ConsoleWithSuite, FileSendRunsTheCommandFileAgainstTheScales) {
    installSuite(m_in, "VelakQ");
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    // Record 409 (discount and markup turnover) of number 4: Umsatz1 1234.
    net->putRecord(1, {409, 1, {4, 0xD2, 0x04, 0, 0}});
    configureFor(*net);
    const std::pair<std::string, std::string> port{"VELA_KQ_PORT", platform::getEnv("VELA_KQ_PORT")};
    vela_testing::TempDir work;
    ASSERT_TRUE(platform::writeFile(work.file("Cmd.kqf"), "00040900020000004\n099990002000000\n", true));
    Ran sent = run({"-i" + work.file("Cmd.kqf"), "-o" + work.file("Rsp.kqf")}, port);
    EXPECT_EQ(sent.result.exitCode, 0) << sent.result.output;
    EXPECT_NE(sent.result.output.find("Done 0\n"), std::string::npos) << sent.result.output;
    EXPECT_EQ(platform::readFile(work.file("Rsp.kqf"), false),
              "1004090002000000400000001234000000000000000000000000000000000\r\n");
}

// A list view of the engine: without the window library beside the engine
// the list file is written and the answer says the library is missing;
// with it, the library's view is reached (and, with no screen here, shows
// nothing) and the answer is empty.
TEST_F(ConsoleWithSuite, ListViewWithAndWithoutTheWindowLibrary) {
    installSuite(m_in, "VelakQ");
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    kqsim::putArticles(*net, 1, 1, 2);
    configureFor(*net);
    const std::pair<std::string, std::string> port{"VELA_KQ_PORT", platform::getEnv("VELA_KQ_PORT")};
    const std::string listFile = m_data.path() + "/Garrow/VelakQ_Win32/Rsp207out.kqf";

    Ran without = run({"-VKQV=207"}, port);
    EXPECT_NE(without.result.output.find("Cannot load libZnBase.so\n"), std::string::npos) << without.result.output;
    EXPECT_TRUE(platform::isRegularFile(listFile));

    platform::removeFile(listFile);
    fs::copy_file(std::string(VELA_BIN_DIR) + "/libZnBase.so", m_in.dir.file("libZnBase.so"));
    Ran with = runIn(m_in, {"-VKQV=207"},
                     {{"PROGRAMDATA", m_data.path()},
                      {"VELA_DMS_ROOT", m_dms.path()},
                      port,
                      {"QT_QPA_PLATFORM", ""},
                      {"DISPLAY", ""},
                      {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(with.result.exitCode, 0) << with.result.output;
    EXPECT_EQ(with.result.output.find("Cannot load"), std::string::npos) << with.result.output;
    EXPECT_TRUE(platform::isRegularFile(listFile));
}

}  // namespace
