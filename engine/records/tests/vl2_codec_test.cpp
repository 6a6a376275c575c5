#include "records/vl2_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "record_bytes.h"
#include "records/record_dict.h"
#include "records/secret_mask.h"
#include "vela_testing/temp_dir.h"

namespace records {
namespace {

using testing_bytes::Bytes;
using testing_bytes::pad;

class CodecTest : public testing::Test {};

// A line of zeros and blanks for the layout of an ID, with the given head.
std::string blankLine(int ken, int layoutChoice, const std::string& head) {
    std::string list = RecordDefText(layoutChoice, 0, ken);
    list.erase(0, 12);
    std::string line = Vl2HeaderLine(ken, list);
    return line.replace(0, 16, head);
}

struct GoldenCase {
    const char* name;
    std::string line;
    std::vector<std::uint8_t> bytes;  // the data bytes the line gives
    std::string back;                 // the line the bytes give (empty: the same line)
    int vxMode = 0;
    int length = 0;  // the data length when more than the bytes shown
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> cases = {
        // w (r, default 1), c, w, b
        {"Department206",
         "0002060000000000"
         "0007" +
             pad("Fleisch", 20) +
             "0003"
             "01",
         Bytes().u16(7).text("Fleisch", 20).u16(3).u8(1), ""},
        // A field code of record 204: "0SB" and a hexadecimal code
        {"VendorCodeSB204",
         "0002040000000000"
         "0SB" +
             pad("Anna", 20),
         Bytes().u8(100).text("Anna", 20), ""},
        {"VendorHexCode204",
         "0002040000000000"
         "010" +
             pad("Bert", 20),
         Bytes().u8(16).text("Bert", 20), ""},
        {"VendorDecimalCode204",
         "0002040000000000"
         "010" +
             pad("Bert", 20),
         Bytes().u8(10).text("Bert", 20), "", 1},
        // b fields and a group of z fields
        {"GroupOfZ202",
         "0002020000000000"
         "1"
         "2"
         "6"
         "1234"
         "4"
         "1A2F"
         "BEEF",
         Bytes().u8(1).u8(2).u8(6).u16(1234).u8(4).u16(0x1A2F).u16(0xBEEF), ""},
        // i with a positive and a negative maximum
        {"Vat218",
         "0002180000000000"
         "15"
         "1600",
         Bytes().u8(15).u16(1600), ""},
        {"NegativeI221",
         "0002210000000000"
         "3" +
             pad("Rabatt", 20) + pad("RABATT", 20) + "-0012",
         Bytes().u8(3).text("Rabatt", 20).text("RABATT", 20).u16(static_cast<std::uint16_t>(-12)), ""},
        // l, with a department range starting at 1
        {"Tare215",
         "0002150000000100"
         "07"
         "00012345",
         Bytes().u8(7).u32(12345), ""},
        // v
        {"HexV313",
         "0003130000000000"
         "0100"
         "DEADBEEF" +
             pad("Scheduler", 20),
         Bytes().u16(100).u32(0xDEADBEEF).text("Scheduler", 20), ""},
        // d, four f fields in one word, b; the d text as written reads back
        // with its decimal point, and a text of digits alone as the number
        {"DoubleAndNibbles274",
         "0002740000000000"
         " 1.95583"
         "1A2F"
         "123",
         Bytes().f64(1.95583).u16(0x1A2F).u8(123), ""},
        {"NegativeDouble274",
         "0002740000000000"
         "-2.50000"
         "0000"
         "000",
         Bytes().f64(-2.5).u16(0).u8(0), ""},
        // Six integer digits and a sign leave a blank in front of the sign.
        {"NegativeSixDigitsLow274",
         "0002740000000000"
         " -100000"
         "0000"
         "000",
         Bytes().f64(-100000).u16(0).u8(0), ""},
        {"NegativeSixDigitsHigh274",
         "0002740000000000"
         " -999999"
         "0000"
         "000",
         Bytes().f64(-999999).u16(0).u8(0), ""},
        {"DoubleDigitsOnly274",
         "0002740000000000"
         "00000025"
         "1A2F"
         "123",
         Bytes().f64(25.0).u16(0x1A2F).u8(123),
         "0002740000000000"
         " 25.0000"
         "1A2F"
         "123"},
        // W as a number and as a code character above the maximum
        {"WordNumber279",
         "0002790000000000"
         "2000"
         "4500"
         "00FF"
         "3600"
         "230"
         "10"
         "99"
         "230"
         "9999"
         "42",
         Bytes().u16(2000).u16(4500).u16(0xFF).u16(3600).u8(230).u8(10).u8(99).u8(230).u16(9999).u16(42), ""},
        {"WordCode279",
         "0002790000000000"
         "2000"
         "4500"
         "00FF"
         "3600"
         "230"
         "10"
         "99"
         "230"
         "9999"
         "0x",
         Bytes().u16(2000).u16(4500).u16(0xFF).u16(3600).u8(230).u8(10).u8(99).u8(230).u16(9999).u16('x'), ""},
        // variable-width text: the rest of the line and a zero byte; 0xD2 is LF
        {"VariableText209",
         "0002090000000100"
         "000042"
         "3"
         "Hallo\xD2Welt",
         Bytes().u32(42).u8(3).text("Hallo\nWelt").u8(0), ""},
        {"EmptyVariableText209",
         "0002090000000100"
         "000042"
         "3",
         Bytes().u32(42).u8(3).u8(0), ""},
    };
    // The R rule of the label layouts: the first R byte with bit 6 swaps it
    // for bit 7; the masks bring it back.
    std::string label = blankLine(230, 0, "0002300000000000");
    label.replace(16, 11,
                  "05"
                  "69"
                  "640"
                  "816"
                  "1");
    Bytes labelBytes;
    labelBytes.u8(5).u8(0x85).u16(640).u16(816).u8(1);
    // The largest layouts fill 488 data bytes.
    cases.push_back({"LabelRRule230", label, labelBytes, "", 0, 488});
    return cases;
}

class CodecGolden : public CodecTest, public testing::WithParamInterface<GoldenCase> {};

TEST_P(CodecGolden, LineToTelegramAndBack) {
    const GoldenCase& c = GetParam();
    Options options;
    options.vxMode = c.vxMode;
    Telegram t;
    t.Node = 0x55;
    t.DID = 9;
    std::string line = c.line;
    const int length = StmVl2ToBin(line, t, options);
    ASSERT_GE(length, static_cast<int>(c.bytes.size())) << c.line;
    EXPECT_EQ(length, c.length ? c.length : static_cast<int>(c.bytes.size()));
    EXPECT_EQ(t.Len, length);
    EXPECT_EQ(std::vector<std::uint8_t>(t.Data.begin(), t.Data.begin() + static_cast<long>(c.bytes.size())), c.bytes);
    for (std::size_t i = static_cast<std::size_t>(length); i < t.Data.size(); ++i) ASSERT_EQ(t.Data[i], 0) << i;
    EXPECT_EQ(t.Flag, c.line[0] - '0');
    EXPECT_EQ(t.Ken, std::stoi(c.line.substr(1, 5)));
    EXPECT_EQ(t.Abt, std::stoi(c.line.substr(10, 4)));
    EXPECT_EQ(t.Node, 0x55);  // not the codec's to set
    EXPECT_EQ(t.DID, 9);

    Vl2Header header;
    header.type = static_cast<std::int16_t>(t.Flag);
    header.ken = static_cast<std::int16_t>(t.Ken);
    header.steu = static_cast<std::int16_t>(t.Steu);
    header.abt = static_cast<std::int16_t>(t.Abt);
    header.ger = t.Ger;
    std::string back;
    const int backLength = RecordToVl2Text(t.Data, header, back, options);
    const std::string& expected = c.back.empty() ? c.line : c.back;
    EXPECT_EQ(back, expected);
    const bool variable = std::string(c.name).find("Variable") != std::string::npos;
    EXPECT_EQ(backLength, static_cast<int>(expected.size()) + (variable ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Records, CodecGolden, testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a line (and the line with one byte corrupted) is refused or
// read within the record; under the sanitizer build any stray read fails.
TEST_P(CodecGolden, TruncatedAndCorruptedLinesAreSafe) {
    const std::string full = GetParam().line;
    const bool variable = std::string(GetParam().name).find("Variable") != std::string::npos;
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::string prefix = full.substr(0, n);
        Telegram t;
        const int length = StmVl2ToBin(prefix, t);
        if (!variable) {
            EXPECT_EQ(length, -1) << "prefix " << n;
        }
        EXPECT_LE(length, static_cast<int>(kTelegramDataSize));
    }
    for (std::size_t i = 0; i < full.size(); ++i) {
        std::string bad = full;
        bad[i] = static_cast<char>(bad[i] ^ 0xA5);
        Telegram t;
        EXPECT_LE(StmVl2ToBin(bad, t), static_cast<int>(kTelegramDataSize));
    }
}

TEST_P(CodecGolden, TruncatedRecordsReadAsZeros) {
    std::string line = GetParam().line;
    Telegram t;
    ASSERT_GT(StmVl2ToBin(line, t), 0);
    Vl2Header header;
    header.type = static_cast<std::int16_t>(t.Flag);
    header.ken = static_cast<std::int16_t>(t.Ken);
    header.abt = static_cast<std::int16_t>(t.Abt);
    for (std::size_t n = 0; n <= t.Len; ++n) {
        std::vector<std::uint8_t> prefix(t.Data.begin(), t.Data.begin() + static_cast<long>(n));
        std::string out;
        const int length = RecordToVl2Text(prefix, header, out);
        ASSERT_GE(length, 16) << n;
        EXPECT_GE(out.size(), 16u);
    }
}

TEST_F(CodecTest, KeyOutOfRangeTakesTheDefault) {
    struct Case {
        const char* abtNr;
        std::uint16_t stored;
    } cases[] = {{"0000", 1}, {"12ab", 1200}, {"9999", 9999}, {"    ", 1}};
    for (const Case& c : cases) {
        std::string line = "0002060000000000" + std::string(c.abtNr) + pad("x", 20) +
                           "0003"
                           "01";
        Telegram t;
        ASSERT_EQ(StmVl2ToBin(line, t), 25) << c.abtNr;
        EXPECT_EQ(t.Data[0] | (t.Data[1] << 8), c.stored) << c.abtNr;
    }
}

TEST_F(CodecTest, LinesWithoutDefinitionLeaveTheTelegram) {
    const std::string lines[] = {
        "",
        "0002060007000000",  // list request without its key
        "0002060000000100"
        "0007" +
            pad("Fleisch", 20) +
            "0003"
            "01",            // department 1 outside 0-0
        "0009990000000000",  // unknown ID
        "1005120003000000",  // sub-layout lists have no line form
        "0002090000000100"
        "000042"
        "3" +
            std::string(451, 'x'),  // text one character too long
    };
    for (const std::string& l : lines) {
        std::string line = l;
        Telegram t;
        t.Len = 77;
        t.Data[0] = 0xEE;
        EXPECT_EQ(StmVl2ToBin(line, t), -1) << l;
        EXPECT_EQ(t.Len, 77);
        EXPECT_EQ(t.Data[0], 0xEE);
    }
    std::string longest =
        "0002090000000100"
        "000042"
        "3" +
        std::string(450, 'x');
    Telegram t;
    EXPECT_EQ(StmVl2ToBin(longest, t), 4 + 1 + 451);
}

TEST_F(CodecTest, SubLayoutChosenByTheFirstDataByte) {
    Bytes data;
    data.u8(0).u16(1234).u8(17).u8(12).u8(21).u8(9).u8(30).u16(5).u8(7).u8(100).u8(1).u8(3).u8(0x0C);
    data.u32(4711).u32(static_cast<std::uint32_t>(-5)).u32(1000).u32(0);
    Vl2Header header{1, 512, 0x0003, 1, 2};
    std::string line = "untouched";
    const int length = RecordToVl2Text(data.get(), header, line);
    const std::string expected =
        "1005120003000102"
        "000"
        "1234"
        "17"
        "12"
        "21"
        "09"
        "30"
        "0005"
        "07"
        "SB"
        "1"
        "3"
        "c"
        "004711"
        "-0000000005"
        "00000001000"
        "00000000000";
    EXPECT_EQ(line, expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));

    std::vector<std::uint8_t> noSub = data;
    noSub[0] = 25;
    line = "untouched";
    EXPECT_EQ(RecordToVl2Text(noSub, header, line), -1);
    EXPECT_EQ(line, "untouched");
}

TEST_F(CodecTest, FieldCodesByVxMode) {
    // Sub-layout 0 of record 512 has an A field of width 2 (conversion r).
    Bytes data;
    data.u8(0).u16(0).u8(1).u8(1).u8(0).u8(0).u8(0).u16(1).u8(1).u8(16);
    Vl2Header header{1, 512, 3, 0, 0};
    std::string line;
    RecordToVl2Text(data.get(), header, line);
    EXPECT_EQ(line.substr(16 + 3 + 4 + 10 + 4 + 2, 2), "10");
    RecordToVl2Text(data.get(), header, line, Options{.vxMode = 1});
    EXPECT_EQ(line.substr(16 + 3 + 4 + 10 + 4 + 2, 2), "16");
}

// Record 323 lists its vendor codes as "%02X" or as the names "SB", "VV"
// and "IN", padded with a blank to the width of 3; reading the line back
// gives the same codes, not 0x010 or the default.
TEST_F(CodecTest, PaddedFieldCodesWriteBackUnchanged) {
    Bytes data;
    data.u8(1);
    for (int code = 1; code <= 200; ++code) data.u8(static_cast<std::uint8_t>(code));
    Vl2Header header{3, 323, 3, 0, 0};  // a list answer line
    std::string line;
    ASSERT_GT(RecordToVl2Text(data.get(), header, line), 0);
    EXPECT_EQ(line.substr(19, 6), "01 02 ");
    EXPECT_EQ(line.substr(19 + 99 * 3, 12), "SB VV IN 67 ");
    line.replace(0, 10, "0003230000");  // the same record as a write request
    Telegram t{};
    ASSERT_EQ(StmVl2ToBin(line, t), 201);
    EXPECT_EQ(std::vector<std::uint8_t>(t.Data.begin(), t.Data.begin() + 201), data.get());
}

// Kind B shows one character only in records 2 and 200: the hex digit of the
// low four bits, with bits 4 to 6 added to its code; the line side copies
// the characters raw.
TEST_F(CodecTest, CharacterFieldsOfTheNetworkRecords) {
    Bytes two;
    two.u8(5).u8(16);
    for (int i = 0; i < 16; ++i) two.u16(0);
    two.u8(1);
    std::vector<std::uint8_t> data = two;
    data.push_back(0x1A);
    std::string line;
    ASSERT_GT(RecordToVl2Text(data, Vl2Header{0, 2, 0, 0, 0}, line), 0);
    EXPECT_EQ(line.substr(16 + 4 + 64 + 1), "0Q");
    data.back() = 0x05;
    RecordToVl2Text(data, Vl2Header{0, 2, 0, 0, 0}, line);
    EXPECT_EQ(line.substr(16 + 4 + 64 + 1), "05");

    Bytes network;
    network.u8(1).u8(2).u8(3);
    for (int i = 0; i < 16; ++i) network.u16(1);
    network.u8(0).u8(1).u8(0).text("", 11).u8(0x0B);
    line.clear();
    ASSERT_GT(RecordToVl2Text(network.get(), Vl2Header{0, 200, 0, 0, 0}, line), 0);
    EXPECT_EQ(line.back(), 'B');
    EXPECT_EQ(line.size(), 16u + 6 + 64 + 1 + 2 + 1 + 11 + 1);

    // Line to record: the B field's characters are copied as they stand.
    std::string request = line;
    request.back() = '7';
    Telegram t;
    ASSERT_GT(StmVl2ToBin(request, t), 0);
    EXPECT_EQ(t.Data[t.Len - 1], '7');
}

TEST_F(CodecTest, DoubleTexts) {
    struct Case {
        double v;
        const char* text;
        int result;
    } cases[] = {{12.5, " 12.5000", 1}, {0.25, "0.250000", 1},     {123456, "  123456", 1},
                 {-2.5, "-2.50000", 1}, {999999.5, " 1000000", 1}, {1234567.0, "", 0}};
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(FormatDouble(c.v, text), c.result) << c.v;
        EXPECT_EQ(text, c.text) << c.v;
    }
    // A d field too large for the text shows zeros (conversion r).
    Bytes data;
    data.f64(1234567.0).u16(0).u8(0);
    std::string line;
    RecordToVl2Text(data.get(), Vl2Header{0, 274, 0, 0, 0}, line);
    EXPECT_EQ(line.substr(16, 8), "00000000");
}

TEST_F(CodecTest, ZFieldAfterLargeL) {
    // Record 313: w4 v8 c20; the v field must not carry bits of anything else.
    Bytes data;
    data.u16(70).u32(0xFF).text("", 20);
    std::string line;
    RecordToVl2Text(data.get(), Vl2Header{0, 313, 0, 0, 0}, line);
    EXPECT_EQ(line.substr(16, 12), "0070000000FF");
}

TEST_F(CodecTest, LineFeedCodesInTextFields) {
    for (int country : {0, 370}) {
        const Options options{.countryVariant = country};
        const char lf = country == 370 ? '\xF0' : '\xD2';
        std::string line =
            "0002060000000000"
            "0007" +
            pad(std::string("a") + lf + "b", 20) +
            "0003"
            "01";
        Telegram t;
        ASSERT_EQ(StmVl2ToBin(line, t, options), 25);
        EXPECT_EQ(t.Data[3], '\n');
        std::string back;
        RecordToVl2Text(t.Data, Vl2Header{0, 206, 0, 0, 0}, back, options);
        EXPECT_EQ(back, line);
    }
    // CR has a code of its own only outside variant 370.
    std::string line =
        "0002060000000000"
        "0007" +
        pad("a\xD5", 20) +
        "0003"
        "01";
    Telegram t;
    StmVl2ToBin(line, t);
    EXPECT_EQ(t.Data[3], '\r');
}

TEST_F(CodecTest, BinToVl2ClearsByClass) {
    struct Case {
        int ken;
        const char* name;
        std::string data;
        const char* head;
    } cases[] = {
        // one record per network: department and device cleared, except
        // that 206 shows its own department number
        {206, "Department", std::string("\x07\x00", 2) + pad("Fleisch", 20) + std::string("\x00\x00\x01", 3),
         "1002060003000700"},
        // one record per department: the device cleared
        {210, "ArticleGroup", std::string("\x05\x00", 2) + pad("Obst", 20) + std::string("\x01\x00", 2),
         "1002100003000200"},
        // per department and device: both kept
        {215, "Tare", std::string("\x07\x39\x30\x00\x00", 5), "1002150003000203"},
    };
    for (const Case& c : cases) {
        Telegram t;
        t.Flag = 1;
        t.Ken = static_cast<std::uint16_t>(c.ken);
        t.Steu = 3;
        t.Abt = 2;
        t.Ger = 3;
        std::copy(c.data.begin(), c.data.end(), t.Data.begin());
        std::string line;
        ASSERT_GT(StmBinToVl2(line, t), 0) << c.name;
        EXPECT_EQ(line.substr(0, 16), c.head) << c.name;
    }
}

TEST_F(CodecTest, CodePageConversionWhenConfigured) {
    const Options options{.oemToAnsi = 1};
    std::string line =
        "0002060000000000"
        "0007" +
        pad("K\xE4se", 20) +
        "0003"
        "01";
    const std::string original = line;
    Telegram t;
    ASSERT_EQ(StmVl2ToBin(line, t, options), 25);
    EXPECT_EQ(t.Data[3], 0x84);  // OEM 850 a-umlaut
    EXPECT_NE(line, original);   // the caller's text was converted in place
    std::string back;
    ASSERT_GT(StmBinToVl2(back, t, options), 0);
    EXPECT_EQ(back.substr(20), original.substr(20));
}

TEST_F(CodecTest, ListRequestLines) {
    EXPECT_EQ(BuildListRequestLine(206),
              "0002060007000000"
              "0000");
    EXPECT_EQ(BuildListRequestLine(204),
              "0002040007000000"
              "000");
    EXPECT_EQ(BuildListRequestLine(512),
              "0005120006000000"
              "00"
              "00"
              "00"
              "0000"
              "0000");
    EXPECT_EQ(Vl2HeaderLine(533, "B3;C13;C13"),
              "0005330006000000"
              "000" +
                  std::string(26, '0'));
    EXPECT_EQ(Vl2HeaderLine(203, "C4;S2;X3"),
              "0002030007000000"
              "    ");
    EXPECT_EQ(BuildListRequestLine(999), "0009990007000000");
    // The list request of 206 is a valid read line.
    std::string line = BuildListRequestLine(206);
    Telegram t;
    EXPECT_EQ(StmVl2ToBin(line, t), 2);
    EXPECT_EQ(t.Steu, 7);
}

TEST_F(CodecTest, LongestLineConverts) {
    std::string line = blankLine(315, 0, "0003150000000000");
    EXPECT_EQ(line.size(), 799u);
    std::string copy = line;
    Telegram t;
    const int length = StmVl2ToBin(copy, t);
    ASSERT_GT(length, 0);
    EXPECT_LE(length, static_cast<int>(kTelegramDataSize));
    std::string back;
    RecordToVl2Text(t.Data, Vl2Header{0, 315, 0, 0, 0}, back);
    EXPECT_EQ(back, line);
}

TEST_F(CodecTest, SecretsMaskedInLogTextOnly) {
    std::string line = blankLine(332, 0, "0003320000000000");
    ASSERT_EQ(line.size(), 345u);
    line.replace(82, 6, "geheim");
    line.replace(185, 7, "wepkey1");
    line.replace(215, 9, "wpasecret");
    line.replace(114, 4, "SSID");
    const std::string masked = maskSecrets(line);
    EXPECT_EQ(masked.find("geheim"), std::string::npos);
    EXPECT_EQ(masked.find("wepkey1"), std::string::npos);
    EXPECT_EQ(masked.find("wpasecret"), std::string::npos);
    EXPECT_EQ(masked.substr(82, 16), std::string(16, '*'));
    EXPECT_EQ(masked.substr(114, 4), "SSID");
    EXPECT_EQ(masked.size(), line.size());
    EXPECT_EQ(maskSecrets("0002060007000000"
                          "0000"),
              "0002060007000000"
              "0000");
    EXPECT_EQ(maskSecrets("00033"), "00033");

    Telegram t;
    std::string copy = line;
    ASSERT_GT(StmVl2ToBin(copy, t), 0);
    std::string back;
    ASSERT_GT(StmBinToVl2(back, t), 0);
    EXPECT_NE(back.find("geheim"), std::string::npos);  // the answer keeps it
}

class CodecFiles : public CodecTest {
protected:
    vela_testing::TempDir m_dir;
};

TEST_F(CodecFiles, Vl2FileToRecordsAndBack) {
    const std::string good1 =
        "0002060000000000"
        "0007" +
        pad("Fleisch", 20) +
        "0003"
        "01";
    const std::string good2 =
        "0002150000000100"
        "07"
        "00012345";
    platform::writeFile(m_dir.file("in.vl2"), good1 +
                                                  "\r\n"
                                                  "garbage\r\n" +
                                                  good2);  // no line end at the end
    ASSERT_EQ(Vl2FileToBin(m_dir.file("in.vl2"), m_dir.file("out.bin")), 0);
    const std::string bin = platform::readFile(m_dir.file("out.bin")).value_or("");
    ASSERT_EQ(bin.size(), 2 * kTelegramSize);
    Telegram t;
    ASSERT_TRUE(fromBytes(platform::asBytes(bin).subspan(kTelegramSize), t));
    EXPECT_EQ(t.Ken, 215);
    EXPECT_EQ(t.Len, 5);

    ASSERT_EQ(BinFileToVl2(m_dir.file("out.bin"), m_dir.file("back.vl2")), 0);
    const std::string back = platform::readFile(m_dir.file("back.vl2")).value_or("");
    // 206 shows its own department; 215 keeps department and device.
    EXPECT_EQ(back,
              "0002060000000700"
              "0007" +
                  pad("Fleisch", 20) +
                  "0003"
                  "01\r\n" +
                  good2 + "\r\n");
}

// Variant 370 keeps CR as itself in text fields; a text that ends in CR at
// the end of its line loses only the line end on the way into the record.
TEST_F(CodecFiles, CarriageReturnBeforeTheLineEndStaysInTheText) {
    const Options options{.countryVariant = 370};
    const std::string store = "0002030000000000" + pad("Filiale", 19) + "\r";  // c20, the last field
    platform::writeFile(m_dir.file("in.vl2"), store + "\r\n" + store);
    ASSERT_EQ(Vl2FileToBin(m_dir.file("in.vl2"), m_dir.file("out.bin"), options), 0);
    const std::string bin = platform::readFile(m_dir.file("out.bin")).value_or("");
    ASSERT_EQ(bin.size(), 2 * kTelegramSize);
    for (std::size_t at : {std::size_t{0}, kTelegramSize}) {
        Telegram t;
        ASSERT_TRUE(fromBytes(platform::asBytes(bin).subspan(at, kTelegramSize), t));
        EXPECT_EQ(std::string(t.Data.begin(), t.Data.begin() + 20), pad("Filiale", 19) + "\r") << at;
    }
    ASSERT_EQ(BinFileToVl2(m_dir.file("out.bin"), m_dir.file("back.vl2"), options), 0);
    EXPECT_EQ(platform::readFile(m_dir.file("back.vl2")).value_or(""), store + "\r\n" + store + "\r\n");
}

TEST_F(CodecFiles, TrailingPieceOfARecordFileIsIgnored) {
    std::string line =
        "0002150000000100"
        "07"
        "00012345";
    Telegram t;
    ASSERT_GT(StmVl2ToBin(line, t), 0);
    const TelegramBytes one = toBytes(t);
    std::string two(reinterpret_cast<const char*>(one.data()), one.size());
    two += two;
    for (std::size_t size : {std::size_t{1022}, std::size_t{1000}, std::size_t{510}, std::size_t{0}}) {
        platform::writeFile(m_dir.file("r.bin"), std::string_view(two).substr(0, size));
        ASSERT_EQ(BinFileToVl2(m_dir.file("r.bin"), m_dir.file("r.vl2")), 0);
        const std::string text = platform::readFile(m_dir.file("r.vl2")).value_or("?");
        EXPECT_EQ(text.size(), (size / kTelegramSize) * (line.size() + 2)) << size;
    }
}

TEST_F(CodecFiles, MissingFilesGiveMinusOne) {
    EXPECT_EQ(Vl2FileToBin(m_dir.file("absent.vl2"), m_dir.file("x.bin")), -1);
    EXPECT_EQ(BinFileToVl2(m_dir.file("absent.bin"), m_dir.file("x.vl2")), -1);
    platform::writeFile(m_dir.file("in.vl2"), "");
    EXPECT_EQ(Vl2FileToBin(m_dir.file("in.vl2"), m_dir.file("no/such/x.bin")), -1);
    EXPECT_EQ(BinFileToVl2(m_dir.file("in.vl2"), m_dir.file("no/such/x.vl2")), -1);
}

}  // namespace
}  // namespace records
