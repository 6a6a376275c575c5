// The console's run with a fake host: personalities, start-up, options,
// framing, file-send argument forms, help texts and exit codes.
#include <gtest/gtest.h>

#include <ostream>

#include "fake_host.h"

namespace {

using console_test::FakeHost;
using Calls = std::vector<std::string>;

// The commands a run sends before its own work, in this order. The path in the second is the same
// one the -CFGFILE row below prints after sending just -DATADIR=STORECFG.
const Calls kStartUp{"-DATADIR=STORECFG", "-CHECKCFG=/pd/Garrow/VelakQ_Win32/kQVela.ini"};

// Builds an expected call list without changing either input, so calls can be nested: a mode
// command as head puts it before kStartUp. It adds no -LASTERR; a caller that expects one must
// list it.
Calls after(const Calls& head, const Calls& tail) {
    Calls c = head;
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

struct PersonalityCase {
    const char* path;
    int kind;
    bool sister;
};

// A later hit replaces the whole personality, not just one field: "VlsAdmin-VelaTz" first matches
// the administrator, then the sister brand, and ends as kStandard with sister set. The order is
// that of the search table, not of the position in the name. An empty path is valid and gives the
// standard personality.
TEST(Personality, FromTheProgramFileName) {
    const PersonalityCase cases[] = {
        {"/opt/vela/VelakQ", console::kStandard, false},
        {"/opt/vela/VlsAdmin", console::kAdministrator, false},
        {"/opt/vela/vlsadmin", console::kAdministrator, false},
        {"/opt/vela/VlEthNet", console::kSendOnly, false},
        {"/opt/vela/VelaTz", console::kStandard, true},
        {"/opt/VlsAdmin/VelakQ", console::kStandard, false},  // the folder never counts
        {"/opt/vela/console_tests", console::kStandard, false},
        {"VelakQ-VlsAdmin", console::kAdministrator, false},  // the last hit wins
        {"VlsAdmin-VelaTz", console::kStandard, true},
        {"", console::kStandard, false},
    };
    for (const auto& c : cases) {
        auto p = console::personalityOf(c.path);
        EXPECT_EQ(p.kind, c.kind) << c.path;
        EXPECT_EQ(p.sister, c.sister) << c.path;
    }
}

struct IndexCase {
    const char* arg;
    int kind;
    int index;
};

// Literals are looked for anywhere in the argument, so "-GETCONFIG=3" still gives 21, and a
// -FISCALVIEW inside a -SETCONFIG value moves the index to 26. The kind matters too: "-?" is 2 for
// the standard and administrator consoles but 0 for send-only, while -CFGFILE stays 3 there. An
// argument with no match gives 0 as well, so an unknown or lower-case option is handled like an
// engine option.
TEST(OptionIndex, LastLiteralOfTheTableWins) {
    const IndexCase cases[] = {
        {"-NETMAP", 0, 0},
        {"-VERSION", 0, 15},
        {"-GETCONFIG", 0, 21},
        {"-GETCONFIG=3", 1, 21},
        {"-SETCONFIG=I127.0.0.1;-FISCALVIEW", 0, 26},
        {"-?", 0, 2},
        {"-?", 1, 2},
        {"-?", 2, 0},
        {"-SLEEP=3", 0, 18},
        {"-RUNCONFIG", 0, 11},
        {"-RUNMANAGER", 0, 14},
        {"-CFGFILE", 2, 3},
        {"-getconfig", 0, 0},  // case-sensitive
        {"-KIDL=206", 0, 17},
        {"-DXRZ25=1", 0, 22},
        {"-GETDMSMODE", 0, 24},
        {"-UDPDMSVER", 0, 25},
    };
    for (const auto& c : cases) EXPECT_EQ(console::optionIndex(c.arg, c.kind), c.index) << c.arg;
}

struct RunCase {
    // Also used as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    const char* program;
    std::vector<std::string> args;  // after the program
    int exitCode;
    // Leave out -LASTERR as well: the test body adds it when the exit code is 0.
    Calls calls;      // after the start-up commands
    std::string out;  // before the state line
};
// GoogleTest finds this overload through the namespace of RunCase and prints the label on failure
// instead of the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }

class ConsoleRunTest : public ::testing::TestWithParam<RunCase> {};

// Runs one row and compares the complete call list and output, so an extra command or a stray
// blank fails as surely as a missing one. For "framed" the list is the two start-up commands, the
// open, -NETMAP, the close and -LASTERR, yet only the answer to -NETMAP is printed.
TEST_P(ConsoleRunTest, CommandsOutputAndState) {
    const auto& c = GetParam();
    FakeHost host;
    std::vector<std::string> args{c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(console::run(host, args), c.exitCode);
    // A run that would end with 0 asks for the engine's last error first.
    Calls expected = c.calls;
    if (c.exitCode == 0) expected.push_back("-LASTERR");
    EXPECT_EQ(host.calls, after(kStartUp, expected));
    // The state line brings its own leading line break. Output that already ends in one is
    // therefore followed by an empty line, while the -CFGFILE path, which has none, is simply
    // ended by it.
    EXPECT_EQ(host.out, c.out + "\nState : " + std::to_string(c.exitCode) + "\n");
    // The wrapper is released on the -3 argument errors too, not just after a successful run.
    EXPECT_TRUE(host.wrapperFreed);
}

// In the send rows the first two characters of an argument are the switch: "-icmd.txt" becomes
// "cmd.txt". A first argument without -i gives an empty request, but the second loses two
// characters whatever its switch letter. A third argument must be -w: with three arguments a wrong
// one sends nothing and ends with 0, with four a wrong -w or -h ends with -3. Five arguments do
// nothing. The send-only program joins exactly two arguments with a space, switches included, and
// ignores three or four. State 7 in these rows is the send's own result passed through.
INSTANTIATE_TEST_SUITE_P(
    Forms, ConsoleRunTest,
    ::testing::Values(
        RunCase{"framed", "/b/VelakQ", {"-NETMAP"}, 0, {"-OPENTCP=FDEFAULT", "-NETMAP", "-CLOSETCP"}, "A:-NETMAP\n"},
        RunCase{"passed_version", "/b/VelakQ", {"-VERSION"}, 0, {"-VERSION"}, "V112R000 2015.10.03 Win32 Bit\n"},
        RunCase{"passed_getconfig", "/b/VelakQ", {"-GETCONFIG"}, 0, {"-GETCONFIG"}, "A:-GETCONFIG\n"},
        RunCase{"later_literal_wins",
                "/b/VelakQ",
                {"-SETCONFIG=X1-FISCALVIEW"},
                0,
                {"-SETCONFIG=X1-FISCALVIEW"},
                "A:-SETCONFIG=X1-FISCALVIEW\n"},
        RunCase{"menu", "/b/VelakQ", {"-?"}, 0, {"-CMENUE=VelakQ"}, "A:-CMENUE=VelakQ\n"},
        RunCase{
            "menu_send_only_is_framed", "/b/VlEthNet", {"-?"}, 0, {"-OPENTCP=FDEFAULT", "-?", "-CLOSETCP"}, "A:-?\n"},
        RunCase{"cfgfile_without_line_end",
                "/b/VelakQ",
                {"-CFGFILE"},
                0,
                {"-DATADIR=STORECFG"},
                "/pd/Garrow/VelakQ_Win32/kQVela.ini"},
        RunCase{"sleep", "/b/VelakQ", {"-SLEEP=3"}, 0, {}, "Sleep : 3 sec\n\r"},
        RunCase{"not_an_option", "/b/VelakQ", {"NETMAP"}, 0, {}, ""},
        RunCase{"send_two", "/b/VelakQ", {"-icmd.txt", "-orsp.txt"}, 7, {"send|cmd.txt|rsp.txt||"}, ""},
        RunCase{"send_three", "/b/VelakQ", {"-icmd.txt", "-orsp.txt", "-w/ws"}, 7, {"send|cmd.txt|rsp.txt|/ws|"}, ""},
        RunCase{"send_four",
                "/b/VelakQ",
                {"-icmd.txt", "-orsp.txt", "-w/ws", "-h127.0.0.1"},
                7,
                {"send|cmd.txt|rsp.txt|/ws|127.0.0.1"},
                ""},
        RunCase{"second_switch_not_tested", "/b/VelakQ", {"-icmd.txt", "-xrsp.txt"}, 7, {"send|cmd.txt|rsp.txt||"}, ""},
        RunCase{"first_switch_not_i", "/b/VelakQ", {"cmd.txt", "-orsp.txt"}, 7, {"send||rsp.txt||"}, ""},
        RunCase{"three_without_w", "/b/VelakQ", {"-icmd.txt", "-orsp.txt", "-h1.2.3.4"}, 0, {}, ""},
        RunCase{"four_without_w",
                "/b/VelakQ",
                {"-icmd.txt", "-orsp.txt", "-x", "-h1.2.3.4"},
                -3,
                {},
                "Workspace or IPAddress value error"},
        RunCase{"four_without_h",
                "/b/VelakQ",
                {"-icmd.txt", "-orsp.txt", "-w/ws", "-x"},
                -3,
                {},
                "Workspace or IPAddress value error"},
        RunCase{"too_many", "/b/VelakQ", {"-ia", "-ob", "-wc", "-hd", "-x"}, 0, {}, ""},
        RunCase{"send_only_two", "/b/VlEthNet", {"-icmd.txt", "-orsp.txt"}, 7, {"vlethnet|-icmd.txt -orsp.txt"}, ""},
        RunCase{"send_only_three", "/b/VlEthNet", {"-icmd.txt", "-orsp.txt", "-w/ws"}, 0, {}, ""},
        RunCase{"send_only_four", "/b/VlEthNet", {"-icmd.txt", "-orsp.txt", "-x", "-y"}, 0, {}, ""},
        RunCase{"long_argument",
                "/b/VelakQ",
                {"-KIDL=" + std::string(5000, '9')},
                0,
                {"-KIDL=" + std::string(5000, '9')},
                "A:-KIDL=" + std::string(5000, '9') + "\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The mode command has to come before the start-up commands, not merely before the option. The
// sister run also shows that the menu command carries the program word, so "-?" turns into
// -CMENUE=VelaTz.
TEST(ConsoleRun, AdministratorAndSisterBrandSendTheirModeFirst) {
    FakeHost admin;
    console::run(admin, {"/b/vlsadmin", "-VERSION"});
    EXPECT_EQ(admin.calls, after({"-FNCMODE=4"}, after(kStartUp, {"-VERSION", "-LASTERR"})));

    FakeHost sister;
    console::run(sister, {"/b/VelaTz", "-?"});
    EXPECT_EQ(sister.calls, after({"-KELSOMODE=1"}, after(kStartUp, {"-CMENUE=VelaTz", "-LASTERR"})));
}

// A file the engine could not write leaves error 70001: the run ends with a
// state of its own even though the command answered. Other errors, and runs
// that end otherwise already, keep their state.
TEST(ConsoleRun, AFileTheEngineCouldNotWriteEndsWithItsOwnState) {
    // The error line follows the command's answer and does not replace it.
    FakeHost host;
    host.answers["-LASTERR"] = "70001";
    EXPECT_EQ(console::run(host, {"/b/VelakQ", "-SETCONFIG=I127.0.0.10"}), -5);
    EXPECT_EQ(host.out, "A:-SETCONFIG=I127.0.0.10\nError 70001: a file could not be written\n\nState : -5\n");

    // Only particular error numbers change the state; 70005 is reported by the engine here and the
    // run still ends with 0.
    FakeHost other;
    other.answers["-LASTERR"] = "70005";
    EXPECT_EQ(console::run(other, {"/b/VelakQ", "-SETCONFIG="}), 0);

    // A configuration item the engine refused ends the run the same way.
    FakeHost refused;
    // This answer already ends in a line break and the console adds another, which is where the
    // empty line before the error text comes from.
    refused.answers["-SETCONFIG=R0"] = "Refused item R0: out of range 1..63\n";
    refused.answers["-LASTERR"] = "70004";
    EXPECT_EQ(console::run(refused, {"/b/VelakQ", "-SETCONFIG=R0"}), -6);
    EXPECT_EQ(refused.out,
              "Refused item R0: out of range 1..63\n\nError 70004: a command item was refused\n\nState : -6\n");

    FakeHost send;
    // A send that returned 7 never asks for the last error, so the 70001 waiting here stays unseen
    // and the call list has no -LASTERR.
    send.answers["-LASTERR"] = "70001";
    EXPECT_EQ(console::run(send, {"/b/VelakQ", "-icmd.txt", "-orsp.txt"}), 7);
    EXPECT_EQ(send.calls, after(kStartUp, {"send|cmd.txt|rsp.txt||"}));

    // An answer that is not a number must count as no error, or every run in this mode would end
    // with a failure state.
    FakeHost dms;  // in DMS mode the driver answers every command "OK"
    dms.answers["-LASTERR"] = "OK";
    EXPECT_EQ(console::run(dms, {"/b/VelakQ", "-VERSION"}), 0);
}

// A check answer of -1 stops the run before its option: -NETMAP is never sent. Instead the data
// folder is asked for again and the answer to -GETCONFIG with the configuration path is printed.
// This way out differs from the others in that it prints no state line and does not free the
// wrapper, so nothing added to the normal end of a run takes effect here.
TEST(ConsoleRun, MissingConfigurationPrintsTheDefaultsAndEndsAtOnce) {
    FakeHost host;
    host.answers["-CHECKCFG=/pd/Garrow/VelakQ_Win32/kQVela.ini"] = "-1";
    EXPECT_EQ(console::run(host, {"/b/VelakQ", "-NETMAP"}), -3);
    EXPECT_EQ(host.calls, after(kStartUp, {"-DATADIR=STORECFG", "-GETCONFIG=/pd/Garrow/VelakQ_Win32/kQVela.ini"}));
    EXPECT_EQ(host.out, "A:-GETCONFIG=/pd/Garrow/VelakQ_Win32/kQVela.ini\n");
    EXPECT_FALSE(host.wrapperFreed);
}

// The answer is judged by its leading number, so "-1x" counts as -1 and ends with -3. "4", "OK"
// and the empty answer let the run continue to 0.
TEST(ConsoleRun, CheckAnswersThatAreNotMinusOnePass) {
    for (const char* answer : {"4", "OK", "", "-1x"}) {
        FakeHost host;
        host.answers["-CHECKCFG=/pd/Garrow/VelakQ_Win32/kQVela.ini"] = answer;
        // The std::string makes this a comparison of text; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(console::run(host, {"/b/VelakQ", "-VERSION"}), answer == std::string("-1x") ? -3 : 0) << answer;
    }
}

// The failure is reported with a state line, but no command is sent, and a wrapper that never
// loaded is not freed.
TEST(ConsoleRun, WrapperThatDoesNotLoad) {
    FakeHost host;
    host.wrapperLoads = false;
    EXPECT_EQ(console::run(host, {"/b/VelakQ", "-VERSION"}), -2);
    EXPECT_EQ(host.out, "Cannot load libkQVela.so\nState : -2\n");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(host.wrapperFreed);
}

// The three exports are needed at different moments: kQVelaCmd already by the start-up commands,
// the other two only when a file is sent. Message and state must be the same in each case,
// although by the time of a send the wrapper has in fact loaded and answered.
TEST(ConsoleRun, MissingWrapperExportIsAWrapperThatDidNotLoad) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"kQVelaCmd", {"/b/VelakQ", "-VERSION"}},
        {"kQVelaSendFile", {"/b/VelakQ", "-ia", "-ob"}},
        {"VLETHNET", {"/b/VlEthNet", "-ia", "-ob"}},
    };
    for (const auto& [name, args] : cases) {
        FakeHost host;
        host.missingExports = {name};
        EXPECT_EQ(console::run(host, args), -2) << name;
        EXPECT_EQ(host.out, "Cannot load libkQVela.so\nState : -2\n") << name;
    }
}

// Any of these leading numbers other than zero means the open failed, so even "3 devices" is read
// as 3 and refused. After that neither the option, nor the close, nor -LASTERR is sent.
TEST(ConsoleRun, FramedOpenFailure) {
    for (const char* answer : {"-1", "70000", "3 devices"}) {
        FakeHost host;
        host.answers["-OPENTCP=FDEFAULT"] = answer;
        EXPECT_EQ(console::run(host, {"/b/VelakQ", "-NETMAP"}), -1) << answer;
        EXPECT_EQ(host.calls, after(kStartUp, {"-OPENTCP=FDEFAULT"}));
        EXPECT_EQ(host.out, "Tcp Open Error\nState : -1\n");
    }
}

// "OK" holds no leading number and so does not count as an open error. If only a literal "0" were
// accepted, every framed option would fail in this mode.
TEST(ConsoleRun, DmsModeOpenAnswerOkPassesTheFrame) {
    FakeHost host;
    host.answers["-OPENTCP=FDEFAULT"] = "OK";
    host.answers["-NETMAP"] = "OK";
    EXPECT_EQ(console::run(host, {"/b/VelakQ", "-NETMAP"}), 0);
    EXPECT_EQ(host.out, "OK\n\nState : 0\n");
}

// The message shows the number as given, -5, although no second is slept and the run still
// succeeds. The line ends in "\n\r", in that order, and the comparison is exact.
TEST(ConsoleRun, SleepNegativeSleepsNothing) {
    FakeHost host;
    EXPECT_EQ(console::run(host, {"/b/VelakQ", "-SLEEP=-5"}), 0);
    EXPECT_EQ(host.slept, 0);
    EXPECT_EQ(host.out, "Sleep : -5 sec\n\r\nState : 0\n");
    FakeHost three;
    console::run(three, {"/b/VelakQ", "-SLEEP=3"});
    EXPECT_EQ(three.slept, 3);
}

// A missing window library is not an error state: the run ends with 0. The configuration option
// falls back to printing -VIEWCONFIG, whereas the manager option has nothing to fall back to. The
// program word in the message follows the personality.
TEST(ConsoleRun, WindowsWithoutZnBase) {
    FakeHost config;
    EXPECT_EQ(console::run(config, {"/b/VelakQ", "-RUNCONFIG"}), 0);
    EXPECT_EQ(config.out, "Cannot execute VelakQ Configuration\nlibZnBase.so not found\nA:-VIEWCONFIG\n\nState : 0\n");

    FakeHost sister;
    console::run(sister, {"/b/VelaTz", "-RUNCONFIG"});
    EXPECT_EQ(sister.out, "Cannot execute VelaTz Configuration\nlibZnBase.so not found\nA:-VIEWCONFIG\n\nState : 0\n");

    FakeHost noExport;  // ZnBase loads but lacks VelakQConfigEx: the same lines
    noExport.znBase = true;
    noExport.configExport = false;
    console::run(noExport, {"/b/VelakQ", "-RUNCONFIG"});
    EXPECT_EQ(noExport.out, config.out);

    FakeHost manager;
    EXPECT_EQ(console::run(manager, {"/b/VelakQ", "-RUNMANAGER"}), 0);
    EXPECT_EQ(manager.out, "Cannot execute VelakQ Base Tools\nlibZnBase.so not found\n\nState : 0\n");

    // For the sister brand the manager option does nothing, so not even the missing library is
    // mentioned.
    FakeHost sisterManager;
    console::run(sisterManager, {"/b/VelaTz", "-RUNMANAGER"});
    EXPECT_EQ(sisterManager.out, "\nState : 0\n");
}

// The configuration window receives 2 for the sister brand, and -VIEWCONFIG is sent after the
// window returns, so the configuration is printed in both cases, with or without a window. The
// manager run sends no such command.
TEST(ConsoleRun, WindowsWithZnBase) {
    FakeHost config;
    config.znBase = true;
    console::run(config, {"/b/VelaTz", "-RUNCONFIG"});
    EXPECT_EQ(config.calls, after({"-KELSOMODE=1"}, after(kStartUp, {"VelakQConfigEx|2", "-VIEWCONFIG", "-LASTERR"})));
    FakeHost manager;
    manager.znBase = true;
    console::run(manager, {"/b/VelakQ", "-RUNMANAGER"});
    EXPECT_EQ(manager.calls, after(kStartUp, {"ZnManCmd|-RUNMANAGER", "-LASTERR"}));
}

// Where no window can be shown, a window option says so in one line and
// ends with -4; the configuration is still printed. Without the library the
// missing library is what the console names.
TEST(ConsoleRun, WindowOptionsWithoutADisplay) {
    // The host supplies only the reason, "no display: DISPLAY is not set"; the opening words and
    // the hint in brackets are added by the console.
    const std::string noWindow =
        "Cannot show the window: no display: DISPLAY is not set (on a machine without a screen "
        "QT_QPA_PLATFORM=offscreen draws it in memory)\n";
    struct Case {
        const char* name;
        const char* program;
        const char* option;
        bool znBase;
        std::int32_t state;
        std::string out;
        // Unlike in RunCase, this is the full list, with start-up commands and any -LASTERR
        // included.
        Calls calls;
    };
    // With the library present the state is -4, and since that is not 0 no -LASTERR follows. With
    // the library absent the same option ends with 0 and does ask for it, because the library is
    // checked before the display. The sister brand's manager reaches neither check.
    const Case cases[] = {
        {"configuration", "/b/VelakQ", "-RUNCONFIG", true, -4, noWindow + "A:-VIEWCONFIG\n\nState : -4\n",
         after(kStartUp, {"-VIEWCONFIG"})},
        {"manager", "/b/VelakQ", "-RUNMANAGER", true, -4, noWindow + "\nState : -4\n", kStartUp},
        {"sister brand's configuration", "/b/VelaTz", "-RUNCONFIG", true, -4,
         noWindow + "A:-VIEWCONFIG\n\nState : -4\n", after({"-KELSOMODE=1"}, after(kStartUp, {"-VIEWCONFIG"}))},
        // The sister brand's console shows no manager at all.
        {"sister brand's manager", "/b/VelaTz", "-RUNMANAGER", true, 0, "\nState : 0\n",
         after({"-KELSOMODE=1"}, after(kStartUp, {"-LASTERR"}))},
        {"configuration without the library", "/b/VelakQ", "-RUNCONFIG", false, 0,
         "Cannot execute VelakQ Configuration\nlibZnBase.so not found\nA:-VIEWCONFIG\n\nState : 0\n",
         after(kStartUp, {"-VIEWCONFIG", "-LASTERR"})},
        {"manager without the library", "/b/VelakQ", "-RUNMANAGER", false, 0,
         "Cannot execute VelakQ Base Tools\nlibZnBase.so not found\n\nState : 0\n", after(kStartUp, {"-LASTERR"})},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.znBase = c.znBase;
        host.noDisplay = "no display: DISPLAY is not set";
        EXPECT_EQ(console::run(host, {c.program, c.option}), c.state) << c.name;
        EXPECT_EQ(host.out, c.out) << c.name;
        EXPECT_EQ(host.calls, c.calls) << c.name;
    }
}

const char kDash[] = "-------------------------------------------------------------\n";

// The workspace text must bring its own line end, since the closing rule is appended directly to
// it.
std::string tail(const char* workspace) {
    return std::string(kDash) + "- Default Windows Workspace = \n" + workspace + kDash;
}

// A run without arguments prints the help. The texts are compared whole, so column padding and the
// doubled ">>" are part of what is expected. Standard and administrator differ only in the title
// line. Send-only has its own middle part, without the menu and sleep lines, but shares the
// workspace block.
TEST(ConsoleHelp, StandardAdministratorAndSendOnly) {
    const std::string standardTop = std::string(kDash) + "- VelakQ Console (kQ-Communication Tool)\n" + kDash;
    const std::string body = std::string("- VelakQ     V112R000 2015.10.03 Win32 Bit\n") +
                             "- libkQVelaBase.so V112R000 2015.10.03 Win32 Bit\n" + kDash +
                             "- View Menue         VelakQ -?                             -\n"
                             "- View CfgFile Name  VelakQ -CFGFILE                       -\n"
                             "- Sleep in sec       VelakQ -SLEEP=<time in sec>           -\n" +
                             kDash +
                             "- Send File          VelakQ -i<InputFile>>                 -\n"
                             "-                            -o<OutputFile>                 -\n"
                             "-                              optional                     -\n"
                             "-                            -w<Workspace>                  -\n"
                             "-                              optional                     -\n"
                             "-                            -h<NetIpAddress>               -\n";
    const std::string workspace = tail("- CSIDL_COMMON_APPDATA/Garrow/VelakQ_Win32 \n");

    FakeHost standard;
    EXPECT_EQ(console::run(standard, {"/b/VelakQ"}), 0);
    EXPECT_EQ(standard.out, standardTop + body + workspace + "\nState : 0\n");
    // -FISCALVIEW is absent here: it is asked for only when -UDPDMSVER gives an answer that the
    // help shows, as in the sister brand test below.
    EXPECT_EQ(standard.calls, after(kStartUp, {"-VERSION", "-UDPDMSVER", "-LASTERR"}));

    FakeHost admin;
    console::run(admin, {"/b/VlsAdmin"});
    EXPECT_EQ(admin.out, std::string(kDash) + "- VelakQ Administrator Console (kQ-Communication Tool)\n" + kDash +
                             body + workspace + "\nState : 0\n");

    FakeHost sendOnly;
    console::run(sendOnly, {"/b/VlEthNet"});
    EXPECT_EQ(sendOnly.out, std::string(kDash) + "- Vlethnet kQ Console (kQ-Communication Tool)\n" + kDash +
                                "- View CfgFile Name  -CFGFILE                               -\n" + kDash +
                                "- Vlethnet V112R000 2015.10.03 Win32 Bit\n"
                                "- libkQVela.so  V112R000 2015.10.03 Win32 Bit\n" +
                                kDash +
                                "- Send File  Vlethnet -i<InputFile>>                        -\n"
                                "-                     -o<OutputFile>                        -\n" +
                                workspace + "\nState : 0\n");
}

// With ZnBase present the help gains a version line, and a DMS answer adds a further block after
// the workspace, made of that answer and the one to -FISCALVIEW, each followed by a blank.
TEST(ConsoleHelp, SisterBrandZnBaseAndDmsService) {
    FakeHost host;
    host.znBase = true;
    host.answers["-UDPDMSVER"] = "DMS Service 4.2";
    host.answers["-FISCALVIEW"] = "Fiscal: none";
    console::run(host, {"/b/VelaTz"});
    EXPECT_NE(host.out.find("- VelaTz Console (Tz-Communication Tool)\n"), std::string::npos) << host.out;
    EXPECT_NE(host.out.find("- libZnBase.so      V112R000 2015.11.03 Win32 Bit\n"), std::string::npos);
    EXPECT_NE(host.out.find("- View Menue         VelaTz -?"), std::string::npos);
    const std::string end = tail("- CSIDL_COMMON_APPDATA/Kelso/VelaTz_Win32 \n") +
                            "- DMS Service 4.2 \n\nFiscal: none \n" + kDash + "\nState : 0\n";
    // Only the end of the output is compared. Should the output be shorter than the expected end,
    // the subtraction wraps round and substr throws, which still fails the test.
    EXPECT_EQ(host.out.substr(host.out.size() - end.size()), end);

    // A library that is there but does not load gets a LoadError line, while one that is absent
    // gets no line at all, as the standard help above shows.
    FakeHost broken;
    broken.znBase = true;
    broken.znBaseLoads = false;
    console::run(broken, {"/b/VelakQ"});
    EXPECT_NE(broken.out.find("- libZnBase.so      LoadError libZnBase.so\n"), std::string::npos);
}

// The help keeps 255 of the 300 characters; the line break searched for directly after them proves
// that no more follow. The limit belongs to the help alone: the long_argument row passes 5006
// characters through and prints the answer uncut.
TEST(ConsoleHelp, LongAnswersAreCut) {
    FakeHost host;
    host.answers["-VERSION"] = std::string(300, 'v');
    console::run(host, {"/b/VelakQ"});
    EXPECT_NE(host.out.find("- libkQVelaBase.so " + std::string(255, 'v') + "\n"), std::string::npos);
}

}  // namespace
