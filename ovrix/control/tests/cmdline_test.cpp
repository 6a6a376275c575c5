// The command-line parser over a table of word lists, the job file, and the
// usage text.
#include "ovrix_control/cmdline.h"

#include <filesystem>
#include <map>

#include "control_fixture.h"
#include "ovrix_run/logs.h"
#include "platform/file.h"

namespace {

using ovrix::control::qtr_cmdl;

// Feeds word lists to qtr_cmdl and job files to qtr_rjob, then checks the returned status, the
// fields left in run.cmdpar and the text on the console or in the logs. A ParseCase row holds one
// word list with its expected outcome, and the parameterized test Parses runs once per row. Rows
// name fields by option, so fieldOf turns text and number fields alike into strings for
// comparison. The remaining tests use the fixture's run directly, either to parse twice on the
// same run or to let a job file in the current folder stand in for the command line.
struct ParseCase {
    const char* name;
    std::vector<std::string> words;  // after the program path
    // Any status other than 0 also makes the test look for the usage text.
    ovrix::Status status;
    // Fields left out of a row are not checked, so a row lists just what it is about; error rows
    // can still name values stored before the parse stopped.
    std::map<std::string, std::string> fields;  // expected values by option name
    // The empty default matches any output, because find("") returns 0 and never npos.
    const char* message = "";                   // expected in the output
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of a byte dump of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Looks among the text fields first, then among the numbers. A name in neither map makes at()
// throw std::out_of_range, so a misspelled field fails its row instead of passing unnoticed.
std::string fieldOf(const ovrix::CmdPar& p, const std::string& name) {
    // Pointers into p, valid for this call; the chosen string is copied on return.
    const std::map<std::string, const std::string*> texts = {
        {"devf", &p.devf}, {"cmd", &p.cmd},   {"tab", &p.tab},   {"tid", &p.tid},   {"datd", &p.datd},
        {"datf", &p.datf}, {"parf", &p.parf}, {"staf", &p.staf}, {"ptab", &p.ptab}, {"ptyp", &p.ptyp},
        {"pext", &p.pext}, {"log", &p.log},   {"err", &p.err},   {"debg", &p.debg}, {"trcf", &p.trcf},
        {"conf", &p.conf}, {"host", &p.host}};
    const std::map<std::string, std::int32_t> numbers = {{"wait", p.wait}, {"disp", p.disp}, {"test", p.test},
                                                         {"trcm", p.trcm}, {"lsiz", p.lsiz}, {"ment", p.ment}};
    if (auto t = texts.find(name); t != texts.end()) return *t->second;
    return std::to_string(numbers.at(name));
}

// The longest accepted text and one character more. Both must stay above kCases, which copies them
// while globals are initialized in order of definition.
const std::string k255(255, 'x');
const std::string k256(256, 'x');

// Words count from 1 after the program path, and a bare word is taken by its place in the whole
// list, options included. In {"/cmd", "H", "/devfd"} the H is word 2 and becomes the command; in
// {"/devfd", "/cmd", "H"} it is word 3 and becomes the table, leaving the command empty and the
// status kFileNameMissing. Row names become test names, so they must be unique and alphanumeric.
const ParseCase kCases[] = {
    {"OptionWords",
     {"/devfdev.dat", "/cmdH", "/tabWARE", "/tid1"},
     0,
     {{"devf", "dev.dat"},
      {"cmd", "H"},
      {"tab", "WARE"},
      {"tid", "1"},
      {"wait", "-1"},
      {"test", "-1"},
      {"lsiz", "100000"},
      {"ment", "-1"},
      {"disp", "0"}}},
    {"CommandSplitOverTwoWords", {"/cmd", "H", "/devfd"}, 0, {{"cmd", "H"}, {"devf", "d"}}},
    {"ThirdPositionIsTheTable", {"/devfd", "/cmd", "H"}, ovrix::kFileNameMissing, {{"tab", "H"}, {"cmd", ""}}},
    {"PositionalAfterAnOption", {"/devfd", "H"}, 0, {{"cmd", "H"}}},
    {"AllPositional",
     {"d", "Hx", "WARE", "12", "/data", "ware.qt"},
     ovrix::kParameterError,
     {{"tid", "12"}},
     "\npassed parameter nr 5 is unknown\n"},
    {"PositionalWords",
     {"d", "Hx", "WARE", "12", "dir", "ware.qt"},
     0,
     {{"devf", "d"}, {"cmd", "Hx"}, {"tab", "WARE"}, {"tid", "12"}, {"datd", "dir"}, {"datf", "ware.qt"}}},
    {"LogKeywordTakesTheRest", {"/devfd", "/cmdH", "/logbatch.log"}, 0, {{"log", "batch.log"}}},
    {"PathsGoWithTheirOption",
     {"/devf/etc/ovrix/dev.dat", "/cmdH", "/datf/var/ovrix/ware.qt"},
     0,
     {{"devf", "/etc/ovrix/dev.dat"}, {"datf", "/var/ovrix/ware.qt"}}},
    {"BarePathIsAnUnknownOption",
     {"/devfd", "/cmdH", "C:/data/ware.qt"},
     ovrix::kParameterError,
     {},
     "\npassed parameter nr 3 is unknown\n"},
    {"KeywordCaseCounts", {"/devfd", "/CMDH"}, ovrix::kParameterError, {}, "\npassed parameter nr 2 is unknown\n"},
    {"WaitThatIsNoNumber", {"/devfd", "/cmdH", "/waitabc"}, 0, {{"wait", "-1"}}},
    {"Numbers",
     {"/devfd", "/cmdH", "/test5", "/trcm2", "/lsiz500", "/ment1", "/disp3", "/wait-7"},
     0,
     {{"test", "5"}, {"trcm", "2"}, {"lsiz", "500"}, {"ment", "1"}, {"disp", "3"}, {"wait", "-7"}}},
    {"PollingWithoutCommand", {"/wait5000"}, 0, {{"wait", "5000"}}},
    {"NoWordsAtAll", {}, ovrix::kFileNameMissing, {}, "usage: ovrix "},
    {"SeventhPositional",
     {"d", "H", "T", "1", "dd", "df", "x"},
     ovrix::kPositionalWithoutPrefix,
     {},
     "\nparameter nr 7 without parameter prefix /\n"},
    {"TextOf255", {"/devfd", "/cmdH", "/datf" + k255}, 0, {{"datf", k255}}},
    {"TextOf256",
     {"/devfd", "/cmdH", "/datf" + k256},
     ovrix::kParameterError,
     {},
     "\npassed parameter nr 3 is too long\n"},
    {"PositionalOf256", {k256, "H"}, ovrix::kParameterError, {}, "\npassed parameter nr 1 is too long\n"},
    {"CommandOfFour", {"/devfd", "/cmdHxyz"}, 0, {{"cmd", "Hxyz"}}},
    {"CommandOfFive", {"/devfd", "/cmdHxyzw"}, ovrix::kParameterError, {}, "\npassed parameter nr 2 is too long\n"},
    {"PositionalCommandOfFive", {"d", "Hxyzw"}, ovrix::kParameterError, {}, "\npassed parameter nr 2 is too long\n"},
    {"ParameterTableOfSeven", {"/devfd", "/cmdH", "/ptabABCDEFG"}, ovrix::kParameterError, {}, "is too long"},
    {"ParameterTypeOfSix", {"/devfd", "/cmdH", "/ptypABCDEF"}, 0, {{"ptyp", "ABCDEF"}}},
    {"HostOf128", {"/devfd", "/cmdH", "/host" + std::string(128, 'h')}, ovrix::kParameterError, {}, "is too long"},
    {"LoginIsDropped", {"/devfd", "/cmdH", "/userscale", "/passs3cret"}, 0, {{"host", ""}}},
    {"LongTableIsKeptForTheInitPhase",
     {"/devfd", "/cmdH", "/tab" + std::string(100, 'T')},
     0,
     {{"tab", std::string(100, 'T')}}},
};

class CommandLine : public ovrix_testing::ControlFixture, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(CommandLine, Parses) {
    const ParseCase& c = GetParam();
    // The program path takes index 0, so the numbers in the parser's messages equal the indexes in
    // this vector.
    std::vector<std::string> words{"/usr/bin/Ovrix"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(qtr_cmdl(run, words), c.status);
    for (const auto& [name, value] : c.fields) EXPECT_EQ(fieldOf(run.cmdpar, name), value) << name;
    EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
    if (c.status != 0) {
        EXPECT_NE(out.text().find("usage: ovrix "), std::string::npos);
    }
    // Matters for LoginIsDropped, the row that passes this password: it must not be echoed on the
    // console.
    EXPECT_EQ(out.text().find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Words, CommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both parses share one run. parf, staf and trcm survive the second word list, which does not
// mention them, while wait and host fall back to -1 and empty.
TEST_F(ControlFixtureTest, ParseKeepsParameterAndStatusFileButResetsTheRest) {
    ASSERT_EQ(qtr_cmdl(run, {"p", "/devfd", "/cmdH", "/parfp.qt", "/stafs.qt", "/wait100", "/trcm2", "/hosth"}), 0);
    ASSERT_EQ(qtr_cmdl(run, {"p", "/devfd", "/cmdS"}), 0);
    EXPECT_EQ(run.cmdpar.parf, "p.qt");
    EXPECT_EQ(run.cmdpar.staf, "s.qt");
    EXPECT_EQ(run.cmdpar.trcm, 2);
    EXPECT_EQ(run.cmdpar.wait, -1);
    EXPECT_EQ(run.cmdpar.host, "");
}

TEST_F(ControlFixtureTest, NoCommandLeavesThreeMessagesInTheLogs) {
    EXPECT_EQ(qtr_cmdl(run, {"p"}), ovrix::kFileNameMissing);
    // Ends the logs before they are read back; the abort line is expected in both of them.
    ovrix::qtr_log_end(run);
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find(">QTR_BAT  file name is missing, ABORTION"), std::string::npos);
    EXPECT_NE(batch.find("Ovrix WIN   Vers. 9.62   (ENG)"), std::string::npos);
    EXPECT_NE(read("qtr_err.log").find(">QTR_BAT  file name is missing, ABORTION"), std::string::npos);
}

TEST_F(ControlFixtureTest, UsageText) {
    const std::string text = ovrix::control::usageText();
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(
        text.rfind("Ovrix WIN   Vers. 9.62   (ENG) \nCopyright (C) Ovrix \n\nusage: ovrix /devf /cmd  /tab  /tid  ", 0),
        0u);
    EXPECT_NE(
        text.find(
            "/lsiz /ment \n\nParameters:\n        /devf: device file name\n        /cmd : transmission command\n"),
        std::string::npos);
    EXPECT_NE(text.find("        /lsiz: optional: max. 0xFFFFFFFF\n        /ment: optional: menu time [0..2]\n\n\n"),
              std::string::npos);
    // Adding or removing an option must change this count too.
    EXPECT_EQ(ovrix::control::optionTable().size(), 25u);
}

class JobFile : public ovrix_testing::ControlFixture {
protected:
    // Writes the bytes unchanged, so each test picks its own line ends. A read consumes the file,
    // so a test calls this again before its next qtr_rjob.
    void job(const std::string& bytes) { platform::writeFile(file("qtr_cmd.dat"), bytes); }
};

// The second line's /cmdT must not replace H, and the carriage return must not stick to the last
// word, or tid would be "1\r".
TEST_F(JobFile, FirstLineWithCrLfIsParsedAndTheFileConsumed) {
    job("/devfd /cmdH /tabWARE /tid1\r\n/cmdT\r\n");
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 1), 0);
    EXPECT_EQ(run.cmdpar.cmd, "H");
    EXPECT_EQ(run.cmdpar.tid, "1");
    EXPECT_FALSE(std::filesystem::exists(file("qtr_cmd.dat")));
}

TEST_F(JobFile, MissingEmptyAndBlank) {
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 1), ovrix::kNoJobFile);
    // A leftover command, set to show that an empty job file clears it.
    run.cmdpar.cmd = "H";
    job("");
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 1), ovrix::kJobFileEmpty);
    EXPECT_EQ(run.cmdpar.cmd, "");
    // A blank first line counts as an empty job although a valid line follows, and the file is
    // removed all the same.
    job("\r\n/devfd /cmdH\r\n");
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 1), ovrix::kJobFileEmpty);
    EXPECT_FALSE(std::filesystem::exists(file("qtr_cmd.dat")));
    job("   \t  \n");
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 2), ovrix::kJobFileEmpty);
}

// The parser's status comes back through qtr_rjob, and with the file gone a faulty line cannot be
// read a second time.
TEST_F(JobFile, AParseErrorIsReturnedAndTheFileStillConsumed) {
    job("/devfd /cmdH /bogus\n");
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 1), ovrix::kParameterError);
    EXPECT_FALSE(std::filesystem::exists(file("qtr_cmd.dat")));
}

TEST_F(JobFile, MoreThanNineteenWordsAreRefused) {
    std::string line = "/devfd /cmdH";
    // Two words plus 17 make 19, the most a line may hold; the /ment2 added below is word 20, the
    // number in the message. Repeating an option is accepted.
    for (int i = 0; i < 17; ++i) line += " /ment1";
    job(line + "\n");
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 1), 0);
    job(line + " /ment2\n");
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 1), ovrix::kParameterError);
    EXPECT_NE(out.text().find("\npassed parameter nr 20 is too long\n"), std::string::npos);
}

// The job's own words decide whether polling goes on: without /wait the earlier 5000 is reset to
// -1, so a job meant to keep the run polling has to repeat the option.
TEST_F(JobFile, JobLineWithoutWaitEndsPolling) {
    run.cmdpar.wait = 5000;
    job("/devfd /cmdH /tabWARE /tid1\n");
    EXPECT_EQ(ovrix::control::qtr_rjob(run, "", 1), 0);
    EXPECT_EQ(run.cmdpar.wait, -1);
}

}  // namespace
