/*
 * Checks the text rules of the driver and its simple exports against literal inputs, with no
 * exchange folders or fake service involved. File names run as a parametrised suite, one test per
 * row, while lines and commands are looped over inside single tests and name the failing input in
 * their message. The data path is state shared by the whole process, so a test that depends on it
 * must set it first.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "dmsdriver/dms_exchange.h"
#include "dmsdriver/kqveladms.h"

namespace {

using dmsdriver::exchangeNames;

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct NameCase {
    const char* label;
    const char* path;
    const char* queued;
    const char* writing;
    const char* rejected;
    const char* response;
};
// gtest finds this by argument lookup and prints the label for a failing row instead of the
// struct's raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ExchangeNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExchangeNamesTest, DerivesFromTheBareName) {
    const auto& c = GetParam();
    auto n = exchangeNames(c.path);
    // This must be fatal, since the lines below dereference the result.
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->queued, c.queued);
    EXPECT_EQ(n->writing, c.writing);
    EXPECT_EQ(n->rejected, c.rejected);
    EXPECT_EQ(n->response, c.response);
}

// In every row the response name is "Rsp" plus the queued name without its first three characters,
// whatever those are: "Order.ssq" gives "Rsper.ssq", and "ab.ssq" loses its dot and gives
// "Rspssq". Only the last extension is replaced, so "a.b.txt" becomes "a.b.ssq".
INSTANTIATE_TEST_SUITE_P(
    Names, ExchangeNamesTest,
    ::testing::Values(
        NameCase{"plain", "Cmd0815.txt", "Cmd0815.ssq", "Cmd0815.s$$", "Cmd0815.e$$", "Rsp0815.ssq"},
        NameCase{"folder", "/tmp/work/Cmd0815.txt", "Cmd0815.ssq", "Cmd0815.s$$", "Cmd0815.e$$", "Rsp0815.ssq"},
        NameCase{"windows_folder", "C:\\work\\Cmd7.kqf", "Cmd7.ssq", "Cmd7.s$$", "Cmd7.e$$", "Rsp7.ssq"},
        NameCase{"no_extension", "Order", "Order.ssq", "Order.s$$", "Order.e$$", "Rsper.ssq"},
        NameCase{"two_dots", "a.b.txt", "a.b.ssq", "a.b.s$$", "a.b.e$$", "Rsp.ssq"},
        NameCase{"climbing_path", "../../etc/Cmd1.txt", "Cmd1.ssq", "Cmd1.s$$", "Cmd1.e$$", "Rsp1.ssq"},
        NameCase{"climbing_backslashes", "x\\..\\..\\Cmd2.txt", "Cmd2.ssq", "Cmd2.s$$", "Cmd2.e$$", "Rsp2.ssq"},
        NameCase{"short", "ab", "ab.ssq", "ab.s$$", "ab.e$$", "Rspssq"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ExchangeNames, RefusesNamesThatAreNoFile) {
    // Each path ends in an empty part, "." or "..", with either kind of separator.
    for (const char* path : {"", ".", "..", "dir/", "dir/..", "C:\\x\\..", "/"}) {
        EXPECT_FALSE(exchangeNames(path).has_value()) << path;
    }
}

struct LineCase {
    const char* line;
    int code;
    bool flagBad;
};

TEST(DmsLine, CodeAndFlag) {
    const LineCase cases[] = {
        {"10020700000001", 207, false},  // control word 0000
        {"10020700100001", 207, false},  // third control digit 1
        {"10020600200001", 206, true},   // third control digit 2
        {"100512000000", 512, false},
        {"100399001", 399, false},
        {"10020700", 207, true},  // no character 9
        {"1002", 2, true},        // as many ID digits as there are
        {"1", -1, true},
        {"", -1, true},
        {"1ab20700000", -1, false},
        {"1 020700000", -1, false},
    };
    // The two results are independent: "1ab20700000" has no valid code but a good flag, while
    // "10020700" has code 207 but is too short to hold a flag.
    for (const auto& c : cases) {
        EXPECT_EQ(dmsdriver::lineCode(c.line), c.code) << c.line;
        EXPECT_EQ(dmsdriver::lineFlagBad(c.line), c.flagBad) << c.line;
    }
}

TEST(DmsLine, SortsInFileOrderAndDropsTicketJournal) {
    // Every coded line has 17 characters, so length rejects none of them. Codes 100 and 400 fall
    // outside the accepted range, the 206 line fails on its flag, and the empty line is kept as a
    // rejected entry.
    auto s = dmsdriver::sortLines({"1002070000000100A", "1002060020000100B", "1005120000000100C", "",
                                   "1002070010000100D", "1001000000000100E", "1004000000000100F", "no id"});
    EXPECT_EQ(s.import, (std::vector<std::string>{"1002070000000100A", "1002070010000100D"}));
    EXPECT_EQ(s.rejected,
              (std::vector<std::string>{"1002060020000100B", "", "1001000000000100E", "1004000000000100F", "no id"}));
}

// The service reads a line's whole header (type, ID, control word,
// department, device: 16 characters); a line that ends inside it is
// reported, not sent.
TEST(DmsLine, LineShorterThanItsHeaderIsRejected) {
    // The lengths are 9, 15, 16 and 9, so 16 is the shortest line accepted. The short 512 line is
    // in neither list, because ticket journal lines are dropped whatever their length.
    auto s = dmsdriver::sortLines({"100207000", "100207000000010", "1002070000000100", "100512000"});
    EXPECT_EQ(s.import, (std::vector<std::string>{"1002070000000100"}));
    EXPECT_EQ(s.rejected, (std::vector<std::string>{"100207000", "100207000000010"}));
}

TEST(DmsDataPath, KeepsTheFolderPart) {
    // The separator stays at the end of the folder part. A bare file name or null clears the path
    // that was set before.
    dmsdriver::setDataPath(u"/var/lib/Garrow/kQVela.ini");
    EXPECT_EQ(dmsdriver::dataPath(), u"/var/lib/Garrow/");
    dmsdriver::setDataPath(u"C:\\Data\\kQVela.ini");
    EXPECT_EQ(dmsdriver::dataPath(), u"C:\\Data\\");
    dmsdriver::setDataPath(u"kQVela.ini");
    EXPECT_EQ(dmsdriver::dataPath(), u"");
    dmsdriver::setDataPath(nullptr);
    EXPECT_EQ(dmsdriver::dataPath(), u"");
}

TEST(DmsExports, CommandAnswers) {
    EXPECT_STREQ(DmsVelaCmd("-VERSION"), "- libkQVelaDms.so  V111R000 2015.08.05 Win32 Bit");
    // Only the exact text "-VERSION" gets the version; a trailing blank, lower case or an extra
    // letter falls through to "OK".
    for (const char* other : {"-VERSION ", "-version", "", "-NETMAP", "-OPENTCP=FDEFAULT", "-VERSIONX"}) {
        EXPECT_STREQ(DmsVelaCmd(other), "OK") << other;
    }
    EXPECT_STREQ(DmsVelaCmd(nullptr), "OK");
}

TEST(DmsExports, SendOnlyAndCallbackDoNothing) {
    EXPECT_EQ(DmsVLETHNET("-iCmd.txt -oRsp.txt"), 14);
    EXPECT_EQ(DmsVLETHNET(""), 14);
    EXPECT_EQ(DmsVLETHNET(nullptr), 14);
    // These calls have no result to compare; they only have to return, with null as well.
    DmsSetV32EventFunc(nullptr);
    DmsSetDataPath(u"/x/y.ini");
    DmsSetDataPath(nullptr);
}

}  // namespace
