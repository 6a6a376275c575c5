// The console program itself, started under its four names from a folder
// that holds it and a recording stand-in for the wrapper library.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/paths.h"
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

struct Ran {
    platform::ChildResult result;
    std::string log;
};

Ran runIn(const Installed& in, std::vector<std::string> args,
          std::vector<std::pair<std::string, std::string>> env = {}, const std::string& cwd = {}) {
    args.insert(args.begin(), in.program);
    const std::string log = in.dir.file("calls.log");
    env.emplace_back("VELA_FAKE_WRAPPER_LOG", log);
    platform::ChildOptions options;
    options.env = env;
    options.workingFolder = cwd;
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
    EXPECT_EQ(r.log, std::string(GetParam().firstCalls) + "-DATADIR=STORECFG\n-CHECKCFG=/fake/kQVela.ini\n-VERSION\n");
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

}  // namespace
