// The ticket journal against kqsim: lines fetched over several passes into
// a capture file of their own, then CSV, SQL (loaded into sqlite3) and
// record-512 lines.
#include "engine/journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "engine/connections.h"
#include "engine/engine_config.h"
#include "engine/runner.h"
#include "engine/turnover_report.h"
#include "engine_test_support.h"
#include "link_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "records/html_sql.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;
using records::Telegram;

struct LineSpec {
    std::uint16_t bon;
    std::uint8_t day, month, year, hour, minute;
    std::uint16_t pos;
    std::uint8_t type;
};

// Lays the head out with two-byte numbers low byte first: receipt 10000 (0x2710) becomes 0x10,
// 0x27. The empty braces zero the whole line, so every byte that neither this function nor its
// callers set, who add their data from byte 15 on, stays 0.
kqsim::JournalLine journalLine(const LineSpec& s) {
    kqsim::JournalLine l{};
    l[0] = static_cast<std::uint8_t>(s.bon);
    l[1] = static_cast<std::uint8_t>(s.bon >> 8);
    l[2] = s.day;
    l[3] = s.month;
    l[4] = s.year;
    l[5] = s.hour;
    l[6] = s.minute;
    l[7] = static_cast<std::uint8_t>(s.pos);
    l[8] = static_cast<std::uint8_t>(s.pos >> 8);
    l[9] = s.type;
    l[10] = 1;  // AbtNr
    l[12] = 1;  // Geraet
    l[13] = 2;  // BedNr
    return l;
}

// Stores v in four bytes from index at, low byte first: 1500 (0x5DC) gives DC 05 00 00. The caller
// must leave room for all four.
void put32(kqsim::JournalLine& l, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) l[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An article line: Bu, Sonst, SA-Preis1; PLU 4711, 1500 g, 2.99.
kqsim::JournalLine articleLine(std::uint16_t bon, std::uint16_t pos) {
    kqsim::JournalLine l = journalLine({bon, 5, 3, 26, 9, 7, pos, 0});
    l[15] = 1;
    l[16] = 8;
    put32(l, 17, 4711);
    put32(l, 21, 1500);
    put32(l, 25, 299);
    put32(l, 29, 3);
    l[33] = 1;
    return l;
}

// A receipt total: Summenbon NVK, 2 items, 5.98.
kqsim::JournalLine totalLine(std::uint16_t bon, std::uint16_t pos) {
    kqsim::JournalLine l = journalLine({bon, 5, 3, 26, 9, 8, pos, 3});
    l[15] = 0;
    put32(l, 16, 2);
    put32(l, 24, 598);
    return l;
}

// Returns the text before each line feed. A last piece without one is dropped, while an empty line
// counts as an entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    return out;
}

// Gives each test a temporary folder for capture, log and trace files. The simulated network is a
// local of the test body, so it is already gone when TearDown closes the connections.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng().config.data_folder = m_dir.path();
        eng().config.journal_log_file = m_dir.file("kQTaf.Log");
    }
    void open(const kqsim::Network& net) {
        ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(net)), 0);
        // Set once more after OpenTcp, so that the reads use the test's folder whatever the
        // opening does to the configuration.
        eng().config.data_folder = m_dir.path();
        eng().config.journal_log_file = m_dir.file("kQTaf.Log");
    }
    void TearDown() override {
        // One test lowers the limit to 20; put back here, it cannot cut short the reads of a later
        // test.
        eng().journal.passLimit = engine::kJournalPassLimit;
        engine_testing::closeConnectionsAtOnce();
    }
    std::string log() const { return platform::readFile(m_dir.file("VelaX.Log"), true).value_or(""); }
    // Scale 1 holds receipt 12 with two articles and a total, scale 2 an empty journal. The result
    // is null when no network could be started, so the tests check it before they call open.
    std::unique_ptr<kqsim::Network> twoScales(int linesPerAnswer) {
        auto net = linktest::startNetwork({.scales = 2});
        if (!net) return net;
        net->setJournal(1, {articleLine(12, 1), articleLine(12, 2), totalLine(12, 3)}, linesPerAnswer);
        net->setJournal(2, {}, linesPerAnswer);
        return net;
    }
    vela_testing::TempDir m_dir;
};

// What articleLine(12, 1) must become: the date turns to year first, and 1;8;4711;1500;299;3;1 are
// the values it puts at bytes 15 to 33.
constexpr const char* kArticleRow =
    "800;0012;26.03.05;09:07;001;Bu Sonst  SA-Preis1;0;1;1;2;0; ;1;8;4711;1500;299;3;1;0;0;0;0;0; ;0;0;0;0;0;0;0;"
    "0;0;0;0;0;0;0; ; ;0; ;0;0;0;0;37";

TEST_F(JournalTest, TwoScalesWithThreeAndNoLinesGiveTheHeaderAndThreeRows) {
    auto net = twoScales(14);
    ASSERT_TRUE(net);
    open(*net);
    std::string csv;
    ASSERT_EQ(engine::TafRead(eng(), 0, 1, csv), 0);
    const auto l = lines(csv);
    ASSERT_EQ(l.size(), 4u) << csv;
    EXPECT_EQ(l[0].substr(0, 20), "KenID;BonNr;Datum;Ze");
    EXPECT_EQ(l[1], kArticleRow);
    EXPECT_EQ(l[2].substr(0, 10), "800;0012;2");
    EXPECT_EQ(l[3].substr(0, 44), "801;0012;26.03.05;09:08;003;To Summenbon NVK");
    EXPECT_TRUE(platform::listFolder(m_dir.path(), "kqtaf*").empty());  // capture removed
    EXPECT_FALSE(eng().protocol.keepDepartment);                        // later requests get their targets' departments
}

TEST_F(JournalTest, LinesArriveOverSeveralPassesAndTheReceiptTotalListKeepsType3) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    net->setJournal(1, {articleLine(12, 1), articleLine(12, 2), totalLine(12, 3)}, 2);
    net->setJournal(2, {articleLine(20, 1), totalLine(20, 2), articleLine(21, 1), totalLine(21, 2)}, 1);
    open(*net);
    const int before = net->counters(2).requests;
    std::string csv;
    ASSERT_EQ(engine::TafRead(eng(), 0, 2, csv), 0);  // mode 2 gives CSV too
    EXPECT_EQ(lines(csv).size(), 8u) << csv;
    EXPECT_EQ(net->counters(2).requests - before, 5);  // four passes with a line, one without
    std::string totals;
    Telegram request911;
    request911.Ken = 911;
    ASSERT_EQ(engine::kQVelaXCmd(eng(), 911, engine::kOutCsv, request911, totals), 0);
    const auto t = lines(totals);
    // Record 911 keeps the totals alone: one of scale 1 and two of scale 2, which with the header
    // make 4 lines.
    ASSERT_EQ(t.size(), 4u) << totals;
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i].substr(0, 4), "801;");
}

TEST_F(JournalTest, SqlStatementsLoadIntoSqlite) {
    auto net = twoScales(2);
    ASSERT_TRUE(net);
    open(*net);
    for (int mode : {0, 1}) {
        eng().config.sql_mode = mode;
        std::string sql;
        ASSERT_EQ(engine::TafRead(eng(), 0, 4, sql), 0);
        const char q = mode == 0 ? '"' : '\'';
        const std::string date = std::string(1, q) + "2026.03.05" + q + ", " + q + " 09:07" + q;
        EXPECT_NE(sql.find("VALUES(800, 0012, " + date + ", 001, " + q + "Bu Sonst  SA-Preis1" + q), std::string::npos)
            << sql;
        const std::string script = records::SqlCreateTable(3) + ";\n" + sql +
                                   "SELECT count(*), sum(Betrag) FROM TafData;\nSELECT Buchungstext, Zeit FROM "
                                   "TafData WHERE KenID=801;\n";
        platform::writeFile(m_dir.file("in.sql"), script);
        // Each mode loads into a database file of its own, t0.db or t1.db; in a shared one the
        // table would already exist in the second round. Errors go to out.txt, which a failing
        // check prints.
        const std::string cmd = "sqlite3 '" + m_dir.file("t" + std::to_string(mode) + ".db") + "' < '" +
                                m_dir.file("in.sql") + "' > '" + m_dir.file("out.txt") + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << platform::readFile(m_dir.file("out.txt")).value_or("");
        // Two articles at 299 and the total of 598 sum to 1196 over 3 rows; sqlite3 parts the
        // columns with a bar.
        EXPECT_EQ(platform::readFile(m_dir.file("out.txt")).value_or(""), "3|1196\nTo Summenbon NVK| 09:08\n");
    }
}

TEST_F(JournalTest, Record512FiltersByDayAndReceiptAndEndsWithTheEndLine) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    // Six lines at three an answer need at least two passes. Receipt 10000 is expected in none of
    // the cases below, not even with the bounds 0 and 0, which ask for every receipt.
    net->setJournal(1,
                    {articleLine(11, 1), totalLine(11, 2), articleLine(12, 1), totalLine(12, 2), articleLine(10000, 1),
                     articleLine(13, 1)},
                    3);
    open(*net);
    // The receipt numbers of the lines, as the record-512 line carries them
    // behind its head and the line type.
    struct Case {
        const char* name;
        std::uint16_t first, last;
        std::vector<std::string> receipts;
    } cases[] = {{"one receipt", 12, 12, {"0012", "0012"}},
                 {"a range", 12, 15, {"0012", "0012", "0013"}},
                 {"every receipt", 0, 0, {"0011", "0011", "0012", "0012", "0013"}}};
    for (const Case& c : cases) {
        Telegram req;
        req.Ken = 512;
        // Day, month and year of the wanted day come first. Data[3] and Data[5] take the low byte
        // of the bounds, which holds the whole number here as no bound exceeds 15.
        req.Data[0] = 5;
        req.Data[1] = 3;
        req.Data[2] = 26;
        req.Data[3] = static_cast<std::uint8_t>(c.first);
        req.Data[5] = static_cast<std::uint8_t>(c.last);
        std::string text;
        EXPECT_EQ(engine::kQVelaXCmd(eng(), 512, engine::kOutCsv, req, text), 0);
        const auto l = lines(text);
        ASSERT_EQ(l.size(), c.receipts.size() + 1) << c.name << "\n" << text;
        EXPECT_EQ(l.back(), "1005120006000000255") << c.name;
        for (std::size_t i = 0; i + 1 < l.size(); ++i) {
            EXPECT_EQ(l[i].substr(0, 10), "3005120006") << c.name << " " << l[i];
            EXPECT_EQ(l[i].substr(19, 4), c.receipts[i]) << c.name << " " << l[i];
        }
    }
    EXPECT_TRUE(platform::listFolder(m_dir.path(), "kqtaf*").empty());
}

TEST_F(JournalTest, AtLogLevelThreeTheJournalLogTracesTheLastRead) {
    auto net = twoScales(2);
    ASSERT_TRUE(net);
    open(*net);
    eng().config.log_level = 3;
    std::string csv;
    ASSERT_EQ(engine::TafRead(eng(), 0, 1, csv), 0);
    ASSERT_EQ(engine::TafRead(eng(), 0, 1, csv), 0);
    const std::string log = platform::readFile(m_dir.file("kQTaf.Log"), true).value_or("");
    EXPECT_NE(log.find("  Read B 0012 05.03.26 09:07  G 01  S 01  R 00 P 02 C 00\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Write B 0012 05.03.26 09:07  G 01  P 03\n"), std::string::npos) << log;
    // The total is traced once per read, so a log that kept both reads would hold this text twice,
    // and find and rfind would differ.
    EXPECT_EQ(log.find("Read B 0012 05.03.26 09:08"), log.rfind("Read B 0012 05.03.26 09:08"));  // one read only
    EXPECT_EQ(eng().openFileCount, 0);
}

// Scale 1 answers its journal requests by turns with lines 1 to 3 and 4 to
// 6 of receipt 30, whatever they ask for: after the second set it asks for
// line 7 and gets line 1 again. Scale 2's journal is sound, one line an
// answer. Every road into the journal reads each line once and ends.
TEST_F(JournalTest, AScaleAlternatingBetweenTwoLineSetsIsCutOffAndTheReadEnds) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    std::vector<kqsim::JournalLine> receipt30;
    for (std::uint16_t pos = 1; pos <= 5; ++pos) receipt30.push_back(articleLine(30, pos));
    receipt30.push_back(totalLine(30, 6));
    net->setJournal(1, receipt30, 3);
    // At one line an answer scale 2 needs three passes for its lines and one more to show it is
    // done, so the read goes on after scale 1 is cut off.
    net->setJournal(2, {articleLine(12, 1), articleLine(12, 2), totalLine(12, 3)}, 1);
    open(*net);
    // Builds a reader for a range of receipts. The bounds are captured by value, since the
    // returned function runs after record512 itself has ended.
    auto record512 = [](std::uint16_t first, std::uint16_t last) {
        return [first, last](std::string& text) {
            Telegram req;
            req.Ken = 512;
            req.Data[0] = 5;
            req.Data[1] = 3;
            req.Data[2] = 26;
            req.Data[3] = static_cast<std::uint8_t>(first);
            req.Data[5] = static_cast<std::uint8_t>(last);
            engine::kQVelaXCmd(eng(), 512, engine::kOutCsv, req, text);
        };
    };
    const struct Case {
        const char* name;
        std::function<void(std::string&)> read;
        std::size_t receipt30Lines, receipt12Lines;
    } cases[] = {
        {"list 914", [](std::string& text) { engine::TafRead(eng(), 0, 1, text); }, 6, 3},
        {"record 512 of every receipt", record512(0, 0), 6, 3},
        {"record 512 of receipt 30 alone", record512(30, 30), 6, 0},
    };
    for (const Case& c : cases) {
        net->setFaults(1, {.journal = kqsim::JournalFault::Alternating});
        // A fresh log for each road, so that the cut message found below was written by this read
        // and not by an earlier one.
        platform::removeFile(m_dir.file("VelaX.Log"));
        const int before = net->counters(1).requests;
        std::string text;
        c.read(text);
        std::size_t of30 = 0, of12 = 0;
        std::set<std::string> positions;
        for (const std::string& line : lines(text)) {
            // CSV rows: "800;0030;26.03.05;09:07;001;..."; record-512 lines
            // carry the receipt at 19 and no line number.
            const bool csv = line.starts_with("80");
            // The CSV header and the closing line of record 512 pass here too and count for
            // neither receipt. The closing line has exactly 19 characters, so substr(19, 4) yields
            // empty text; with one character less it would throw.
            const std::string receipt = csv ? line.substr(4, 4) : line.substr(19, 4);
            if (csv) {
                EXPECT_TRUE(positions.insert(line.substr(4, 4) + line.substr(24, 3)).second) << c.name << " " << line;
            }
            of30 += receipt == "0030";
            of12 += receipt == "0012";
        }
        EXPECT_EQ(of30, c.receipt30Lines) << c.name << "\n" << text;
        EXPECT_EQ(of12, c.receipt12Lines) << c.name << "\n" << text;
        // Two sets, the first again (the cut), then one more pass at most
        // while scale 2 sends.
        EXPECT_LE(net->counters(1).requests - before, 5) << c.name;
        EXPECT_NE(log().find("journal of device 1 (node 1) cut off: it sent a line of this read again"),
                  std::string::npos)
            << c.name << "\n"
            << log();
        EXPECT_EQ(log().find("device 2"), std::string::npos) << c.name;
        EXPECT_TRUE(platform::listFolder(m_dir.path(), "kqtaf*").empty()) << c.name;
        EXPECT_FALSE(eng().protocol.keepDepartment) << c.name;
    }
}

// A scale that answers every request with the very line it asks for never
// runs out of lines: the pass limit ends the read, with what was read.
TEST_F(JournalTest, AScaleWhoseJournalNeverEndsIsCutOffAtThePassLimit) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    net->setJournal(1, {articleLine(40, 1)});
    net->setFaults(1, {.journal = kqsim::JournalFault::Endless});
    net->setJournal(2, {articleLine(12, 1), articleLine(12, 2), totalLine(12, 3)}, 1);
    open(*net);
    eng().journal.passLimit = 20;
    const int before = net->counters(1).requests;
    std::string csv;
    ASSERT_EQ(engine::TafRead(eng(), 0, 1, csv), 0);
    const auto l = lines(csv);
    // The header, one line of scale 1 for each of the 20 passes and the three lines of scale 2: 24
    // in all.
    EXPECT_EQ(l.size(), 1u + 20u + 3u) << csv;
    EXPECT_EQ(net->counters(1).requests - before, 20);
    EXPECT_NE(log().find("journal of device 1 (node 1) cut off: still sending after 20 passes"), std::string::npos)
        << log();
    EXPECT_EQ(log().find("device 2"), std::string::npos) << log();
    EXPECT_TRUE(platform::listFolder(m_dir.path(), "kqtaf*").empty());
    EXPECT_EQ(eng().openFileCount, 0);
}

// Two files made in one folder with one prefix, both open at once, must get different names.
TEST(CaptureFileTest, IsANewFileOnlyItsOwnerCanRead) {
    vela_testing::TempDir dir;
    std::string first, second;
    platform::File a = platform::File::createUnique(dir.path(), "kqtaf", first);
    platform::File b = platform::File::createUnique(dir.path(), "kqtaf", second);
    ASSERT_TRUE(a.isOpen());
    ASSERT_TRUE(b.isOpen());
    EXPECT_NE(first, second);
    namespace fs = std::filesystem;
    // The mask keeps the nine permission bits of owner, group and others, so the comparison also
    // demands that group and others have none.
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The variable still holds the name of the first file here, so the check for empty text shows
    // that a failed creation clears it.
    platform::File none = platform::File::createUnique(dir.file("missing"), "kqtaf", first);
    EXPECT_FALSE(none.isOpen());
    EXPECT_TRUE(first.empty());
}

}  // namespace
