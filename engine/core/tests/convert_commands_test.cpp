// The VL2 and CSV command lines, the price change and the wireless read
// against kqsim served from the engine's own clock; the line expansion and
// the file conversions between VL2 text and 511-byte records on real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device_check.h"
#include "engine/dispatcher.h"
#include "engine/engine_log.h"
#include "engine/scale_info.h"
#include "engine/tcp_link.h"
#include "engine_test_support.h"
#include "kqsim/stores.h"
#include "link_test_support.h"
#include "list_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "records/field_routines.h"
#include "records/record_dict.h"
#include "records/telegram.h"
#include "records/vl2_codec.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;
using listtest::linesOf;

// Cuts a longer text and fills a shorter one with blanks. Each field thus has its exact width, and
// the fields behind it keep their offsets.
std::string padded(const std::string& text, std::size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// Record 332 of device `device` in department 1 (a list line), with every
// text field told apart.
std::string wirelessLine(int device) {
    // The head has 16 characters: type 3, record 00332, control word 0003, department 0001 and the
    // device in two digits. With the 329 characters of the fields the line is 345 long.
    char head[32];
    std::snprintf(head, sizeof head, "30033200030001%02d", device);
    return std::string(head) + "1" + padded("127.0.0.9", 15) + padded("255.255.255.0", 15) + padded("127.0.0.1", 15) +
           padded("Waage" + std::to_string(device), 20) + padded("geheim", 16) + padded("admin", 16) +
           padded("Laden-Netz", 66) + "06" + "1" + "2" + "0" + padded("", 26) + "0" + "0" + "1" + "2" +
           padded("wpa-schluessel", 130);
}

// Connects the engine to a simulated network and counts the requests each scale receives. The
// counts show whether a command sent anything, and to which scale, even when its answer alone
// would not.
class ConvertTest : public listtest::DrivenNetworkTest {
protected:
    void open(int scales, void (*prepare)(kqsim::Network&) = nullptr) {
        startDriven(scales, prepare);
        // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper,
        // not the test that called it.
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    int requests(int scale) const { return m_net->counters(scale).requests; }
    // Scales are numbered from 1, so the loop includes scaleCount().
    int allRequests() const {
        int n = 0;
        for (int s = 1; s <= m_net->scaleCount(); ++s) n += requests(s);
        return n;
    }
};

// Both ways must give the same answer to the same list request. The stored articles do not change
// between the two commands.
TEST_F(ConvertTest, ATextWithoutLeadingDashRunsAsTheVl2Command) {
    open(1, [](kqsim::Network& net) { kqsim::putArticles(net, 1, 1, 3); });
    const std::string list = records::BuildListRequestLine(207);
    const std::string viaOption = send("-VKQC=" + list);
    const std::string bare = send(list);
    EXPECT_EQ(viaOption, bare);
    // Three article lines, the last of type 1, and the LF the command adds.
    const std::vector<std::string> lines = linesOf(viaOption);
    ASSERT_EQ(lines.size(), 3u) << viaOption;
    EXPECT_EQ(lines[0].substr(0, 6), "300207");
    // The first character is the line's type: 3 on the first line here and 1 on the last, which
    // ends the list.
    EXPECT_EQ(lines[2].substr(0, 6), "100207");
    EXPECT_EQ(viaOption.back(), '\n');
}

TEST_F(ConvertTest, RefusedRecordIdsAndLinesThatGiveNoRequestSendNothing) {
    open(1);
    const int before = requests(1);
    // The record ID is read from the five characters after the first one: "09999" gives 9999. The
    // text "0" has nothing there and gives 0.
    EXPECT_EQ(send("-VKQC=0099990002000000"), "Unknown kQ ID = 9999");
    EXPECT_EQ(send("-VKQC=0"), "Unknown kQ ID = 0");
    // A known record whose line runs past its layout gives no request.
    EXPECT_EQ(send("-VKQC=0002060000000000" + std::string(60, '7')), "02E-1 (ID not found or incorrect...)");
    EXPECT_EQ(eng().config.last_error, engine::kErrIdNotFound);
    // Compared once for all three refusals, so a request sent by any of them would show.
    EXPECT_EQ(requests(1), before);
}

TEST_F(ConvertTest, CsvLineIsConvertedAtEveryLevelAndSentOnlyFromLevelThree) {
    open(1);
    // One column per item of the field list, the control word's included.
    const std::string csv = "206;x;0;0;7;Feinkost;2;1";
    // The expected line comes from the same conversion the command uses. What is tested here is
    // the command around it and not the column layout.
    const std::string expectedLine = records::CsvToVl2Line(csv, records::RecordDefText(0, 0, 206));
    for (int level : {0, 3, 4}) {
        eng().config.FunctionMode = level;
        const int before = requests(1);
        // "-VCSV=" answers with the command that would send the line, and sends nothing itself at
        // any of the three levels.
        EXPECT_EQ(send("-VCSV=" + csv), "-VKQC=" + expectedLine) << level;
        EXPECT_EQ(requests(1), before) << level;
    }
    eng().config.FunctionMode = 0;
    EXPECT_EQ(send("-CSVC=" + csv), "Unknown Command -CSVC=" + csv);
    // Both departments are looked up, 0 as well as 7, so a record stored under either would be
    // found.
    EXPECT_TRUE(m_net->records(1, 206, 0).empty() && m_net->records(1, 206, 7).empty());

    eng().config.FunctionMode = 3;
    const std::string answer = send("-CSVC=" + csv);
    EXPECT_EQ(answer.substr(0, 6), "000206") << answer;
    EXPECT_EQ(answer.back(), '\n');
    // The scale keeps the department as the CSV line gave it.
    std::string stored;
    // Turns the stored record back into text through a telegram. Only record ID, department and
    // data are filled in, so the head of the resulting line is not complete.
    for (const auto& r : m_net->records(1, 206, 0)) {
        records::Telegram t;
        t.Ken = r.ken;
        t.Abt = r.abt;
        t.Len = static_cast<std::uint16_t>(r.data.size());
        std::copy(r.data.begin(), r.data.end(), t.Data.begin());
        records::StmBinToVl2(stored, t);
    }
    // Leaves out the 16 characters of the head, which the loop above does not fully restore, and
    // compares only the fields.
    EXPECT_EQ(stored.substr(16), expectedLine.substr(16));
}

// The price change's cases: the value and the VL2 line that must be sent,
// or an empty line when nothing may go out (with the answer then given).
struct PriceCase {
    const char* name;
    const char* value;
    const char* line;
    // Used only when line is empty. For a line that is sent, the scale's answer is checked
    // instead.
    const char* refusal;
};

// Behind the 16 characters of the head and the five characters 10000, a line holds the department
// in four digits, the article in six and the two prices in eight each. 70000 keeps its low 16
// bits, 70000 - 65536 = 4464, and fits. 32767 and 10000 need five digits and are refused. A minus
// sign takes one of the eight places, so -9999999 fits and -12345678 does not.
const PriceCase kPriceCases[] = {
    {"four numbers", "1;4711;1299;1399", "00024100000000001000000010047110000129900001399", ""},
    {"department kept in 16 bits", "70000;1;1;1", "00024100000000001000044640000010000000100000001", ""},
    {"blanks and signs", " 12;+8;-9999999;0", "0002410000000000100000012000008-999999900000000", ""},
    {"department and article zero", "0;0;100;200", "", "Unknown Command -CHANGEPRICE=0;0;100;200"},
    {"no value", "", "", "Unknown Command -CHANGEPRICE="},
    {"department of five digits", "10000;1;1;1", "", "no valid parameters"},
    {"16-bit department past four digits", "32767;1;1;1", "", "no valid parameters"},
    {"article of seven digits", "1;1234567;1;1", "", "no valid parameters"},
    {"price 1 of nine digits", "1;1;123456789;1", "", "no valid parameters"},
    {"price 2 of nine characters", "1;1;1;-12345678", "", "no valid parameters"},
    {"article read past 32 bits", "1;99999999999;1;1", "", "no valid parameters"},
};

TEST_F(ConvertTest, ChangePriceSendsItsLineOrRefusesValuesThatDoNotFit) {
    open(1);
    for (const PriceCase& c : kPriceCases) {
        const int before = requests(1);
        const std::string command = std::string("-CHANGEPRICE=") + c.value;
        const std::string answer = send(command);
        // An empty line marks a refusal: the answer must match and the request count must not
        // move.
        if (*c.line == 0) {
            EXPECT_EQ(answer, c.refusal) << c.name;
            EXPECT_EQ(requests(1), before) << c.name;
            continue;
        }
        std::string line = c.line;
        records::Telegram expected;
        // Codes the expected line into a telegram, so that the comparison is made on the bytes the
        // scale received.
        ASSERT_GT(records::StmVl2ToBin(line, expected), 0) << c.name;
        // Must hold before lastRequest is read, which would otherwise return the request of an
        // earlier case.
        ASSERT_GT(requests(1), before) << c.name;
        const records::Telegram sent = m_net->lastRequest(1);
        EXPECT_EQ(sent.Ken, 241) << c.name;
        // Only the low four bits of the control word are compared.
        EXPECT_EQ(sent.Steu & 0x0F, 0) << c.name;
        // An ASSERT, because the comparison below runs over expected.Len bytes and means something
        // only when both lengths agree.
        ASSERT_EQ(sent.Len, expected.Len) << c.name;
        EXPECT_TRUE(std::equal(expected.Data.begin(), expected.Data.begin() + expected.Len, sent.Data.begin()))
            << c.name;
        EXPECT_EQ(answer.substr(0, 6), "000241") << c.name << ": " << answer;
    }
}

// The wireless read's cases: the value and the scale that must be asked,
// 0 when the value is refused before anything is sent.
struct WifiCase {
    const char* name;
    const char* value;
    int scale;
};

// 258 - 256 is 2, a device that exists here. The number must therefore be checked before it is
// narrowed, or scale 2 would be asked. 64 is the first device past the range.
const WifiCase kWifiCases[] = {
    {"device 2", "1;2", 2},   {"device 3 with blanks", " 1; 3", 3},         {"device 0", "1;0", 0},
    {"device 64", "1;64", 0}, {"device 258 that narrows to 2", "1;258", 0}, {"negative device", "1;-2", 0},
    {"no device", "1", 0},    {"department of five digits", "10000;2", 0},
};

TEST_F(ConvertTest, WifiDataReadsOneScaleOrRefusesItsNumbers) {
    open(3, [](kqsim::Network& net) {
        for (int s = 1; s <= 3; ++s) {
            // Each scale gets a record with its own device name, "Waage1" to "Waage3", so the
            // answer shows which scale was read.
            if (auto r = kqsim::recordFromVl2(wirelessLine(s))) net.putRecord(s, *r);
        }
    });
    for (const WifiCase& c : kWifiCases) {
        const int before = allRequests();
        // There is no scale 0, so its counter must not be read for the refused cases.
        const int beforeScale = c.scale ? requests(c.scale) : 0;
        const std::string answer = send(std::string("-WIFIDATA=") + c.value);
        if (c.scale == 0) {
            EXPECT_EQ(answer, "no valid parameters") << c.name;
            EXPECT_EQ(allRequests(), before) << c.name;
            continue;
        }
        // The increase over all scales equals that of the chosen one, so no other scale was asked.
        EXPECT_EQ(allRequests() - before, requests(c.scale) - beforeScale) << c.name;
        // One CSV row of the scale's record without a header, and LF.
        EXPECT_EQ(answer.substr(0, 4), "332;") << c.name << ": " << answer;
        EXPECT_EQ(linesOf(answer).size(), 1u) << c.name;
        EXPECT_EQ(answer.back(), '\n') << c.name;
        EXPECT_NE(answer.find("Waage" + std::to_string(c.scale)), std::string::npos) << c.name << ": " << answer;
    }
}

TEST_F(ConvertTest, DevicesWhoseAddressWouldPassTheLastOctetAreRefused) {
    engine::SetPortMapping(eng(), 0);
    engine::SetBaseAddress(eng(), "127.0.0.250");
    // With port mapping 0 each device has its own address, base plus device. 250 + 4 is 254 and
    // still allowed, 250 + 5 is 255 and refused.
    EXPECT_TRUE(engine::deviceAddressable(eng(), 4));
    EXPECT_FALSE(engine::deviceAddressable(eng(), 5));
    EXPECT_EQ(send("-WIFIDATA=1;5"), "no valid parameters");
    std::string usb = "kept";
    EXPECT_EQ(engine::ReadUsbVersion(eng(), 5, usb), 2);
    // One address for all scales: every device from 1 to 63 has its port.
    engine::SetPortMapping(eng(), 1);
    EXPECT_TRUE(engine::deviceAddressable(eng(), 63));
    EXPECT_FALSE(engine::deviceAddressable(eng(), 64));
    EXPECT_FALSE(engine::deviceAddressable(eng(), 0));
}

TEST_F(ConvertTest, Vl2ExpandSplitsByTheLayoutTheControlWordNames) {
    EXPECT_EQ(send("-VL2EXPAND=0002060002000100"), "Unknown Command -VL2EXPAND=0002060002000100");
    eng().config.FunctionMode = 3;
    EXPECT_EQ(send("-VL2EXPAND="), "no valid parameters");
    // Characters 6 to 9 hold the control word. The two copies differ only there, and that alone
    // must select the layout: 0002 the one for first argument 0, 0007 the one for 1.
    const std::string read = kqsim::departmentLine(7, "Feinkost");
    std::string asRead = read;
    asRead.replace(6, 4, "0002");
    std::string asList = read;
    asList.replace(6, 4, "0007");
    EXPECT_EQ(send("-VL2EXPAND=" + asRead), "3 " + records::ExpandVl2Line(asRead, records::RecordDefText(0, 0, 206)));
    EXPECT_EQ(send("-VL2EXPAND=" + asList), "3 " + records::ExpandVl2Line(asList, records::RecordDefText(1, 0, 206)));
    // The comparisons above would also hold if the expansion gave no fields. This one requires the
    // department's name in the answer.
    EXPECT_NE(send("-VL2EXPAND=" + asRead).find("\"Feinkost"), std::string::npos);
}

class FileConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_testing::installDefaultIni();
        // The file conversions are offered only from level 3 on.
        eng().config.FunctionMode = 3;
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    // Lines as the codec writes them, so that a round trip gives them back.
    static std::string canonicalFile() {
        // Each line is coded to a telegram and written back as text. The comparison can then be
        // made byte for byte, free of differences in how the support functions format a line.
        std::string text;
        for (std::string line : {kqsim::articleLine(4711, 1), kqsim::departmentLine(3, "Obst"),
                                 kqsim::blockLine(4711, 1, 2, "Zutaten: Mehl"), kqsim::articleLine(12, 2, "Brot")}) {
            records::Telegram t;
            // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a
            // value.
            EXPECT_GT(records::StmVl2ToBin(line, t), 0) << line;
            std::string out;
            EXPECT_GT(records::StmBinToVl2(out, t), 0);
            text += out + "\r\n";
        }
        return text;
    }
    // GoogleTest builds a new fixture object for each test, so each test has its own folder and
    // starts without files.
    vela_testing::TempDir m_dir;
};

TEST_F(FileConvertTest, Vl2FileToRecordFileAndBackByteForByte) {
    const std::string vl2 = canonicalFile();
    engine_testing::writeBytes(m_dir.file("in.kqf"), vl2);
    EXPECT_EQ(send("-VL2TOBIN=" + m_dir.file("in.kqf") + ";" + m_dir.file("records.bin")), "OK");
    const std::string records = engine_testing::fileBytes(m_dir.file("records.bin"));
    // One record per line: 4 * 511 = 2044 bytes.
    EXPECT_EQ(records.size(), 4 * records::kTelegramSize);

    // The VL2 file stands first in both commands, so here the first name is the output and the
    // second the input.
    EXPECT_EQ(send("-BINTOVL2=" + m_dir.file("out.kqf") + ";" + m_dir.file("records.bin")), "OK");
    EXPECT_EQ(engine_testing::fileBytes(m_dir.file("out.kqf")), vl2);
    // Converting the written text once more must give the same records, so repeated conversions do
    // not drift.
    EXPECT_EQ(send("-VL2TOBIN=" + m_dir.file("out.kqf") + ";" + m_dir.file("again.bin")), "OK");
    EXPECT_EQ(engine_testing::fileBytes(m_dir.file("again.bin")), records);
}

TEST_F(FileConvertTest, MissingFilesAnswerConvertErrorAndCreateNothing) {
    EXPECT_EQ(send("-VL2TOBIN=" + m_dir.file("none.kqf") + ";" + m_dir.file("r.bin")), "Convert Error");
    // The output file must not appear when the input cannot be read, not even as an empty file.
    EXPECT_FALSE(platform::pathExists(m_dir.file("r.bin")));
    EXPECT_EQ(send("-BINTOVL2=" + m_dir.file("v.kqf") + ";" + m_dir.file("none.bin")), "Convert Error");
    EXPECT_FALSE(platform::pathExists(m_dir.file("v.kqf")));
    EXPECT_EQ(send("-VL2TOBIN="), "Convert Error");
    // Below level 3 the conversions are not offered.
    eng().config.FunctionMode = 1;
    EXPECT_EQ(send("-VL2TOBIN=a;b"), "Unknown Command -VL2TOBIN=a;b");
}

}  // namespace
