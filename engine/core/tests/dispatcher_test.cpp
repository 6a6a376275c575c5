/*
 * Sends command texts to the engine as a host does and compares the answer, the stored error code,
 * the log and the files written. A command runs through the option table in order, each option
 * opens by the function level, and a handler puts its answer into the engine's response. Test
 * options placed beside the table show which handlers ran. The level, the last error and the ini
 * file outlast a call, so the tests set them before they depend on them. The last test runs a
 * first start without an ini file in a child process.
 */
#include "engine/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/command.h"
#include "engine/data_folder.h"
#include "engine/engine_config.h"
#include "engine/file_send.h"
#include "engine/report.h"
#include "engine_test_support.h"
#include "ini_file.h"
#include "option_table.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "scoped_option.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

using engine::Gate;
using engine::Option;
using engine_testing::fileBytes;
using engine_testing::ScopedOption;

// The answer to "-VERSION", also the value stored for the program in kQVela.def. Sent back as a
// command it is a VL2 line, since it does not start with "-".
const std::string kVersion = "V112R000 2015.10.03 Win32 Bit";

// Copies the answer into a string, so a later call into the engine cannot change what a test
// compares.
std::string send(const std::string& command) { return engine::kqVelaCmd(eng(), command.c_str()); }

// A handler that shows in the answer that it ran, with its command and mode.
void probeHandler(engine::Engine& e, const std::string& command, int mode) {
    // The answer repeats mode and command as the handler received them: mode 9 and "-PROBE" give
    // "probe 9 -PROBE".
    e.response = "probe " + platform::decimal(mode) + " " + command;
}

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { engine_testing::installDefaultIni(); }
};

// One command against a fresh engine: the level before it, the answer, and
// the state afterwards.
struct DispatchCase {
    const char* name;
    // Set directly in the config before the command, so the gates can be tested without
    // "-FNCMODE=".
    std::int32_t levelBefore;
    std::string command;
    std::string answer;
    std::int32_t lastError = 0;
    std::optional<Option> probe = std::nullopt;  // a test option beside the table
    std::int32_t iniDmsMode = -1;                // Mode written to kQVela.ini before, -1: untouched
};

// Fills up with x to the exact length, so the keyword at the start stays intact and only the
// length decides.
std::string padded(std::string head, std::size_t length) {
    head.resize(length, 'x');
    return head;
}

// The three probes share keyword, handler and mode and differ only in the gate, so a different
// answer at the same level comes from the gate alone.
const Option kProbe1{"-PROBE", Gate::Level1, probeHandler, 9};
const Option kProbe3{"-PROBE", Gate::Level3, probeHandler, 9};
const Option kProbe4{"-PROBE", Gate::Level4Only, probeHandler, 9};
// Uses the keyword of the VL2 option, so the texts without a leading "-" arrive here. The answer
// shows the "-VKQC=" that the dispatcher puts in front of them.
const Option kVl2Probe{"-VKQC=", Gate::Always, probeHandler, 2};
// An option without a handler counts as unknown. The answer then shows the text as it was sent,
// without the "-VKQC=" in front.
const Option kNoVl2Handler{"-VKQC=", Gate::Always, nullptr, 2};

// Level3 opens from 3 upwards, Level4Only at exactly 4, so level 7 opens the first and not the
// second. For "-TEST -VERSION" the later entry in the table sets the answer, whatever the order in
// the text. The length limit also holds for VL2 lines: 2047 characters run, 2048 are refused with
// 70003.
const DispatchCase kCases[] = {
    {"Version", 0, "-VERSION", kVersion},
    {"Test", 0, "-TEST", "48484848"},
    {"VersionAndTestRunInTableOrder", 0, "-TEST -VERSION", "48484848"},
    {"LowerCaseKeywordIsUnknown", 0, "-version", "Unknown Command -version"},
    {"KeywordInsideAValueDoesNotRun", 0, "-NEWSTORE=-VERSION", "Unknown Command -NEWSTORE=-VERSION"},
    {"Length2047IsDispatched", 0, padded("-VERSION ", 2047), kVersion},
    {"Length2048IsRefused", 0, padded("-VERSION ", 2048), "Command string to long " + padded("-VERSION ", 2048), 70003},
    {"Vl2LineOfLength2048IsRefused", 0, padded("0", 2048), "Command string to long " + padded("0", 2048), 70003},
    {"Gate1ClosedAtLevel0", 0, "-PROBE", "Unknown Command -PROBE", 0, kProbe1},
    {"Gate1OpenAtLevel1", 1, "-PROBE", "probe 9 -PROBE", 0, kProbe1},
    {"Gate3ClosedAtLevel0", 0, "-PROBE", "Unknown Command -PROBE", 0, kProbe3},
    {"Gate3OpenAtLevel3", 3, "-PROBE", "probe 9 -PROBE", 0, kProbe3},
    {"Gate3OpenAtLevel4", 4, "-PROBE", "probe 9 -PROBE", 0, kProbe3},
    {"Gate4ClosedAtLevel3", 3, "-PROBE", "Unknown Command -PROBE", 0, kProbe4},
    {"Gate4OpenAtLevel4", 4, "-PROBE", "probe 9 -PROBE", 0, kProbe4},
    {"Gate4ClosedAtLevel7", 7, "-PROBE", "Unknown Command -PROBE", 0, kProbe4},
    {"Gate3OpenAtLevel7", 7, "-PROBE", "probe 9 -PROBE", 0, kProbe3},
    {"NegativeLevelKeepsGatesClosed", -1, "-PROBE", "Unknown Command -PROBE", 0, kProbe1},
    // "-FNCMODE=" reads its value at offset 9 of the command, here "3".
    {"LevelSetEarlierInTheChainOpensLaterGates", 0, "-PROBE 123-FNCMODE=", "probe 9 -PROBE 123-FNCMODE=", 0, kProbe3},
    // Here offset 9 holds "NCMODE=3": level 0, which closes the probe's gate.
    {"ValueReadAtTheKeywordLengthFromTheStart", 4, "-PROBE -FNCMODE=3", "", 0, kProbe3},
    {"FncModeAnswersEmpty", 0, "-FNCMODE=4", ""},
    {"KelsoModeAloneIsUnknown", 3, "-KELSOMODE=1", "Unknown Command -KELSOMODE=1"},
    {"VelaxDms7IsActive", 0, "-VELAXDMS=7", "VelaXDms Mode = active", 0, std::nullopt, 0},
    {"VelaxDmsMinus2IsInactive", 0, "-VELAXDMS=-2", "VelaXDms Mode = inactive", 0, std::nullopt, 1},
    {"VelaxDmsQueryText", 0, "-VELAXDMS=?", "VelaXDms Mode = active", 0, std::nullopt, 1},
    {"VelaxDmsBangActive", 0, "-VELAXDMS=!", "1", 0, std::nullopt, 1},
    {"VelaxDmsBangInactive", 0, "-VELAXDMS=!", "0", 0, std::nullopt, 0},
    {"GetDmsMode", 0, "-GETDMSMODE", "1", 0, std::nullopt, 1},
    // A query sent with its line end is still a query, not a mode change.
    {"VelaxDmsBangWithLineEnd", 0, "-VELAXDMS=!\r\n", "1", 0, std::nullopt, 1},
    {"VelaxDmsQueryWithLineEnd", 0, "-VELAXDMS=?\r\n", "VelaXDms Mode = active", 0, std::nullopt, 1},
    {"VelaxDmsWithoutDigitsStoresZero", 0, "-VELAXDMS=", "VelaXDms Mode = inactive", 0, std::nullopt, 1},
    {"BugFixList", 0, "-GETBUGFIX",
     "- Bugfix table ----------------------------------------------------------\n"
     "- [V105R002 X1000] error no valid device 2013.06.24 kq_stm=Fnc:StmWrDLCmd\n"},
    {"EmptyTextWithoutVl2Handler", 0, "", "Unknown Command ", 0, kNoVl2Handler},
    {"Vl2LineWithoutVl2Handler", 0, "0002060000000001", "Unknown Command 0002060000000001", 0, kNoVl2Handler},
    {"EmptyTextGoesToTheVl2Handler", 0, "", "probe 2 -VKQC=", 0, kVl2Probe},
    {"Vl2LineGoesToTheVl2Handler", 0, "0002060000000001", "probe 2 -VKQC=0002060000000001", 0, kVl2Probe},
    {"Vl2LineRunsNoOption", 0, "0-VERSION", "probe 2 -VKQC=0-VERSION", 0, kVl2Probe},
};

// GoogleTest finds this function by its name and prints the case name instead of the bytes of the
// struct.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class Dispatch : public DispatcherTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, Answers) {
    const DispatchCase& c = GetParam();
    // Declared outside the if, so a probe stays installed until the test ends. Cases without one
    // run on the plain table.
    std::optional<ScopedOption> probe;
    if (c.probe) probe.emplace(*c.probe);
    // The mode is written to the file because the DMS commands keep it there. -1 leaves the file
    // as the fixture installed it.
    if (c.iniDmsMode >= 0) engine_testing::setIniKey("DmsServer", "Mode", platform::decimal(c.iniDmsMode));
    // Set last, directly before the command, so that no preparation above can change the level.
    eng().config.FunctionMode = c.levelBefore;
    EXPECT_EQ(send(c.command), c.answer);
    EXPECT_EQ(eng().config.last_error, c.lastError);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dispatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                             return std::string(info.param.name);
                         });

// The order is part of the behaviour: options run in table order, and a level set by one decides
// the gates of those behind it. A new option changes the size and perhaps the positions checked
// here.
TEST_F(DispatcherTest, OptionTableHoldsTheChainInOrder) {
    const auto table = engine::optionTable();
    ASSERT_EQ(table.size(), 84U);
    EXPECT_STREQ(table[0].keyword, "-OPENTCP=");
    EXPECT_STREQ(table[2].keyword, "-VERSION");
    EXPECT_STREQ(table[49].keyword, "-VKQC=");
    EXPECT_EQ(table[49].mode, 2);
    EXPECT_STREQ(table[56].keyword, "-TEST");
    EXPECT_STREQ(table[83].keyword, "-DXRZ25=");
    // A set drops duplicates, so equal sizes at the end prove that no keyword appears twice.
    std::set<std::string> keywords;
    for (std::size_t i = 0; i < table.size(); ++i) {
        keywords.insert(table[i].keyword);
        // The gates form four blocks: 57 options at any level, 4 from level 1, 20 from level 3 and
        // 3 at level 4 only, 84 together.
        const Gate expected = i < 57 ? Gate::Always : i < 61 ? Gate::Level1 : i < 81 ? Gate::Level3 : Gate::Level4Only;
        EXPECT_EQ(table[i].gate, expected) << table[i].keyword;
        EXPECT_NE(table[i].handler, nullptr) << table[i].keyword;  // every option answers
    }
    EXPECT_EQ(keywords.size(), table.size());
}

TEST_F(DispatcherTest, FncModeSetsLevelsAndTheConversionFlag) {
    struct Case {
        const char* command;
        std::int32_t level;
        std::int32_t oemToAnsi;
    };
    // 5 is not a level of its own: it means level 4 with the conversion flag set. 7 and -3 are
    // stored as they are, and an empty value gives 0.
    for (const Case& c : {Case{"-FNCMODE=4", 4, 0}, Case{"-FNCMODE=5", 4, 1}, Case{"-FNCMODE=7", 7, 0},
                          Case{"-FNCMODE=-3", -3, 0}, Case{"-FNCMODE=", 0, 0}}) {
        // Set to 1 before each command, so the expected 0 shows that the other values clear the
        // flag and do not just leave it alone.
        eng().config.OemToAnsi_mode = 1;
        EXPECT_EQ(send(c.command), "") << c.command;
        EXPECT_EQ(eng().config.FunctionMode, c.level) << c.command;
        EXPECT_EQ(eng().config.RequestedFunctionMode, c.level) << c.command;
        EXPECT_EQ(eng().config.OemToAnsi_mode, c.oemToAnsi) << c.command;
    }
}

TEST_F(DispatcherTest, KelsoModeSwitchesTheBrandBeforeTheCommandRuns) {
    // Both level fields start at 3, so that the 0 expected below can only come from the switch to
    // the other brand.
    eng().config.FunctionMode = 3;
    eng().config.RequestedFunctionMode = 3;
    send("-KELSOMODE=1");
    EXPECT_EQ(eng().config.kelso_mode, 1);
    EXPECT_EQ(eng().kelsoModeValue, 1);
    EXPECT_EQ(eng().config.FunctionMode, 0);
    EXPECT_EQ(eng().config.RequestedFunctionMode, 0);
    // The data folder moves with the brand, and the same call already registers the program there.
    EXPECT_EQ(eng().config.data_folder, engine_testing::standardFolder(true));
    EXPECT_TRUE(platform::isRegularFile(engine_testing::standardFolder(true) + "/kQVela.def"));

    eng().config.FunctionMode = 3;
    send("-KELSOMODE=0");
    EXPECT_EQ(eng().config.kelso_mode, 0);
    EXPECT_EQ(eng().kelsoModeValue, 0);
    // Switching back to 0 keeps the level, unlike the switch to 1 above, which resets it.
    EXPECT_EQ(eng().config.FunctionMode, 3);
    EXPECT_EQ(eng().config.data_folder, engine_testing::standardFolder(false));
}

TEST_F(DispatcherTest, DmsModeIsStoredClampedInTheIniFile) {
    // Only 0 and 1 are stored: 7 becomes 1 and -2 becomes 0.
    for (const auto& [command, stored] :
         {std::pair{"-VELAXDMS=7", 1}, std::pair{"-VELAXDMS=-2", 0}, std::pair{"-VELAXDMS=1", 1}}) {
        send(command);
        // The default of -1 lies outside the stored values, so a key that was not written would
        // fail the comparison.
        EXPECT_EQ(engine::TIniFile(eng(), engine_testing::standardIni()).readInteger("DmsServer", "Mode", -1), stored)
            << command;
    }
    // The queries must leave the file byte for byte as it was.
    const std::string before = fileBytes(engine_testing::standardIni());
    send("-VELAXDMS=?");
    send("-GETDMSMODE");
    EXPECT_EQ(fileBytes(engine_testing::standardIni()), before);
}

std::string logEntry(const std::string& module, const std::string& id, const std::string& text) {
    std::string tag = module;
    // The module name is filled up to 30 characters, so "kq_vlsbase" with its 10 gets 20 blanks. A
    // longer name is kept whole.
    tag.resize(std::max<std::size_t>(30, tag.size()), ' ');
    return tag + " " + id + "   " + text + "\r\n";
}

TEST_F(DispatcherTest, EachCallLogsTheCommandAndItsState) {
    send("-VERSION");
    send("-FNCMODE=4");
    const std::string log = fileBytes(engine_testing::standardFolder() + "/VelaX.Log");
    const std::size_t command = log.find(logEntry("kq_vlsbase:xESendCmd", "30000", "-VERSION"));
    // The state line follows the command line within one call. A host that reads the log can match
    // the two by their order.
    const std::size_t state = log.find(logEntry("kq_vlsbase", "10000", "xESendCmd 0:0"));
    ASSERT_NE(command, std::string::npos) << log;
    ASSERT_NE(state, std::string::npos) << log;
    EXPECT_LT(command, state);
    // The level switch is never logged, but its call is.
    EXPECT_EQ(log.find("FNCMODE"), std::string::npos) << log;
    // Searching on from behind the first state line finds the one of the "-FNCMODE=4" call.
    EXPECT_NE(log.find(logEntry("kq_vlsbase", "10000", "xESendCmd 0:0"), state + 1), std::string::npos);
}

// A wireless configuration line (record 332) carries a password and two keys
// from offset 82, 185 and 215; the command log shows them starred out,
// whether the record comes as a VL2 line, bare or as an option's value, or
// as a CSV row, and however its ID is written.
TEST_F(DispatcherTest, CommandLogHidesWirelessSecrets) {
    // 16 characters of head and 329 of fields give the full record length of 345. The password
    // field then starts at 82 and the second key at 215, as in a real line.
    std::string line = "0003320000000000" + std::string(345 - 16, '0');
    line.replace(82, 6, "geheim");
    line.replace(215, 9, "wpasecret");
    send(line);
    send("-VKQC=" + line);
    // replace changes the line itself and puts "-0332" into the five characters of the record ID.
    // The secrets must stay hidden with this spelling too.
    send("-VKQC=" + line.replace(1, 5, "-0332"));
    // The same record as a CSV row. Here the secrets are found by counting columns, and the
    // password stands in the tenth.
    send("-CSVC=-0332;x;0;0;1;;;;;geheim;;;;;;;;;;;;wpasecret");
    send("-VERSION");
    const std::string log = fileBytes(engine_testing::standardFolder() + "/VelaX.Log");
    EXPECT_EQ(log.find("geheim"), std::string::npos) << log;
    EXPECT_EQ(log.find("wpasecret"), std::string::npos) << log;
    // Hiding must not drop the entry: the command and the start of the record stay readable.
    EXPECT_NE(log.find("-VKQC=000332"), std::string::npos) << log;
    EXPECT_NE(log.find("-CSVC=-0332;x;"), std::string::npos) << log;
    EXPECT_NE(log.find(logEntry("kq_vlsbase:xESendCmd", "30000", "-VERSION")), std::string::npos);
}

// A command cannot add a line of its own to the log: CR, LF and the other
// control characters of the command text are dropped there.
TEST_F(DispatcherTest, CommandLogKeepsACommandOnOneLine) {
    // Builds a complete log line and takes off its line end. If the line feed in the command
    // reached the log, this text would look like an entry of its own.
    std::string forged = logEntry("kq_vlsbase:xESendCmd", "30000", "-FORGED");
    forged.resize(forged.size() - 2);  // the log adds the line end
    send("-VERSION\x1b\r\n" + forged + "\x7f");
    const std::string log = fileBytes(engine_testing::standardFolder() + "/VelaX.Log");
    EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
    // The dropped characters leave no gap, so the forged text follows "-VERSION" directly on the
    // same line.
    EXPECT_NE(log.find(logEntry("kq_vlsbase:xESendCmd", "30000", "-VERSION" + forged)), std::string::npos) << log;
}

// The refusal leaves its code only in last_error. A host that looks for 70003 in the log will not
// find it.
TEST_F(DispatcherTest, LengthRefusalStoresTheCodeWithoutAnErrorLine) {
    send(padded("-VERSION ", 3000));
    EXPECT_EQ(eng().config.last_error, 70003);
    const std::string log = fileBytes(engine_testing::standardFolder() + "/VelaX.Log");
    EXPECT_EQ(log.find("70003"), std::string::npos);
    // An ordinary command afterwards leaves the code in place.
    EXPECT_EQ(send("-VERSION"), kVersion);
    // A command that succeeds does not clear the code, so last_error tells of the last failure and
    // not of the last call.
    EXPECT_EQ(eng().config.last_error, 70003);
}

// Without a leading "-" a text is a VL2 line: the empty one has record ID 0.
TEST_F(DispatcherTest, NullCommandIsAnEmptyCommand) {
    // A null pointer is taken as an empty text and reaches the VL2 handler, which finds no digits
    // for the ID and reads 0.
    EXPECT_STREQ(engine::kqVelaCmd(eng(), nullptr), "Unknown kQ ID = 0");
    engine_testing::ScopedOption noVl2(kNoVl2Handler);
    EXPECT_STREQ(engine::kqVelaCmd(eng(), nullptr), "Unknown Command ");
}

TEST_F(DispatcherTest, PreviousAnswerCanBeTheNextCommand) {
    // The pointer is kept and not copied, so the next call gets the engine's own answer as its
    // command. The engine must take over the command before it writes a new answer.
    const char* answer = engine::kqVelaCmd(eng(), "-VERSION");
    // "V112R000 ...": a VL2 line whose record ID reads as 112.
    EXPECT_EQ(std::string(engine::kqVelaCmd(eng(), answer)), "Unknown kQ ID = 112");
    engine_testing::ScopedOption noVl2(kNoVl2Handler);
    answer = engine::kqVelaCmd(eng(), "-VERSION");
    EXPECT_EQ(std::string(engine::kqVelaCmd(eng(), answer)), "Unknown Command " + kVersion);
}

TEST_F(DispatcherTest, EveryCallRegistersTheProgram) {
    send("-TEST");
    const std::string def = fileBytes(engine_testing::standardFolder() + "/kQVela.def");
    // The whole file is compared, so the call must write exactly one entry, the path of the
    // running program with the version as its value.
    EXPECT_EQ(def, "[VelakQList]\r\n" + platform::programPath() + "=" + kVersion + "\r\n");
}

// A handler that sends a command back into the engine while it runs, as a
// view sends commands through the wrapper, and then sets its own answer.
std::string g_innerAnswer;
void reenteringHandler(engine::Engine& e, const std::string&, int) {
    g_innerAnswer = engine::kqVelaCmd(e, "-VERSION");
    // Written after the inner call, which has used the same response for its own answer. In the
    // other order the inner answer would replace this one.
    e.response = "outer after " + g_innerAnswer;
}

TEST_F(DispatcherTest, InnerCallLeavesTheOuterAnswer) {
    ScopedOption option({"-REENTER", Gate::Always, reenteringHandler, 0});
    const char* answer = engine::kqVelaCmd(eng(), "-REENTER");
    EXPECT_EQ(g_innerAnswer, kVersion);
    // The pointer returned by the outer call must lead to the outer answer, although the inner
    // call returned one in between.
    EXPECT_EQ(std::string(answer), "outer after " + kVersion);
}

// The progress callback.
std::string g_reported;
// Must have the calling convention of the callback type. It appends, so a text reported twice
// would show.
void VELA_STDCALL collect(const char* text) { g_reported += text; }

TEST_F(DispatcherTest, ReportLinesReachTheInstalledCallback) {
    // The text is global and outlives a test, so it is emptied first.
    g_reported.clear();
    engine::reportLine(eng(), "before ");
    engine::setV32EventFunc(eng(), collect);
    engine::reportLine(eng(), "<DATA NETMAP>");
    // A null pointer removes the callback. Lines reported without one are dropped and not kept for
    // later.
    engine::setV32EventFunc(eng(), nullptr);
    engine::reportLine(eng(), "after");
    EXPECT_EQ(g_reported, "<DATA NETMAP>");
}

TEST_F(DispatcherTest, FileSendChecksItsArguments) {
    struct Case {
        const char* command;
        const char* response;
        std::int32_t state;
    };
    vela_testing::TempDir dir;
    const std::string present = dir.file("cmd.txt");
    ASSERT_TRUE(platform::writeFile(present, "0002060000000001\n", true));
    // Each state names the check that failed: -3 an empty file name, -4 a command file that does
    // not exist, -1 connections that do not open. The last case needs the file written above, or
    // it would end at -4.
    const Case cases[] = {
        {"", "rsp.txt", -3},
        {"cmd.txt", "", -3},
        {"absent.txt", "rsp.txt", -4},
        // No scale listens on the loopback address: the connections do not open.
        {present.c_str(), "rsp.txt", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::xESendFile(eng(), c.command, c.response, "", "127.0.0.1"), c.state) << c.command;
    }
    const std::string log = platform::readFile(eng().config.data_folder + "/VelaX.Log", true).value_or("");
    EXPECT_NE(log.find("xESendFile Cmd file not found :absent.txt"), std::string::npos);
    EXPECT_NE(log.find("xESendFileState -4:"), std::string::npos);
    EXPECT_NE(log.find("70000   Ethernet OpenError : 127.0.0.1"), std::string::npos) << log;
}

TEST_F(DispatcherTest, VlethnetSplitsItsText) {
    EXPECT_EQ(engine::xEVlethnet(eng(), "x"), -1);
    // A text without any option returns -1 and leaves last_error alone. A command file without a
    // response file returns the same -1 but stores 70005.
    EXPECT_EQ(eng().config.last_error, 0);
    EXPECT_EQ(engine::xEVlethnet(eng(), "-icmd.txt"), -1);
    EXPECT_EQ(eng().config.last_error, 70005);
    // Reset by hand, because a code stays until another one replaces it.
    eng().config.last_error = 0;
    // The send runs with the configured address; no scale listens there.
    engine_testing::setIniKey("general", "ip_offset", "127.0.0.1");
    EXPECT_EQ(engine::xEVlethnet(eng(), "-icmd.txt -orsp.txt"), -1);
    EXPECT_EQ(eng().config.last_error, 70000);
}

// First start: no kQVela.ini. The engine writes it, prints the report and
// ends the process with exit code 1. The child process shows on its error
// output what it printed and the file's bytes, its data folder as <DATA>.
void firstStart() {
    platform::FakeClock clock;
    clock.setLocal(platform::civilTime(2026, 3, 5, 9, 7, 1));
    // The clock stays installed and is a local variable. That is enough here, because the process
    // ends while this function is still running.
    platform::setClock(&clock);
    ::testing::internal::CaptureStdout();
    // Runs when the engine ends the process. It gives the captured output back through standard
    // error, the only stream a death test compares.
    platform::setExitHook([](int) {
        const std::string folder = engine_testing::standardFolder();
        auto masked = [&](std::string text) {
            // Replaces each occurrence of the data folder, searching from the start again every
            // time, so the expected text does not depend on the path of the machine.
            for (std::size_t p; (p = text.find(folder)) != std::string::npos;) text.replace(p, folder.size(), "<DATA>");
            return text;
        };
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::fprintf(stderr, "STDOUT<%s>INI<%s>", masked(out).c_str(),
                     masked(fileBytes(folder + "/kQVela.ini")).c_str());
    });
    engine::kqVelaCmd(eng(), "-VERSION");
    // Reached only if the engine did not end the process. The test requires that this text does
    // not appear.
    std::fprintf(stderr, "the command returned");
}

// Uses no fixture, because DispatcherTest would install an ini file and then there would be no
// first start.
TEST(FirstStartDeathTest, WritesTheDefaultsPrintsThemAndEndsWithCode1) {
    const std::string dashes(53, '-');
    const std::string expectedOut =
        dashes + "\n- Configuration file is setting to standard values   \n- Filename : kQVela.ini\n" + dashes +
        "\nIpOffset    [I] : 192.168.100.10\nDevRange    [R] : 63\nFirstDevice [K] : 1\nPortMapping [M] : 0\n"
        "RepTimeout  [B] : 100\nRxTimeout   [T] : 25\nTxTimeout   [S] : 10\nLogLevel    [X] : 1\n"
        "VxMode      [V] : 0\nLogFileName [F] : <DATA>/VelaX.Log\nLogUdpSrv   [D] : 127.0.0.1\n" +
        dashes +
        "\n[-CONFIG=I<IP-Offset>;R<DevRange>;K<FirstDevic>;\n"
        "  M<PortMapping>;B<RepTimeout>;T<RxTimeout>;S<TxTimeout>;\n"
        "  X<LogLevel>;V<VxMode>;D<LogUdpServer>;\n]\n"
        "---------- config string -----------------------------\n"
        "- config command string in [...] see obove !\n"
        "- each value is optional if not changed standard is using\n\n"
        "---------- run config gui ----------------------------\n"
        "- runconfig Velakq -RUNCONFIG\n" +
        std::string(54, '-') + "\n\n";
    // Holds the same standard values as the printed report. The weekday and month are German short
    // names: 5 March 2026 is a Thursday, "Don".
    const std::string expectedIni =
        "[general]\r\nlast_update=Don 2026 Mrz 05  09:07:01\r\nip_offset=192.168.100.10\r\ndevice_range=63\r\n"
        "first_device=1\r\nport_mapping=0\r\nvx_mode=0\r\nOemToAnsi_mode=0\r\n[timing]\r\nreport=100\r\n"
        "receive=25\r\nsend=10\r\n[debug]\r\nlog_level=1\r\nlog_file=<DATA>/VelaX.Log\r\n"
        "log_udpserver=127.0.0.1\r\n[DmsServer]\r\nIpAddress=127.0.0.1\r\nMode=0\r\n";
    // The call runs in a child process, so the end with code 1 does not stop the other tests and
    // the changed clock and exit hook do not reach them.
    EXPECT_EXIT(firstStart(), ::testing::ExitedWithCode(1),
                ::testing::AllOf(::testing::HasSubstr("STDOUT<" + expectedOut + ">"),
                                 ::testing::HasSubstr("INI<" + expectedIni + ">"),
                                 ::testing::Not(::testing::HasSubstr("the command returned"))));
}

}  // namespace
