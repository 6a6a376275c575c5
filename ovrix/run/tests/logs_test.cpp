// The batch, command, status and error logs, byte for byte on disk, and the
// console lines.
#include "ovrix_run/logs.h"

#include <filesystem>
#include <vector>

#include "ovrix_run/text.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"

namespace {

// The clock of the fixture: 14 November 2023, 22:13:20.
const std::string kPrefix = "14.11.23 22:13:20 | ";

// Builds one log record as it lies on disk: 78 columns plus CR LF, 80 bytes in all. Tests that
// plant an old log need this exact size.
std::string line78(const std::string& text) { return ovrix::padTo(text, 78) + "\r\n"; }

// Splits at CR LF and drops the terminators, but keeps the padding blanks, so callers compare
// against padTo(..., 78). A terminator at the very end adds no empty element, so the vector's size
// is the number of records; an unterminated rest becomes the last element.
std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(pos));
            break;
        }
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Points QTR_LOG at the temporary folder, so the logs land where read() and file() look. A ment of
// -1 counts as not given and leaves no line in the parameter echo; otherwise the line counts below
// would shift by one.
class Logs : public ovrix_testing::RunFixture {
protected:
    Logs() {
        setEnv("QTR_LOG", dir.path());
        run.cmdpar.ment = -1;
    }
    void message(const std::string& text, std::uint8_t mode) { ovrix::elog_message(run, text, mode); }
};

TEST_F(Logs, FreshBatchLogStartsWithItsIndexLine) {
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    ovrix::qtr_log_end(run);
    const std::string bytes = read("qtr_bat.log");
    // Fixed 80-byte records let a line be found by its number. Seven lines make 560 bytes here.
    ASSERT_EQ(bytes.size() % 80, 0u);
    const std::vector<std::string> lines = linesOf(bytes);
    ASSERT_EQ(lines.size(), 7u);
    // START, two blank pieces, two blank pieces, END; the index names the
    // next line.
    EXPECT_EQ(lines[0], ovrix::padTo("     7", 78));
    // The prefix takes 20 of the 78 columns, which leaves 58 for the text of one piece.
    EXPECT_EQ(lines[1], ovrix::padTo(kPrefix + "    >>>>>>>>>>>>>>>>>>>>Ovrix START WIN Vers. 9.62", 78));
    EXPECT_EQ(lines[2], ovrix::padTo(kPrefix, 78));
    EXPECT_EQ(lines[6], ovrix::padTo(kPrefix + "                       Ovrix  END    <<<<<<<<<<<<<<<<<<<", 78));
    // The command log holds the same lines; the status log is gone.
    EXPECT_EQ(read("qtr_cmd.log"), bytes.substr(80));
    // The status log exists between opening and ending; qtr_log_end removes it.
    EXPECT_FALSE(std::filesystem::exists(file("qtr_stat.log")));
}

// A newly created index line is zero-filled, "000001", while one updated later is blank-filled, as
// "     7" in the test above. The log is read through its own handle before qtr_log_end, when four
// blank pieces are already written, so the index on disk lags behind the counter in memory. gets()
// hands back LF where the disk holds CR LF.
TEST_F(Logs, CreatedIndexLineReadsOnes) {
    run.logs.startBanner = false;
    run.logs.endBanner = false;
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    run.logs.batch.seek(0);
    EXPECT_EQ(run.logs.batch.gets(100).value_or(""), ovrix::padTo("000001", 78) + "\n");
}

TEST_F(Logs, RingOfThreeLinesOverwritesLineOne) {
    run.logs.logz = 3;
    run.logs.startBanner = false;
    run.logs.endBanner = false;
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);  // two blank messages, two pieces each
    message("third", ovrix::kOutputConsoleAndLogs);
    ovrix::qtr_log_end(run);
    const std::vector<std::string> lines = linesOf(read("qtr_bat.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], ovrix::padTo("     2", 78));
    EXPECT_EQ(lines[1], ovrix::padTo(kPrefix + "third", 78));
    EXPECT_EQ(lines[2], ovrix::padTo(kPrefix, 78));
}

TEST_F(Logs, IndexZeroContinuesAtLineOne) {
    run.logs.logz = 3;
    run.logs.startBanner = false;
    run.logs.endBanner = false;
    // A planted log with valid 80-byte records is continued, not created anew; its index of 0 is
    // the edge case here.
    platform::writeFile(file("qtr_bat.log"), line78("     0") + line78("old one") + line78("old two"));
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    const std::vector<std::string> lines = linesOf(read("qtr_bat.log"));
    // Writing starts at line 1 while the counter reads 0, so the ring runs
    // one line past its size once.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], ovrix::padTo("     1", 78));
    EXPECT_EQ(lines[1], ovrix::padTo(kPrefix, 78));
    EXPECT_EQ(run.logs.lineCounter, 2u);
}

// The limit is logz times 80 bytes, here 80. A file of exactly 80 bytes is kept and one of 81 is
// removed before the log starts again.
TEST_F(Logs, ErrorLogIsRemovedOnceBeyondItsSize) {
    run.logs.logz = 1;
    run.conf._errlog = file("err.log");
    platform::writeFile(file("err.log"), std::string(80, 'e'));
    ovrix::qtr_err_open(run);
    // A kept file counts as having its version block already, so opening and closing without a
    // message leaves its bytes unchanged.
    EXPECT_TRUE(run.logs.versionBlockWritten);
    ovrix::qtr_log_close(run);
    EXPECT_EQ(read("err.log"), std::string(80, 'e'));

    platform::writeFile(file("err.log"), std::string(81, 'e'));
    ovrix::qtr_err_open(run);
    // A fresh error log has no version block yet. It is written along with the first message,
    // which is why the flag is still false after opening.
    EXPECT_FALSE(run.logs.versionBlockWritten);
    message("E", ovrix::kOutputErrorLog);
    ovrix::qtr_log_close(run);
    const std::string text = read("err.log");
    // A find at position 0 tests that the file starts with the title and the version line; the 81
    // old bytes are gone.
    EXPECT_EQ(text.rfind("error file Ovrix\r\n\r\nOvrix    : version      09.62.09.00\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("           execution  Ovrix WINDOWS \r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 80), line78(kPrefix + "E"));
}

// Opening creates the file, but the version block waits for the first message. A run without
// errors therefore has an empty file at close, and that file is removed.
TEST_F(Logs, EmptyErrorLogIsRemovedAtClose) {
    run.conf._errlog = file("err.log");
    ovrix::qtr_err_open(run);
    EXPECT_TRUE(std::filesystem::exists(file("err.log")));
    ovrix::qtr_log_close(run);
    EXPECT_FALSE(std::filesystem::exists(file("err.log")));
}

// With neither QTR_LOG nor a configured path, the open call leaves the error log closed. With
// QTR_LOG set and still no configured path, the name is QTR_ERR.LOG in that folder.
TEST_F(Logs, WithoutQtrLogTheErrorLogIsTheConfiguredPathOrNone) {
    setEnv("QTR_LOG", std::nullopt);
    ovrix::qtr_err_open(run);
    EXPECT_FALSE(run.logs.error.isOpen());
    setEnv("QTR_LOG", dir.path());
    ovrix::qtr_err_open(run);
    EXPECT_EQ(run.logs.errorPath, file("QTR_ERR.LOG"));
}

// The 130 visible characters make pieces of 58, 58 and 14 in the batch log, and of 59, 59 and 12
// in the error log. A full error line is thus 79 columns long, one more than the 78 to which its
// last line is padded.
TEST_F(Logs, LongTextIsSplitAt58InTheLogsAnd59InTheErrorLog) {
    run.conf._errlog = file("err.log");
    ovrix::qtr_err_open(run);
    run.logs.startBanner = false;
    run.logs.endBanner = false;
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    // Taken after opening, because opening itself writes blank lines and moves the counter.
    const std::size_t before = run.logs.lineCounter;
    std::string text;
    // The repeating alphabet makes a wrong split visible: the second piece must begin with G in
    // the batch log (58 modulo 26 is 6) and with H in the error log.
    for (int i = 0; i < 130; ++i) text.push_back(static_cast<char>('A' + i % 26));
    message(text + "   ", ovrix::kOutputBoth);
    EXPECT_EQ(run.logs.lineCounter, before + 3);
    ovrix::qtr_log_end(run);
    const std::vector<std::string> batch = linesOf(read("qtr_bat.log"));
    const std::size_t n = batch.size();
    EXPECT_EQ(batch[n - 3], ovrix::padTo(kPrefix + text.substr(0, 58), 78));
    EXPECT_EQ(batch[n - 2], ovrix::padTo(kPrefix + text.substr(58, 58), 78));
    EXPECT_EQ(batch[n - 1], ovrix::padTo(kPrefix + text.substr(116, 14), 78));
    const std::vector<std::string> errors = linesOf(read("err.log"));
    // The version block stands in front of the messages, so the three pieces are counted from the
    // end.
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors[errors.size() - 3], kPrefix + text.substr(0, 59));
    EXPECT_EQ(errors[errors.size() - 2], kPrefix + text.substr(59, 59));
    EXPECT_EQ(errors[errors.size() - 1], ovrix::padTo(kPrefix + text.substr(118, 12), 78));
}

// The last visible character sits at index 0 here. That position must not be taken for a text with
// nothing visible in it.
TEST_F(Logs, ATextWhoseOnlyVisibleCharacterIsItsFirstIsWritten) {
    run.logs.startBanner = run.logs.endBanner = false;
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    message("X", ovrix::kOutputConsoleAndLogs);
    ovrix::qtr_log_end(run);
    const std::vector<std::string> lines = linesOf(read("qtr_bat.log"));
    EXPECT_EQ(lines.back(), ovrix::padTo(kPrefix + "X", 78));
}

// The table name keeps its trailing blanks up to six characters and the scale number is
// right-aligned in three columns, so the fields after them stay in place. The number after Q comes
// from _E_Nummer.
TEST_F(Logs, StatusLineOfTheRecord) {
    ovrix::Elog r;
    r.letter = 'H';
    r.tableName = "WARE  ";
    r.scaleNumber = 1;
    r.maxrec = 10;
    r.arec = 5;
    r._E_Nummer = 25004;
    r.level = 5;
    EXPECT_EQ(ovrix::statusLineText(r), "H WARE   @  1 #M        10 #B        5 Q25004 L5");
}

// With printLevel 1 a long text is cut, not split: of 100 characters the first 58 appear and the
// other 42 are dropped. Were it split, the last batch line would hold 42 characters.
TEST_F(Logs, LineOutputCutsTheTextForConsoleAndLogs) {
    run.conf.printLevel = 1;
    run.logs.startBanner = run.logs.endBanner = false;
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    out.clear();
    const std::string text(100, 'T');
    message(text, ovrix::kOutputConsoleAndLogs);
    EXPECT_EQ(out.text(), ovrix::padTo(kPrefix + std::string(58, 'T'), 78) + "\n");
    ovrix::qtr_log_end(run);
    const std::vector<std::string> lines = linesOf(read("qtr_bat.log"));
    EXPECT_EQ(lines.back(), ovrix::padTo(kPrefix + std::string(58, 'T'), 78));
}

// With a pollFactor of 10, blocks 1 to 10 are shown one by one and later ones at multiples of 10.
// A record with an error level is shown whatever its block number.
TEST_F(Logs, QuietProgressBetweenPollFactorMultiples) {
    run.conf.printLevel = 1;
    run.conf.pollFactor = 10;
    std::vector<std::uint32_t> shown;
    for (std::uint32_t block = 1; block <= 30; ++block) {
        // Cleared for each block, so that any output found belongs to this block.
        out.clear();
        ovrix::Elog r;
        r.outputMode = ovrix::kOutputConsoleAndLogs;
        r.letter = 'H';
        r.arec = block;
        ovrix::elog_console(run, r);
        if (!out.text().empty()) shown.push_back(block);
    }
    std::vector<std::uint32_t> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30};
    EXPECT_EQ(shown, expected);
    out.clear();
    ovrix::Elog failing;
    failing.outputMode = ovrix::kOutputConsoleAndLogs;
    failing.letter = 'H';
    // Block 15 would be skipped as plain progress; its level of 3 makes it appear.
    failing.arec = 15;
    failing.level = 3;
    ovrix::elog_console(run, failing);
    EXPECT_FALSE(out.text().empty());
}

TEST_F(Logs, NoConsoleLinesWithoutLineOutput) {
    run.conf.printLevel = -1;
    message("quiet", ovrix::kOutputConsoleAndLogs);
    EXPECT_EQ(out.text(), "");
}

// The dump writes one "name: value" line per field to the logs, with the PTXT value replaced by
// asterisks. FUSR is not set here, and a field without a value leaves no line.
TEST_F(Logs, DeviceDumpHidesThePassword) {
    run.logs.startBanner = run.logs.endBanner = false;
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    ovrix::DevfRec d;
    d.PTXT = "s3cret";
    d.BASE = 50000;
    d.DEVI = "COM1";
    ovrix::devf_dump(run, d);
    ovrix::qtr_log_end(run);
    const std::string text = read("qtr_bat.log");
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_NE(text.find(kPrefix + "PTXT: ******"), std::string::npos);
    // The blank after the value makes the search fail if further digits followed.
    EXPECT_NE(text.find(kPrefix + "BASE: 50000 "), std::string::npos);
    EXPECT_NE(text.find(kPrefix + "DEVI: COM1 "), std::string::npos);
    EXPECT_EQ(text.find("FUSR"), std::string::npos);
}

TEST_F(Logs, ParameterEchoOfTheOptionsGiven) {
    run.cmdpar.devf = "dev.dat";
    run.cmdpar.cmd = "H";
    run.cmdpar.host = "127.0.0.1";
    run.cmdpar.ment = 2;
    run.logs.startBanner = run.logs.endBanner = false;
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    ovrix::qtr_log_end(run);
    const std::vector<std::string> lines = linesOf(read("qtr_cmd.log"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2], ovrix::padTo(kPrefix + "devf: dev.dat", 78));
    EXPECT_EQ(lines[3], ovrix::padTo(kPrefix + "cmd:  H", 78));
    EXPECT_EQ(lines[4], ovrix::padTo(kPrefix + "host: 127.0.0.1", 78));
    EXPECT_EQ(lines[5], ovrix::padTo(kPrefix + "ment: 2", 78));
}

// Each stat_line call replaces the whole content, and the line has no line end. The file is read
// while the log is still open, so the text must have reached the disk when the call returns.
TEST_F(Logs, StatusLogHoldsTheLatestLineOnly) {
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    run.tel._AktIdent = 'H';
    run.tel.tableName = "WARE  ";
    run.tel.scaleNumber = 1;
    run.tel.maxrec = 10;
    run.tel.arec = 5;
    run.tel._Q_Nummer = 0;
    ovrix::stat_line(run);
    run.tel.arec = 6;
    ovrix::stat_line(run);
    EXPECT_EQ(read("qtr_stat.log"), "H;WARE  ; 1;    10;     6;    0;0");
    // A longer line and then a shorter one: no rest of the longer stays.
    run.tel._Q_Nummer = 25134;
    run.tel._E_level = 3;
    ovrix::stat_line(run);
    EXPECT_EQ(read("qtr_stat.log"), "H;WARE  ; 1;    10;     6;25134;3");
    run.tel._Q_Nummer = 0;
    run.tel._E_level = 0;
    run.tel.arec = 7;
    ovrix::stat_line(run);
    EXPECT_EQ(read("qtr_stat.log"), "H;WARE  ; 1;    10;     7;    0;0");
    run.tel.maxrec = 1234567;
    ovrix::stat_line(run);
    EXPECT_EQ(read("qtr_stat.log"), "H;WARE  ; 1;1234567;     7;    0;0");
    run.tel.maxrec = 10;
    ovrix::stat_line(run);
    EXPECT_EQ(read("qtr_stat.log"), "H;WARE  ; 1;    10;     7;    0;0");
    ovrix::qtr_log_end(run);
    EXPECT_FALSE(std::filesystem::exists(file("qtr_stat.log")));
}

// Without QTR_LOG the folder comes from QTR_INIT, and the device number replaces the extension: 3
// gives ".3", while 0 keeps ".log". The log option, when given, replaces the whole batch path.
TEST_F(Logs, NamesWithoutQtrLogCarryTheDeviceNumber) {
    setEnv("QTR_LOG", std::nullopt);
    setEnv("QTR_INIT", dir.path());
    run.conf.deviceNumber = 3;
    ovrix::LogNames names = ovrix::logNames(run);
    EXPECT_EQ(names.batch, file("qtr_bat.3"));
    EXPECT_EQ(names.command, file("qtr_cmd.3"));
    EXPECT_EQ(names.status, file("qtr_stat.3"));
    run.conf.deviceNumber = 0;
    EXPECT_EQ(ovrix::logNames(run).batch, file("qtr_bat.log"));
    run.cmdpar.log = file("mine.log");
    EXPECT_EQ(ovrix::logNames(run).batch, file("mine.log"));
}

// Without an open log the call gives level 3 and kLogOpenError. A failing counter source gives
// level 4 and its own status is passed on.
TEST_F(Logs, HdlcStatisticsInTheOrderOfTheCounters) {
    run.conf._prot = 2;
    ovrix::Status status = 0;
    auto counters = [](ovrix::HdlcStatistics& s) {
        // Distinct values tie each printed name to its position: the fourth counter must print as
        // 4 and the eighth as 8.
        s = {1, 2, 3, 4, 5, 6, 7, 8};
        return ovrix::Status{0};
    };
    EXPECT_EQ(ovrix::hdlc_stat_log(run, status, counters), 3);
    EXPECT_EQ(status, ovrix::kLogOpenError);
    run.logs.startBanner = run.logs.endBanner = false;
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    EXPECT_EQ(ovrix::hdlc_stat_log(run, status, [](ovrix::HdlcStatistics&) { return ovrix::Status{25080}; }), 4);
    EXPECT_EQ(status, 25080);
    EXPECT_EQ(ovrix::hdlc_stat_log(run, status, counters), 0);
    ovrix::qtr_log_end(run);
    const std::string text = read("qtr_cmd.log");
    const std::size_t title = text.find(kPrefix + "Ovrix    : HDLC/A transmission statistics");
    ASSERT_NE(title, std::string::npos);
    EXPECT_LT(text.find("iFramesSent   = 1"), text.find("uiFramesRecvd = 4"));
    EXPECT_LT(text.find("uiFramesRecvd = 4"), text.find("overflows     = 8"));
    // The logs are closed again, yet the level is 0: with this _prot there are no HDLC statistics
    // to write, so the missing log does not matter.
    run.conf._prot = 1;
    EXPECT_EQ(ovrix::hdlc_stat_log(run, status, counters), 0);
}

// The folder is not created on demand. The failure is returned as a status and also leaves level 4
// in the run's error record.
TEST_F(Logs, UnwritableFolderGivesTheLogStatus) {
    setEnv("QTR_LOG", file("missing"));
    EXPECT_EQ(ovrix::qtr_log_open(run), ovrix::kLogOpenError);
    EXPECT_EQ(run.elog.level, 4);
}

}  // namespace
