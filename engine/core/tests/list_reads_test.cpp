// The list module's routines called directly: the walk's department and
// device rules, the end of a VL2 list, the validity test of answers, the
// merged single read and the department write with their failure lines,
// and the small queries over the network map.
#include "engine/list_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/connections.h"
#include "engine/engine.h"
#include "engine/record_lines.h"
#include "engine/runner.h"
#include "engine_test_support.h"
#include "kqsim/stores.h"
#include "link_test_support.h"
#include "list_test_support.h"
#include "records/vl2_codec.h"

namespace {

using engine_testing::eng;
using records::Telegram;

using listtest::linesOf;

// Builds the request from its VL2 line and sets Steu and Abt after the parse, so they replace
// whatever the line put there. With abt 0 the telegram names no department and the walk chooses
// them itself.
Telegram listRequest(int ken, int abt = 0) {
    std::string line = records::BuildListRequestLine(ken);
    Telegram t;
    records::StmVl2ToBin(line, t);
    t.Steu = engine::kSteuList;
    t.Abt = static_cast<std::uint16_t>(abt);
    return t;
}

class ListReads : public listtest::DrivenNetworkTest {
protected:
    // Scales 1..n; scale k serves the departments `departments[k - 1]`.
    void open(int scales, std::vector<std::vector<std::uint16_t>> departments = {}) {
        // No prepare step, so the stores hold just what each test puts in. Scales without an
        // element in `departments` keep departments 1 and 2 from startDriven.
        startDriven(scales, nullptr);
        for (std::size_t k = 0; k < departments.size(); ++k) {
            kqsim::MapEntry entry = m_net->mapEntry(static_cast<int>(k + 1));
            entry.departments = departments[k];
            m_net->setMapEntry(static_cast<int>(k + 1), entry);
        }
        // The map entries must be in place before this call, because the map is requested while
        // opening. ASSERT needs a function returning void; list() returns a string and so has to
        // use EXPECT.
        ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*m_net)), 0);
    }
    std::string list(int ken, int outMode, int abt = 0) {
        Telegram t = listRequest(ken, abt);
        std::string out;
        EXPECT_EQ(engine::StmListCmd(eng(), ken, 0, outMode, t, out), 0);
        return out;
    }
};

TEST_F(ListReads, OnePassRecordWalksOnlyTheFirstDepartment) {
    open(1);
    put(1, kqsim::departmentLine(1, "Fleisch"));
    put(1, kqsim::departmentLine(2, "Kaese"));
    // The network's one table of departments, read once, in department 1.
    const auto lines = linesOf(list(206, engine::kOutputVl2));
    // Two records give exactly two lines: once records were found, no separate end line follows.
    // The last record itself starts with 1, as the end lines of the other tests do.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 6), "100206");
    EXPECT_EQ(m_net->lastRequest(1).Abt, 1);
    // Map page, end of map, status; first, next, and the next that finds none.
    EXPECT_EQ(m_net->counters(1).requests, 6);
}

TEST_F(ListReads, DeviceRecordWalksEveryDepartmentAndEveryDeviceOfIt) {
    // Scale 1 serves departments 1 and 2, scale 2 department 2 only.
    open(2, {{1, 2}, {2}});
    // After the ten characters of "3002140003" come four digits of department, two of device and
    // two of number. Department 2, device 1, number 21 gives "00020121", which is what substr(10,
    // 8) cuts out below.
    auto barcode = [](int abt, int device, int number) {
        char line[64];
        std::snprintf(line, sizeof line, "3002140003%04d%02d%02d1%s", abt, device, number, "4000000000017");
        return std::string(line);
    };
    put(1, barcode(1, 1, 11));
    put(1, barcode(2, 1, 21));
    // The department and device inside the line match the scale it is stored in: device 2 serves
    // department 2 only, so it holds nothing for department 1.
    put(2, barcode(2, 2, 22));
    const auto lines = linesOf(list(214, engine::kOutputVl2));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(10, 8), "00010111");
    EXPECT_EQ(lines[1].substr(10, 8), "00020121");
    EXPECT_EQ(lines[2].substr(10, 8), "00020222");
    EXPECT_EQ(lines[2][0], '1');
}

TEST_F(ListReads, Vl2ListEndLines) {
    open(1);
    // Answers, but none valid: 4007 (tares of weight 0 are no records).
    put(1, "30021500030001000100000000");
    // The ten characters are "100", the record ID 215 and the status 4007. CSV has no such end
    // line, so the same list comes back empty there.
    EXPECT_EQ(list(215, engine::kOutputVl2).substr(0, 10), "1002154007");
    EXPECT_EQ(list(215, engine::kOutputCsv), "");
    // No answering device: one end line with status 4000; the clone mode
    // gets nothing instead.
    m_net->setFaults(1, {.silent = true});
    // The silent scale costs no real waiting: the driving clock lets the time-outs pass in fake
    // time.
    EXPECT_EQ(list(207, engine::kOutputVl2).substr(0, 10), "1002074000");
    // The flag belongs to the engine's state, not to the request, so it must be cleared again
    // before the CSV and HTML lists below are judged.
    eng().lists.CloneReadActive = 1;
    EXPECT_EQ(list(207, engine::kOutputVl2), "");
    eng().lists.CloneReadActive = 0;
    EXPECT_EQ(list(207, engine::kOutputCsv), "\n");
    EXPECT_EQ(list(207, engine::kOutputHtml), "");
}

TEST_F(ListReads, VendorsAreKeptForTheTurnoverReport) {
    open(1);
    // Vendor numbers are field codes: hexadecimal outside vx mode.
    put(1, "3002040003000100096Verkauf150          ");
    put(1, "3002040003000100007Anna                ");
    const auto lines = linesOf(list(204, engine::kOutputVl2));
    ASSERT_EQ(lines.size(), 2u);
    // The line carries the number as "096"; read as hexadecimal that is 9 * 16 + 6 = 150, the
    // index used here.
    EXPECT_TRUE(eng().turnoverReport.vendors[150].present);
    EXPECT_EQ(eng().turnoverReport.vendors[7].name.substr(0, 4), "Anna");
    eng().config.vx_mode = 1;
    EXPECT_EQ(linesOf(list(204, engine::kOutputVl2)).size(), 1u);  // 150 is no vendor in vx mode
    EXPECT_TRUE(eng().turnoverReport.vendors[150].present);        // but stored
}

// One row of the validity table: `bytes` lists offset and value pairs laid over an otherwise zero
// Data, and `expected` is 0 for a valid record and -1 for an invalid one.
struct ValidityCase {
    const char* name;
    std::uint16_t ken;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    std::uint8_t ger;
    int expected;
};

TEST_F(ListReads, CheckRecordDataByRecordId) {
    // Neighbouring rows mark the limits. Group numbers are little-endian words: 0x10, 0x27 is 39 *
    // 256 + 16 = 10000 and refused, 0x0F, 0x27 is 9999 and accepted. Several rows fill bytes that
    // don't count: 216 stays "zero" with 9 in bytes 0 and 3, and 269 is valid through byte 13 but
    // not through byte 14 alone.
    const std::vector<ValidityCase> cases = {
        {"200 valid", 200, {{0, 1}, {1, 1}}, 1, 0},
        {"200 without device", 200, {{0, 1}, {1, 1}}, 0, -1},
        {"204 number 201", 204, {{0, 201}}, 0, -1},
        {"209 empty block text", 209, {{0, 1}}, 0, -1},
        {"209 block text", 209, {{5, 'A'}}, 0, 0},
        {"210 group 0", 210, {}, 0, -1},
        {"210 group 10000", 210, {{0, 0x10}, {1, 0x27}}, 0, -1},
        {"210 group 9999", 210, {{0, 0x0F}, {1, 0x27}}, 0, 0},
        {"214 empty barcode", 214, {{15, '1'}}, 0, -1},
        {"215 tare in byte 4", 215, {{4, 1}}, 0, 0},
        {"216 zero", 216, {{0, 9}, {3, 9}}, 0, -1},
        {"218 rate", 218, {{2, 1}}, 0, 0},
        {"269 byte 13", 269, {{13, 1}}, 0, 0},
        {"269 byte 14 only", 269, {{14, 1}}, 0, -1},
        {"299 StLim5 only", 299, {{27, 1}}, 0, 0},
        {"299 none", 299, {{28, 1}}, 0, -1},
        {"other IDs", 207, {}, 0, 0},
    };
    for (const ValidityCase& c : cases) {
        // A new telegram for each row, so bytes set by one case can't make the next one valid.
        Telegram t;
        t.Ken = c.ken;
        t.Ger = c.ger;
        for (const auto& [at, v] : c.bytes) t.Data[at] = v;
        EXPECT_EQ(engine::CheckRecordData(eng(), t), c.expected) << c.name;
    }
}

TEST_F(ListReads, CheckKenIdRanges) {
    // Refusals come in two kinds: 0 and 999 give -2, while 100 gives -1. A caller testing for one
    // of the two values would miss the other.
    EXPECT_EQ(engine::CheckKenID(eng(), 0), -2);
    EXPECT_EQ(engine::CheckKenID(eng(), 999), -2);
    EXPECT_EQ(engine::CheckKenID(eng(), 100), -1);
    EXPECT_EQ(engine::CheckKenID(eng(), 207), 0);
}

TEST_F(ListReads, MergedReadAndItsFailureLines) {
    open(2);
    put(1, kqsim::articleLine(7, 1));
    // The first 16 characters are the header: one character, record ID 00207, control 0002,
    // department 0001, device 00. The article number follows at offset 16, which is why the answer
    // is checked with substr(16, 6). Control 2 leads ReadByControl to the merged read.
    std::string line =
        "0002070002000100"
        "000007" +
        std::string(13, '0') + std::string(10, ' ');
    Telegram t;
    ASSERT_GT(records::StmVl2ToBin(line, t), 0);
    std::string out;
    // Scale 2 has no article 7: the devices disagree.
    EXPECT_EQ(engine::ReadByControl(eng(), 207, engine::kOutputVl2, t, out), 1);
    EXPECT_EQ(out.substr(16, 6), "000007") << out;
    // Offset 6 is the control field of the answer; its first two digits carry the status of the
    // merge here, not the control that was sent.
    EXPECT_EQ(out.substr(6, 2), "0F");
    // Data[0] is the low byte of the article number, so this turns article 7 into 8. The result 4
    // comes with an end line of status 4000, the same status a list gets when no device answers.
    t.Data[0] = 8;  // no such article
    EXPECT_EQ(engine::ReadMerged(eng(), 207, engine::kOutputVl2, t, out), 4);
    EXPECT_EQ(out.substr(0, 10), "1002074000");
    std::string csv;
    // Control and article number are set back to the original request, since the telegram has been
    // through two reads by now. The CSV line then starts with record ID, department, device and
    // article number.
    t.Steu = 2;
    t.Data[0] = 7;
    engine::ReadMerged(eng(), 207, engine::kOutputCsv, t, csv);
    EXPECT_EQ(csv.substr(0, 12), "207;1;0;7;\"0") << csv;
    // Controls 9 to 15 are refused before the output is touched. Other failures do replace the
    // text, so a caller has to look at the -1 and not at `out`.
    for (std::uint16_t steu = 9; steu <= 15; ++steu) {
        t.Steu = steu;
        out = "stays";
        EXPECT_EQ(engine::ReadByControl(eng(), 207, engine::kOutputVl2, t, out), -1);
        EXPECT_EQ(out, "stays");
    }
}

TEST_F(ListReads, WriteByDepartmentsNamesTheDevicesThatDidNotAnswer) {
    open(2);
    // The scale falls silent after the open, so the engine still has it in its map and tries to
    // write to it.
    m_net->setFaults(2, {.silent = true});
    std::string line = kqsim::articleLine(5, 1);
    // Turns the stored form of the article into a request: a leading 0, and control 0000 at offset
    // 6, which makes ReadByControl write instead of read.
    line[0] = '0';
    line.replace(6, 4, "0000");
    Telegram t;
    ASSERT_GT(records::StmVl2ToBin(line, t), 0);
    t.Abt = 0;  // every department of the map
    std::string out;
    // The return value is 0 although one device failed; the failure shows only in the text, as F
    // in the control field and as the bracketed device number at its end.
    EXPECT_EQ(engine::ReadByControl(eng(), 207, engine::kOutputVl2, t, out), 0);
    // Written to departments 1 and 2; device 2 answered neither.
    EXPECT_EQ(out.substr(6, 1), "F") << out;
    EXPECT_TRUE(out.ends_with("[ 2|15]")) << out;
    EXPECT_EQ(m_net->records(1, 207, 1).size(), 1u);
    EXPECT_EQ(m_net->records(1, 207, 2).size(), 1u);
}

TEST_F(ListReads, WriteWithoutAnyDepartmentWritesNothing) {
    // No network is opened here, so the map offers no department for Abt 0. The result is 3 and
    // the old text is cleared.
    Telegram t;
    t.Ken = 207;
    std::string out = "old";
    EXPECT_EQ(engine::WriteByDepartments(eng(), 207, engine::kOutputVl2, t, out), 3);
    EXPECT_EQ(out, "");
}

TEST_F(ListReads, QueriesOverTheNetworkMap) {
    open(3, {{4, 1}, {5}, {6}});
    kqsim::MapEntry third = m_net->mapEntry(3);
    // Gives entries 2 and 3 the same device number, so the queries have to choose between
    // departments 5 and 6. The second OpenTcp makes the engine take over the changed map.
    third.device = 2;  // two entries carry device 2
    third.devType = 1;
    m_net->setMapEntry(3, third);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*m_net)), 0);
    // Device 1 answers with 4, the first department listed and not the smallest. For the doubled
    // device 2 the later entry wins: 6, not 5. An unknown device gives 0.
    EXPECT_EQ(engine::DepartmentOfDevice(eng(), 1), 4);
    EXPECT_EQ(engine::DepartmentOfDevice(eng(), 2), 6);
    EXPECT_EQ(engine::DepartmentOfDevice(eng(), 9), 0);
    // The third entry now carries device 2, so the 3 asked for here is not a device number.
    // Unknown places give -1, distinct from the flag value 0.
    EXPECT_EQ(engine::DeviceFlag(eng(), 3), 1);
    EXPECT_EQ(engine::DeviceFlag(eng(), 1), 0);
    EXPECT_EQ(engine::DeviceFlag(eng(), 40), -1);
    engine::CloneDeviceList(eng());
    EXPECT_EQ(eng().lists.CloneNodes[3], 1);
    EXPECT_EQ(eng().lists.CloneNodes[4], 0);
}

TEST_F(ListReads, EveryDeviceReadWithoutActiveDevicesIsEmpty) {
    Telegram t;
    std::string out = "old";
    // Nothing was opened, so there is no device to ask; the text of the caller is still cleared.
    engine::ReadAllDevicesId(eng(), 201, engine::kOutputCsv, t, out);
    EXPECT_EQ(out, "");
}

TEST_F(ListReads, TextFieldIntReadsOnlyItsCharacters) {
    // The second argument is the width of the field. Reading stops at the width or at the first
    // character that is no digit, skips leading blanks and accepts a sign; a text shorter than its
    // field is allowed.
    EXPECT_EQ(engine::TextFieldInt("12345", 2), 12);
    EXPECT_EQ(engine::TextFieldInt(" -7x", 4), -7);
    EXPECT_EQ(engine::TextFieldInt("ab", 2), 0);
    EXPECT_EQ(engine::TextFieldInt("9", 5), 9);
}

TEST_F(ListReads, DepartmentConfigurationAlwaysSendsDatabaseCircleFour) {
    std::string line =
        "3002000003000101"
        "0001"
        "02"
        "0001"
        "0002";
    // Fills slots 3 to 16. The 16 slots always take 32 bytes, Data[2] to Data[33], however many
    // are used, so the fields behind them keep fixed offsets.
    for (int i = 2; i < 16; ++i) line += "0000";
    line +=
        "1"
        "77"
        "3"
        "123456-D   "
        "5";
    Telegram t;
    // ParseDepConfig prints what it parsed, so the capture has to start before the call;
    // GetCapturedStdout ends it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine::ParseDepConfig(line, t), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.Ken, 2);
    // 1 + 1 + 16 * 2 + 1 + 1 + 1 + 11 + 1 = 49 bytes, the last one at Data[48].
    EXPECT_EQ(t.Len, 49);
    EXPECT_EQ(t.Data[0], 1);
    EXPECT_EQ(t.Data[1], 2);
    EXPECT_EQ(t.Data[2] | t.Data[3] << 8, 1);
    EXPECT_EQ(t.Data[4] | t.Data[5] << 8, 2);
    EXPECT_EQ(t.Data[34], 1);
    // The line says 77, yet 4 is sent, and the printed DBK below shows the 4 as well.
    EXPECT_EQ(t.Data[35], 4);
    EXPECT_EQ(t.Data[36], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.Data.data() + 37), 11), "123456-D   ");
    EXPECT_EQ(t.Data[48], 5);
    EXPECT_NE(printed.find("AbtAnz 2\nAbt[0] 1\nAbt[1] 2\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("DBK 4\n"), std::string::npos);
}

TEST_F(ListReads, RunnerRangesThatAnswerThemselves) {
    Telegram t;
    std::string out = "kept";
    // ID 100 leaves the text alone, while 950 replaces it with a message and sets last_error.
    // Neither needs an open network.
    engine::kQVelaXCmd(eng(), 100, engine::kOutputCsv, t, out);
    EXPECT_EQ(out, "kept");
    engine::kQVelaXCmd(eng(), 950, engine::kOutputCsv, t, out);
    EXPECT_EQ(out, "Unknown Csv ID = 950");
    EXPECT_EQ(eng().config.last_error, 70006);
}

}  // namespace
