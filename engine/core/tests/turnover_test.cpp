// Turnover reads and reports against kqsim: sums over scales in each
// field's own width, the merge by key, the records built from 401 and 406,
// and the report rows.
#include "engine/turnover.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/connections.h"
#include "engine/engine_config.h"
#include "engine/net_map.h"
#include "engine/runner.h"
#include "engine/turnover_report.h"
#include "engine_test_support.h"
#include "link_test_support.h"

namespace {

using engine_testing::eng;
using records::Telegram;

// Writes the low width bytes of v at offset at, lowest byte first, and lengthens d with zeros if
// it is too short. With v = 0x7FF1 and width 2, F1 goes to at and 7F to at + 1; higher bytes of v
// are dropped.
std::vector<std::uint8_t>& put(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v, int width = 4) {
    if (d.size() < at + static_cast<std::size_t>(width)) d.resize(at + static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return d;
}

// The inverse of put: starts at the highest byte and shifts down to the lowest. The result is
// unsigned, so a negative 16-bit field needs a cast to int16_t before it is compared.
std::uint32_t get(const Telegram& t, std::size_t at, int width = 4) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | t.Data[at + static_cast<std::size_t>(i)];
    return v;
}

// Record 401 of scale s: nine values, each distinct per field and scale,
// the first close enough to the top of 32 bits that three scales wrap it.
kqsim::Record departmentTotals(int s, std::uint16_t abt) {
    std::vector<std::uint8_t> d(36);
    put(d, 0, 0x7FFFFFF0u + static_cast<std::uint32_t>(s));
    // Scale 2, department 1, field 3 gives 300 + 14 + 1 = 315. A sum over scales or departments
    // therefore shows which records went into it.
    for (std::size_t f = 1; f < 9; ++f) put(d, 4 * f, static_cast<std::uint32_t>(f * 100 + s * 7 + abt));
    return {401, abt, d};
}

// Record 404 of one vendor: Betrag 1000 * vendor + s, AnzStorno near the
// top of 16 bits.
kqsim::Record vendorTotals(int s, std::uint8_t vendor) {
    std::vector<std::uint8_t> d(63);
    d[0] = vendor;
    put(d, 1, 1000u * vendor + static_cast<std::uint32_t>(s));
    // One such value, 0x7FF1 for scale 1, still fits a signed 16-bit field, but the sum of two
    // does not.
    put(d, 25, 0x7FF0u + static_cast<std::uint32_t>(s), 2);
    put(d, 55, 9u * vendor);
    return {404, 1, d};
}

class TurnoverTest : public ::testing::Test {
protected:
    void open(const kqsim::Network& net) { ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(net)), 0); }
    void TearDown() override { engine_testing::closeConnectionsAtOnce(); }
    static Telegram request(std::uint16_t ken, std::uint16_t steu, std::uint16_t abt, std::uint16_t len) {
        Telegram t;
        t.Ken = ken;
        t.Steu = steu;
        t.Abt = abt;
        t.Len = len;
        return t;
    }
};

TEST_F(TurnoverTest, DepartmentTotalsAreSummedOverThreeScalesAndWrapInTheirWidth) {
    auto net = linktest::startNetwork({.scales = 3});
    ASSERT_TRUE(net);
    for (int s = 1; s <= 3; ++s) net->putRecord(s, departmentTotals(s, 1));
    open(*net);
    Telegram req = request(401, 2, 1, 0);
    req.Flag = 0x33;
    Telegram answer;
    // Old bytes in the caller's record; the zero expected at offset 36 shows that they do not
    // survive the read.
    answer.Data.fill(0xEE);
    ASSERT_EQ(engine::TurnoverRead(eng(), req, answer), 0);
    EXPECT_EQ(get(answer, 0), 3u * 0x7FFFFFF0u + 6u);  // wrapped in 32 bits
    EXPECT_EQ(get(answer, 0), 0x7FFFFFD6u);
    // The 42 is 7 * (1 + 2 + 3), the scale share of the three records. Field 1 gives 3 * 101 + 42
    // = 345.
    for (std::size_t f = 1; f < 9; ++f) EXPECT_EQ(get(answer, 4 * f), 3 * (f * 100 + 1) + 42) << f;
    // The header is the request's; behind the record, the kept answer.
    EXPECT_EQ(answer.Flag, 0x33);
    // Len stays the 0 of the request, although 36 bytes of sums are in Data; a caller cannot take
    // the record's length from it.
    EXPECT_EQ(answer.Len, 0);
    EXPECT_EQ(answer.Steu, 2);
    EXPECT_EQ(answer.Data[36], 0);
}

TEST_F(TurnoverTest, FirstReadKeepsTheSmallestVendorAndAddsOnlyItsEqualKeys) {
    auto net = linktest::startNetwork({.scales = 3});
    ASSERT_TRUE(net);
    // Scale 1 holds only the larger vendor 2. Its record must give way to vendor 1 of the later
    // scales, and none of its values may stay in the sums.
    net->putRecord(1, vendorTotals(1, 2));
    net->putRecord(2, vendorTotals(2, 1));
    net->putRecord(3, vendorTotals(3, 1));
    open(*net);
    Telegram req = request(404, 3, 1, 1);
    Telegram answer;
    ASSERT_EQ(engine::TurnoverRead(eng(), req, answer), 1);
    EXPECT_EQ(answer.Data[0], 1);
    // 1002 from scale 2 and 1003 from scale 3 make 2005; the 2001 of scale 1 is left out.
    EXPECT_EQ(get(answer, 1), 2u * 1000 + 5);
    EXPECT_EQ(get(answer, 25, 2), (0x7FF2u + 0x7FF3u) & 0xFFFF);  // 16-bit sum wraps
    // 0x7FF2 + 0x7FF3 is 0xFFE5, or 65509; read as signed 16 bits that is 65509 - 65536 = -27.
    EXPECT_EQ(static_cast<std::int16_t>(get(answer, 25, 2)), -27);
    EXPECT_EQ(get(answer, 55), 18u);
}

TEST_F(TurnoverTest, HourReadMatchesTheWeekdayAndIgnoresOtherHours) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    for (int s = 1; s <= 2; ++s) {
        std::vector<std::uint8_t> d(18);
        d[0] = 0;
        d[1] = 3;
        put(d, 2, 500u + static_cast<std::uint32_t>(s));
        net->putRecord(s, {405, 1, d});
        // A second record on the same scale that differs only in key byte 1. If the match ignored
        // that byte, 9999 would show up in the sum.
        d[1] = 4;
        put(d, 2, 9999);
        net->putRecord(s, {405, 1, d});
    }
    open(*net);
    Telegram req = request(405, 2, 1, 2);
    // The two key bytes are the request's data: 0 in byte 0 and the weekday in byte 1, which is
    // why Len is 2.
    req.Data[1] = 3;
    Telegram answer;
    ASSERT_EQ(engine::TurnoverRead(eng(), req, answer), 0);
    EXPECT_EQ(answer.Data[1], 3);
    // 501 from scale 1 plus 502 from scale 2.
    EXPECT_EQ(get(answer, 2), 1003u);
}

TEST_F(TurnoverTest, StoreTotalReadsEveryDepartment) {
    auto net = linktest::startNetwork({.scales = 2, .departments = {1, 2, 3}});
    ASSERT_TRUE(net);
    for (int s = 1; s <= 2; ++s) {
        for (std::uint16_t abt : {1, 2, 3}) net->putRecord(s, departmentTotals(s, abt));
    }
    open(*net);
    // Counted from after the open, so that requests sent while connecting do not enter the
    // difference.
    const int before = net->counters(1).requests;
    Telegram req = request(400, 2, 0, 0);
    Telegram answer;
    ASSERT_EQ(engine::TurnoverRead(eng(), req, answer), 0);
    // One request to the scale for each of its three departments.
    EXPECT_EQ(net->counters(1).requests - before, 3);
    // Per department and scale: 0x7FFFFFF0 + s; then f*100 + 7s + abt.
    EXPECT_EQ(get(answer, 0), 3u * (2u * 0x7FFFFFF0u + 3u));
    // Six records add up: 600 from the field number, 3 * 7 * (1 + 2) = 63 from the scales and 2 *
    // (1 + 2 + 3) = 12 from the departments, 675 in all.
    EXPECT_EQ(get(answer, 4), 2u * 3 * 100 + 3 * 21 + 2 * 6);
    EXPECT_EQ(get(answer, 16), 2u * 3 * 400 + 3 * 21 + 2 * 6);  // Kunden, the value at 16
}

TEST_F(TurnoverTest, UnknownTurnoverIdsAndAStoreWithoutDepartmentsAnswerNoAnswer) {
    // With an empty department list, id 400 has nothing to add up and ends with the same result 4
    // as the ids that are not known.
    auto net = linktest::startNetwork({.scales = 1, .departments = {}});
    ASSERT_TRUE(net);
    open(*net);
    for (std::uint16_t ken : {400, 419, 450, 499}) {
        Telegram req = request(ken, 2, 0, 0);
        Telegram answer;
        // A mark in the caller's record, which a read with result 4 must leave as it is.
        answer.Data[0] = 0x5A;
        EXPECT_EQ(engine::TurnoverRead(eng(), req, answer), 4) << ken;
        EXPECT_EQ(answer.Data[0], 0x5A) << ken;
    }
}

TEST_F(TurnoverTest, MainDepartmentSumsTheDepartmentsThatCarryIt) {
    auto net = linktest::startNetwork({.scales = 1, .departments = {1, 2, 3}});
    ASSERT_TRUE(net);
    for (std::uint16_t abt : {1, 2, 3}) {
        std::vector<std::uint8_t> dep(25);
        put(dep, 0, abt, 2);
        // The main department is the 16-bit value at offset 22 of record 206; the walk compares it
        // with the key in the request.
        put(dep, 22, abt == 2 ? 7 : 9, 2);  // departments 1 and 3 belong to main department 9
        net->putRecord(1, {206, 1, dep});
        net->putRecord(1, departmentTotals(1, abt));
    }
    open(*net);
    Telegram req = request(402, 2, 0, 2);
    req.Data[0] = 9;
    Telegram answer;
    EXPECT_EQ(engine::TurnoverRead(eng(), req, answer), 1);  // the walk ends with a failed read
    EXPECT_EQ(get(answer, 0, 2), 9u);
    // The two-byte key comes first in the answer, so the sums begin at offset 2, where record 401
    // has them at 0. Departments 1 and 3 each add 0x7FFFFFF1.
    EXPECT_EQ(get(answer, 2), 2u * 0x7FFFFFF1u);
    // 108 + 110 = 218. Department 2 would add another 109.
    EXPECT_EQ(get(answer, 6), (100u + 7 + 1) + (100u + 7 + 3));
}

TEST_F(TurnoverTest, ASilentScaleEndsTheReadWithTimeOutAndKeepsTheOtherSums) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    for (int s = 1; s <= 2; ++s) net->putRecord(s, departmentTotals(s, 1));
    open(*net);
    // Set only after the open, so both scales are connected and the silence falls on the turnover
    // read itself.
    net->setFaults(2, {.silent = true});
    // This clock moves on by 1000 ms when it is read, so the wait for the silent scale runs out
    // without passing in real time.
    linktest::SteppingClock clock(1000);
    platform::ScopedClock use(clock);
    Telegram req = request(401, 2, 1, 0);
    Telegram answer;
    EXPECT_EQ(engine::TurnoverRead(eng(), req, answer), 3);
    // Only the value of scale 1. Its part of the sum stays in the answer although the read as a
    // whole reports 3.
    EXPECT_EQ(get(answer, 0), 0x7FFFFFF1u);
    EXPECT_EQ(eng().netMap.NodePairTable[0].status, 1);
}

TEST_F(TurnoverTest, DepartmentReportRowsInEachOutputForm) {
    auto net = linktest::startNetwork({.scales = 2, .departments = {1, 2}});
    ASSERT_TRUE(net);
    for (int s = 1; s <= 2; ++s) net->putRecord(s, departmentTotals(s, 1));  // department 2 has none
    open(*net);
    std::string csv;
    engine::TurnoverReport(eng(), 0, 1, 401, 0, csv);
    // Betrag is 2 * 0x7FFFFFF0 + 3 = 0xFFFFFFE3, printed as signed: -29. The next value is 200 +
    // 21 + 2 = 223. Field 3, which would be 623, and field 8 have no column, so the row goes from
    // 423 to 823. Department 2 gets no row.
    EXPECT_EQ(csv,
              "Ken;Abt;Ger;Betrag;Gew/Stck;Posten;Kunden;SA-Betrag;SA-Gew/Stck;SA-Posten\n"
              "401;1;0; -29;223;423; 823; 1023;1223;1423;\n");
    std::string vl2;
    engine::TurnoverReport(eng(), 0, 2, 401, 0, vl2);
    // After a head of sixteen characters come nine columns of eleven characters, a minus sign
    // taking the first place. The columns of fields 3 and 8 are kept but filled with zeros, so the
    // later ones hold their positions.
    EXPECT_EQ(vl2,
              "1004010002000100-0000000029000000002230000000042300000000000000000008230000000102300000001223"
              "0000000142300000000000\n");
    std::string html;
    engine::TurnoverReport(eng(), 0, 3, 401, 0, html);
    EXPECT_EQ(html.find("<tr"), 0u) << html;
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 2);
}

TEST_F(TurnoverTest, HourReportWritesThirtyOneRowsPerDepartment) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    std::vector<std::uint8_t> d(18);
    d[0] = 13;
    put(d, 2, 77);
    net->putRecord(1, {405, 1, d});
    open(*net);
    std::string csv;
    engine::TurnoverReport(eng(), 0, 1, 405, 0, csv);
    // One heading, seven weekday rows and 24 hour rows. Rows without turnover are written too,
    // unlike in the department report.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 32);
    EXPECT_NE(csv.find("\n405;1;0;1;Mon;0;0;0;0\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n405;1;0;7;Son;0;0;0;0\n"), std::string::npos);
    // Key byte 0 names the hour by its end: 13 is the row 12-13.
    EXPECT_NE(csv.find("\n405;1;0;12-13;Uhr;77;0;0;0\n"), std::string::npos);
    EXPECT_NE(csv.find("\n405;1;0;23-24;Uhr;0;0;0;0\n"), std::string::npos);
}

TEST_F(TurnoverTest, VendorWalkRunsFromTheFirstVendorToTheLast) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    net->putRecord(1, vendorTotals(1, 3));
    net->putRecord(1, vendorTotals(1, 7));
    open(*net);
    std::string csv;
    engine::TurnoverReport(eng(), 0, 1, 404, 0, csv);
    // Vendor 3 on scale 1 has 3 * 1000 + 1 = 3001. The name column before it is empty, since no
    // vendor list was stored.
    EXPECT_NE(csv.find("\n404;1;0; 3;; 3001;"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n404;1;0; 7;; 7001;"), std::string::npos) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

TEST_F(TurnoverTest, VendorRowsCarryTheNamesTheScalesList) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    net->putRecord(1, vendorTotals(1, 3));
    net->putRecord(1, vendorTotals(1, 7));
    // Only vendor 3 is named in the scale's vendor list (record 204).
    std::vector<std::uint8_t> vendor(21);
    vendor[0] = 3;
    const std::string name = "Anna";
    // The name begins right behind the one-byte vendor number, in a field filled up with zeros.
    std::copy(name.begin(), name.end(), vendor.begin() + 1);
    net->putRecord(1, {204, 1, vendor});
    open(*net);
    std::string csv;
    engine::TurnoverReport(eng(), 0, 1, 404, 0, csv);
    EXPECT_NE(csv.find("\n404;1;0; 3;Anna; 3001;"), std::string::npos) << csv;
    // A vendor without a list entry keeps its row, with an empty name.
    EXPECT_NE(csv.find("\n404;1;0; 7;; 7001;"), std::string::npos) << csv;
}

TEST_F(TurnoverTest, VendorLineCarriesTheVendorCodeByTheCodeMode) {
    Telegram t;
    t.Ken = 404;
    t.Data[0] = 26;
    std::string line;
    engine::TurnoverToVl2Line(eng(), 2, t, line);
    // The two characters behind the sixteen of the head hold the vendor: 26 is 1a in hex here, and
    // with vx_mode 1 it is written in decimal.
    EXPECT_EQ(line.substr(16, 2), "1a");
    eng().config.vx_mode = 1;
    engine::TurnoverToVl2Line(eng(), 2, t, line);
    EXPECT_EQ(line.substr(16, 2), "26");
    t.Data[0] = 101;
    engine::TurnoverToVl2Line(eng(), 2, t, line);
    // 101 does not fit two decimal digits, so the letters VV fill the place and the columns behind
    // it do not shift.
    EXPECT_EQ(line.substr(16, 2), "VV");
}

TEST_F(TurnoverTest, SingleTurnoverRequestPrintsItsResultAndAnswersOneLine) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    // Nine bytes hold the key and two values only; the line still has four value columns, and
    // those without data are zeros.
    std::vector<std::uint8_t> d(9);
    d[0] = 4;
    put(d, 1, 1234);
    net->putRecord(1, {409, 1, d});
    open(*net);
    Telegram req = request(409, 2, 0, 1);
    req.Data[0] = 4;
    std::string answer = "before";
    testing::internal::CaptureStdout();
    engine::kQVelaXCmd(eng(), 409, engine::kOutVl2, req, answer);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer,
              "10040900020000004"
              "00000001234"
              "00000000000"
              "00000000000"
              "00000000000");
    EXPECT_EQ(out, "nDone 0 Rsp " + answer + "\n");
    // Control value 1 is refused with -1. The result line is still printed, but with the text the
    // caller passed in, which stays unchanged.
    req.Steu = 1;
    answer = "kept";
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine::kQVelaXCmd(eng(), 409, engine::kOutVl2, req, answer), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nDone -1 Rsp kept\n");
    EXPECT_EQ(answer, "kept");
}

TEST_F(TurnoverTest, MainGroupSumsTheFourKindsOfItsGroupsAndStopsAfterAFailedFourthKind) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    // Each pair is a group and its main group, stored below at offsets 0 and 22 of record 210.
    // Groups 1, 3 and 4 belong to main group 5.
    const std::pair<std::uint16_t, std::uint16_t> groups[] = {{1, 5}, {2, 6}, {3, 5}, {4, 5}};
    for (const auto& [wgr, main] : groups) {
        std::vector<std::uint8_t> g(26);
        put(g, 0, wgr, 2);
        put(g, 22, main, 2);
        net->putRecord(1, {210, 1, g});
    }
    auto groupTotal = [&](std::uint16_t wgr, std::uint8_t kind, std::uint32_t betrag) {
        std::vector<std::uint8_t> d(19);
        put(d, 0, wgr, 2);
        d[2] = kind;
        put(d, 3, betrag);
        put(d, 11, 1);
        net->putRecord(1, {406, 1, d});
    };
    for (std::uint8_t kind = 0; kind < 4; ++kind) groupTotal(1, kind, 10u + kind);
    // Group 2 has no kinds 1 to 3. If it were read in spite of its main group, its missing fourth
    // kind would end the walk before group 3.
    groupTotal(2, 0, 5000);  // another main group
    groupTotal(3, 0, 100);   // kinds 2 and 3 missing: the walk ends after group 3
    groupTotal(3, 1, 100);
    // 7000 per kind would be plain in the sum if the walk went on past group 3.
    for (std::uint8_t kind = 0; kind < 4; ++kind) groupTotal(4, kind, 7000);
    open(*net);
    Telegram req = request(407, 2, 1, 2);
    req.Data[0] = 5;
    Telegram answer;
    EXPECT_EQ(engine::TurnoverRead(eng(), req, answer), 4);
    EXPECT_EQ(get(answer, 0, 2), 5u);
    // 46 from the four kinds of group 1 and 200 from the two kinds that group 3 has, 246 in all.
    EXPECT_EQ(get(answer, 2), 10u + 11 + 12 + 13 + 100 + 100);
    // Four reads for group 1 and two for group 3. The count is at offset 10, one less than in
    // record 406, because the key here has no kind byte.
    EXPECT_EQ(get(answer, 10), 6u);  // Posten: one per kind read well
}

TEST_F(TurnoverTest, DiscountReportKeepsItsPlainHeaderInHtml) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    std::vector<std::uint8_t> d(17);
    d[0] = 2;
    put(d, 1, 450);
    net->putRecord(1, {409, 1, d});
    open(*net);
    std::string html;
    engine::TurnoverReport(eng(), 0, 3, 409, 0, html);
    EXPECT_EQ(html.substr(0, html.find('\n')), "Ken;Abt;Ger;AufAbNr;Umsatz1;Umsatz2;Posten1;Posten2");
    EXPECT_EQ(html.substr(html.find('\n') + 1, 3), "<tr") << html;
    std::string csv;
    engine::TurnoverReport(eng(), 0, 1, 409, 0, csv);
    // Only number 2 has a record, so it is the only row; department and scale are both written as
    // 0.
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), "409;0;0; 2;450;0;0;0\n");
}

// Runs once per program number: with -D the line feed becomes D2 and the carriage return D5, with
// -R the line feed becomes F0 and the carriage return stays. The expected literals are split after
// the hex code, because the B of Boskop would otherwise be read as another hex digit.
TEST_F(TurnoverTest, ArticleReportWritesLineBreaksInTheScalesCodes) {
    // The country variant follows the program number of the scale read.
    for (const auto& [progNo, text] : {std::pair{"000001-D   ", std::string("Apfel\xD2"
                                                                            "Boskop\xD5")},
                                       std::pair{"000001-R   ", std::string("Apfel\xF0"
                                                                            "Boskop\r")}}) {
        auto net = linktest::startNetwork({.scales = 1});
        ASSERT_TRUE(net);
        kqsim::MapEntry entry = net->mapEntry(1);
        entry.progNo = progNo;
        net->setMapEntry(1, entry);
        std::vector<std::uint8_t> d(57);
        put(d, 0, 4711);
        std::copy_n("4001234567890", 13, d.begin() + 4);
        // Thirteen characters, counting both line breaks; the rest of the text field up to offset
        // 45 stays zero.
        std::copy_n("Apfel\nBoskop\r", 13, d.begin() + 17);
        put(d, 45, 5);  // Posten 5, Betrag 0: still a row
        net->putRecord(1, {408, 1, d});
        open(*net);
        std::string csv;
        engine::TurnoverReport(eng(), 0, 1, 408, 0, csv);
        EXPECT_EQ(csv.substr(csv.find('\n') + 1), "408;1;0; 4711;4001234567890;" + text + "; 0;0;5\n") << progNo;
        std::string vl2;
        engine::TurnoverReport(eng(), 0, 2, 408, 0, vl2);
        // Behind the head come the number in six digits, the 13-character code and the text set to
        // the right in 20 places: seven blanks and 13 characters.
        EXPECT_EQ(vl2.substr(16, 6 + 13 + 20),
                  "004711"
                  "4001234567890"
                  "       " +
                      text)
            << progNo;
        // Each pass has a network of its own, so its connections are closed before the next one
        // starts; TearDown runs only once, after both passes.
        engine_testing::closeConnectionsAtOnce();
    }
}

}  // namespace
