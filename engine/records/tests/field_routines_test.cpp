// Field routines and the conversions between VL2 lines, CSV rows and
// expanded field texts.
#include <gtest/gtest.h>

#include <ostream>

#include "records/field_routines.h"
#include "records/record_dict.h"
#include "records/text_utils.h"

namespace records {
namespace {

// Text columns in a VL2 line have a fixed width, so a test has to add the blanks its text leaves
// over. "Fleisch" has 7 characters, so a C20 column needs blanks(13).
std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST(CsvFields, CountDependsOnTheSeparator) {
    struct Case {
        char sep;
        const char* line;
        int count;
    };
    const Case cases[] = {
        {';', "a;b;c", 3},          {';', "a;;c", 3},        {';', "", 1}, {',', "a,b", 2},
        {'.', "192.168.100.10", 3}, {'|', "W4|L1|H9999", 2}, {'|', "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountCsvFields(c.line, c.sep), c.count) << c.sep << " " << c.line;
    }
}

// Fields are numbered from 1; number 0 or one past the end gives an empty text, the same answer as
// for a field that is there but empty. With "|" a field counts only once a bar closes it, so
// "H9999" is found in "W4|L1|H9999|" but not without the last bar. With "." the last field needs
// no closing dot: field 4 of the address is "10" although CountCsvFields gives 3.
TEST(CsvFields, GetFindsFieldsByNumber) {
    struct Case {
        char sep;
        const char* line;
        int n;
        const char* field;
    };
    const Case cases[] = {
        {';', "a;;c", 3, "c"},       {';', "a;;c", 2, ""},
        {';', "a;;c", 1, "a"},       {';', "a;b", 5, ""},
        {';', "a;b", 0, ""},         {'.', "192.168.100.10", 4, "10"},
        {',', "x,y", 2, "y"},        {'|', "W4|L1|H9999", 2, "L1"},
        {'|', "W4|L1|H9999", 3, ""}, {'|', "W4|L1|H9999|", 3, "H9999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCsvField(c.line, c.n, c.sep), c.field) << c.sep << " " << c.line << " " << c.n;
    }
}

// Nothing is overwritten: the value goes in front of field n, and that field and its successors
// move up by one. If field n does not exist the line comes back unchanged, so the call cannot
// append. For "|" this follows the closing-bar rule of GetCsvField: "a|b" has no field 2, "a|b|"
// has one.
TEST(CsvFields, ReplaceInsertsBeforeTheField) {
    EXPECT_EQ(ReplaceCsvField("297;0;1;20;100;50;50", 5, "Etiketten", ';'), "297;0;1;20;Etiketten;100;50;50");
    EXPECT_EQ(ReplaceCsvField("a;;c", 2, "x", ';'), "a;x;;c");
    EXPECT_EQ(ReplaceCsvField("a;b", 3, "x", ';'), "a;b");
    // Always ";" after the value, whatever the separator.
    EXPECT_EQ(ReplaceCsvField("a|b|", 2, "x", '|'), "a|x;b|");
    EXPECT_EQ(ReplaceCsvField("a|b", 2, "x", '|'), "a|b");
}

// The names SB, VV and IN, with or without one leading zero, stand for 100, 101 and 102. Other
// text is read as a hexadecimal number up to the first character that does not fit, so "12x3"
// gives 0x12 = 18 and "-F" gives -15. Blanks may follow a name but not precede it: " SB" is read
// as a number, has no digit and gives 0.
TEST(CsvFields, ColumnCodes) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"0SB", 100}, {"SB", 100},  {"0VV", 101}, {"VV", 101},  {"IN", 102},  {"0IN", 102},  {"1A", 26}, {"1a", 26},
        {"", 0},      {"  10", 16}, {"-F", -15},  {"12x3", 18}, {"SB ", 100}, {"VV  ", 101}, {" SB", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvColumnCode(c.text), c.code) << c.text;
}

// An item is a kind letter and a width. The items start at the second character of a line, since
// the first belongs to none of them: 1 + 5 + 4 + 4 + 2 makes the 16 characters of the head, and
// W4, C20, W4 and B2 add 30.
const std::string k206List = "N5;S4;N4;N2;W4;C20;W4;B2";

TEST(Vl2ToCsvRow, WritesNumbersPlainAndTextsQuoted) {
    const std::string line =
        "0002060000000000"
        "0007"
        "Fleisch" +
        blanks(13) +
        "0000"
        "01";
    // Eight items give seven columns, because the control word S4 is left out of the row. This is
    // why the way back to a line first has to put a second column in again.
    EXPECT_EQ(Vl2ToCsvRow(line, k206List), "206;0;0;7;\"Fleisch\";0;1");
    const std::string empty =
        "0002060000000000"
        "0007" +
        blanks(20) +
        "0000"
        "01";
    // A text of nothing but blanks gives an empty column without quotes, so quotes in a row mean
    // that the text has content.
    EXPECT_EQ(Vl2ToCsvRow(empty, k206List), "206;0;0;7;;0;1");
    // Missing characters at the end give empty or zero columns.
    EXPECT_EQ(Vl2ToCsvRow("0002060000000000"
                          "0007",
                          k206List),
              "206;0;0;7;;0;0");
    // A quote inside a text is not escaped.
    const std::string quoted =
        "0002060000000000"
        "0007"
        "Ab\"c" +
        blanks(16) +
        "0000"
        "01";
    // The list is in lower case here and gives the same columns as the upper-case one.
    EXPECT_EQ(Vl2ToCsvRow(quoted, "n5;s4;n4;n2;w4;c20;w4;b2"), "206;0;0;7;\"Ab\"c\";0;1");
}

TEST(Vl2ToCsvRow, FieldCodesAndHexTexts) {
    const std::string vendor =
        "0002040000000000"
        "0SB"
        "Hans" +
        blanks(16);
    // A code is three characters wide in the line. A name loses its leading zero in the row, and a
    // number changes its base: "010" below is hexadecimal and becomes 16.
    EXPECT_EQ(Vl2ToCsvRow(vendor, RecordDefText(0, 0, 204)), "204;0;0;SB;\"Hans\"");
    const std::string vendor16 =
        "0002040000000000"
        "010"
        "Hans" +
        blanks(16);
    EXPECT_EQ(Vl2ToCsvRow(vendor16, RecordDefText(0, 0, 204)), "204;0;0;16;\"Hans\"");
    // The text of a variable-width field ends at its zero byte.
    const std::string barcode = std::string(
                                    "0002140000000000"
                                    "01"
                                    "3"
                                    "ABC") +
                                '\0';
    // The zero byte is added as a single char, because a string built from a plain literal would
    // end before a zero byte inside it.
    EXPECT_EQ(Vl2ToCsvRow(barcode, RecordDefText(0, 0, 214)), "214;0;0;1;3;\"ABC\"");
}

// The second column of a command line is the control word. Whatever stands there, here "x", the
// line gets "0000" in its place, and the first character of the line is "0".
TEST(CsvToVl2Line, BuildsTheWriteLineOf206) {
    const std::string line = CsvToVl2Line("206;x;0;0;7;Fleisch;0;1", k206List);
    EXPECT_EQ(line,
              "0002060000000000"
              "0007"
              "Fleisch" +
                  blanks(13) +
                  "0000"
                  "01");
    // 16 characters of head, then 4 + 20 + 4 + 2 for the columns of record 206.
    EXPECT_EQ(line.size(), 46u);
    // Longer values are taken whole; missing columns become zeros or blanks.
    EXPECT_EQ(CsvToVl2Line("206;x;0;0;12345", k206List),
              "0002060000000000"
              "12345" +
                  blanks(20) +
                  "0000"
                  "00");
    // Quotes stay.
    EXPECT_EQ(CsvToVl2Line("206;x;0;0;7;\"A\";0;1", k206List),
              "0002060000000000"
              "0007"
              "\"A\"" +
                  blanks(17) +
                  "0000"
                  "01");
}

TEST(CsvToVl2Line, NegativeNumbersArePaddedAfterTheSign) {
    const std::string list = RecordDefText(0, 0, 221);  // ... B1;C20;C20;I5
    // The zeros go between sign and digits, so "-12" in an I5 column becomes "-0012" and still
    // reads as a negative number.
    EXPECT_EQ(CsvToVl2Line("221;x;0;0;3;Rabatt;Rabatt;-12", list),
              "0002210000000000"
              "3"
              "Rabatt" +
                  blanks(14) + "Rabatt" + blanks(14) + "-0012");
}

TEST(CsvToVl2Line, FieldCodesAreWrittenAsTheLineReadsThem) {
    const std::string list = RecordDefText(0, 0, 204);
    // A name gets its leading zero back to fill three characters, and "SB" and "0IN" show that a
    // column may bring the zero or not.
    EXPECT_EQ(CsvToVl2Line("204;x;0;0;SB;Hans", list),
              "0002040000000000"
              "0SB"
              "Hans" +
                  blanks(16));
    EXPECT_EQ(CsvToVl2Line("204;x;0;0;0IN;Hans", list),
              "0002040000000000"
              "0IN"
              "Hans" +
                  blanks(16));
    // A number column is decimal and the line hexadecimal, so 16 is written as "010", the reverse
    // of what Vl2ToCsvRow does.
    EXPECT_EQ(CsvToVl2Line("204;x;0;0;16;Hans", list),
              "0002040000000000"
              "010"
              "Hans" +
                  blanks(16));
    // With vxMode 1 the number stays decimal. Reader and writer must agree on the mode, since
    // "016" read as hexadecimal would be 22.
    EXPECT_EQ(CsvToVl2Line("204;x;0;0;16;Hans", list, Options{.vxMode = 1}),
              "0002040000000000"
              "016"
              "Hans" +
                  blanks(16));

    // Kind W with a code (record 279's last field, W2 with maximum 99).
    const std::string w = RecordDefText(0, 0, 279);
    const std::string head =
        "0002790000000000"
        "0000"
        "0000"
        "00FF"
        "0000"
        "000"
        "00"
        "00"
        "000"
        "0000";
    // The field has two characters, so the name is written without its leading zero, while the
    // number 5 in the next check is padded to "05".
    EXPECT_EQ(CsvToVl2Line("279;x;0;0;0;0;00FF;0;0;0;0;0;0;VV", w), head + "VV");
    EXPECT_EQ(CsvToVl2Line("279;x;0;0;0;0;00FF;0;0;0;0;0;0;5", w), head + "05");

    // A plain number field (kind w, listed as W) takes a code name as a
    // number column: zero-padded to its width, never a shorter line.
    const std::string w340 = RecordDefText(0, 0, 340);  // ... B2;B2;W6;W6;W5*7
    // W5*7 stands for seven fields of width 5, which the last seven columns fill. The name in the
    // first W6 column becomes "0000SB", so the fields behind it keep their places.
    const std::string line340 = CsvToVl2Line("340;x;0;0;1;2;3;0000;4;5;SB;7;1;2;3;4;5;6;7", w340);
    EXPECT_EQ(line340,
              "0003400000000000"
              "1"
              "02"
              "003"
              "0000"
              "04"
              "05"
              "0000SB"
              "000007"
              "00001"
              "00002"
              "00003"
              "00004"
              "00005"
              "00006"
              "00007");
}

// Unlike a CSV row, the expanded text keeps leading zeros and the control word, and separates
// items by a blank. The first character of the line is dropped.
TEST(ExpandVl2Line, QuotesTextsAndTheControlWord) {
    EXPECT_EQ(ExpandVl2Line("0002060007000000"
                            "0000",
                            "N5;S4;N4;N2;W4"),
              "00206 \"0007\" 0000 00 0000");
    // Items beyond the end give nothing; codes show by name.
    EXPECT_EQ(ExpandVl2Line("0002040007000000"
                            "0SB",
                            RecordDefText(0, 0, 204)),
              "00204 \"0007\" 0000 00 SB");
    // The line holds just the character in front of the first item, so there is nothing to expand.
    EXPECT_EQ(ExpandVl2Line("0", k206List), "");
}

// VL2 line -> CSV row -> CSV command line -> the same VL2 line, over IDs
// that carry every kind the CSV columns know: numbers of each width and
// sign, texts, hexadecimal texts, field codes and groups.
struct RoundTrip {
    // Becomes part of the test name, so it must be unique within the suite and made of letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    std::string line;
};

// GoogleTest finds this overload by the argument's namespace and prints the name in messages;
// without it, it would dump the raw bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class CsvRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The comparison is exact, so a line used here must begin with "0" and have the control word
// "0000": these are what CsvToVl2Line writes, whatever the original line held.
TEST_P(CsvRoundTrip, LineSurvivesTheCsvRow) {
    const std::string& line = GetParam().line;
    // The ID is in characters 1 to 5, after the leading type character. std::stoi reads base 10 by
    // default, so the zeros in "00206" do not make it octal.
    const int ken = std::stoi(line.substr(1, 5));
    const std::string list = RecordDefText(0, 0, ken);
    const std::string row = Vl2ToCsvRow(line, list);
    // The row has no control word. Without this insertion the department would be taken for it,
    // and each later column would land one field too early.
    std::string command = ReplaceCsvField(row, 2, "0000", ';');
    command = StripQuotes(command);
    EXPECT_EQ(CsvToVl2Line(command, list), line) << row;
}

// The texts are padded to the full column width in bytes: "Hans M\xFCller" is 11 bytes and needs 9
// blanks, "Wurst" needs 95 for its 100. "0C8" must pass through the row as 200 and return as
// hexadecimal, whereas "00FF", "A1B2" and "DEADBEEF" are hexadecimal texts. "DEADBEEF" also
// exceeds a signed 32-bit number, so a conversion through one would show.
INSTANTIATE_TEST_SUITE_P(Records, CsvRoundTrip,
                         ::testing::Values(RoundTrip{"Department206",
                                                     "0002060000000000"
                                                     "0007"
                                                     "Fleisch" +
                                                         blanks(13) +
                                                         "0012"
                                                         "01"},
                                           RoundTrip{"Vendor204Code",
                                                     "0002040000000000"
                                                     "0VV"
                                                     "Hans M\xFC"
                                                     "ller" +
                                                         blanks(9)},
                                           RoundTrip{"Vendor204Hex",
                                                     "0002040000000000"
                                                     "0C8"
                                                     "Eva" +
                                                         blanks(17)},
                                           RoundTrip{"Markup221Negative",
                                                     "0002210000000000"
                                                     "3"
                                                     "Rabatt" +
                                                         blanks(14) + "Rabatt" + blanks(14) + "-0012"},
                                           RoundTrip{"Plu207",
                                                     "0002070000000500"
                                                     "000042"
                                                     "4012345678901"
                                                     "Wurst" +
                                                         blanks(95) +
                                                         "-0000150"
                                                         "00000200"
                                                         "1"
                                                         "2"
                                                         "00000100"
                                                         "0003"
                                                         "00000000"
                                                         "00000000"
                                                         "00000000"
                                                         "00000000"
                                                         "0001"
                                                         "00"
                                                         "00FF"
                                                         "000"
                                                         "000"
                                                         "000"},
                                           RoundTrip{"Config201Hex",
                                                     "0002010000000101"
                                                     "0050"
                                                     "010"
                                                     "1"
                                                     "000"
                                                     "000"
                                                     "0100"
                                                     "00"
                                                     "00"
                                                     "000"
                                                     "A1B2"},
                                           RoundTrip{"Scheduler313Long",
                                                     "0003130000000000"
                                                     "0007"
                                                     "DEADBEEF"
                                                     "Zeitplan" +
                                                         blanks(12)},
                                           RoundTrip{"Tare215",
                                                     "0002150000000000"
                                                     "07"
                                                     "00012345"},
                                           RoundTrip{"Word279",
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
                                                     "42"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace records

// The CSV conversions against the VL2 codec: a record written as a line,
// turned into a CSV row and back into a command line, must give a line the
// codec reads into the same record. Covers the IDs whose CSV command lines
// carry field codes.
#include "records/vl2_codec.h"

namespace records {
namespace {

class CsvCodecRoundTrip : public ::testing::TestWithParam<int> {};

// Takes the same steps as LineSurvivesTheCsvRow: row, control word column, quotes off. The codec
// test below thus feeds CsvToVl2Line in the same way.
std::string csvCommandOf(const std::string& line, const std::string& list) {
    const std::string row = Vl2ToCsvRow(line, list);
    return StripQuotes(ReplaceCsvField(row, 2, "0000", ';'));
}

// The first line merely serves to obtain a record with its defaults filled in. That record is
// written again, and this second line goes through the CSV row and back. Both the text and the
// record read from it are compared, so a difference shows whether it matters to the codec or just
// to the line.
TEST_P(CsvCodecRoundTrip, CsvCommandLineGivesTheSameRecord) {
    const int ken = GetParam();
    const std::string list = RecordDefText(0, 0, ken);
    // A record of defaults: an empty record through its line.
    Telegram empty;
    empty.Ken = static_cast<std::uint16_t>(ken);
    empty.Abt = 1;  // cleared again for IDs kept once for the network
    std::string line;
    // The two codec calls report failure through their return value. The ASSERT forms stop the
    // test there, because the later steps would work on a line or record that was never filled.
    ASSERT_GT(StmBinToVl2(line, empty), 0) << ken;
    Telegram record;
    ASSERT_GE(StmVl2ToBin(line, record), 0) << line;

    std::string written;
    ASSERT_GT(StmBinToVl2(written, record), 0);
    std::string back = CsvToVl2Line(csvCommandOf(written, list), list);
    EXPECT_EQ(back, written);
    Telegram read;
    ASSERT_GE(StmVl2ToBin(back, read), 0) << back;
    EXPECT_EQ(read.Len, record.Len);
    // Data is compared as a whole, not just up to Len, so a stray byte behind the record's end
    // fails as well.
    EXPECT_EQ(read.Data, record.Data);
}

// No name generator is given, so GoogleTest numbers these tests from 0. The ID is therefore added
// to the first assertion's message.
INSTANTIATE_TEST_SUITE_P(FieldCodeIds, CsvCodecRoundTrip,
                         ::testing::Values(204, 207, 221, 230, 260, 279, 340, 351, 352, 353, 354));

// The column passes two conversions: "200" becomes "0C8" in the line, and the codec reads that
// back to the byte 200. The default options are used on both sides, which keeps the base the same.
TEST(CsvCodec, VendorCodesReachTheRecord) {
    const std::string list = RecordDefText(0, 0, 204);
    struct Case {
        const char* column;
        std::uint8_t code;
    };
    const Case cases[] = {{"SB", 100}, {"VV", 101}, {"IN", 102}, {"16", 16}, {"200", 200}};
    for (const Case& c : cases) {
        std::string line = CsvToVl2Line(std::string("204;x;0;0;") + c.column + ";Hans", list);
        Telegram t;
        ASSERT_GE(StmVl2ToBin(line, t), 0) << c.column;
        EXPECT_EQ(t.Data[0], c.code) << c.column;
        // The name must start right behind the code byte. A code written with two or four
        // characters instead of three would shift it.
        EXPECT_EQ(t.Data[1], 'H');
    }
}

// Record 323 lists the names padded to width 3 ("SB "); its CSV row names
// them, and the command line made of the row writes the same line back.
TEST(CsvCodec, PaddedCodeNamesOfRecord323SurviveTheCsvRow) {
    const std::string list = RecordDefText(0, 0, 323);
    std::string line =
        "0003230000000000"
        "001";
    for (const char* code : {"SB ", "VV ", "IN ", "01 ", "C8 "}) line += code;
    // Five codes are set above and 195 follow, which fills the 200 code fields of the record.
    for (int i = 5; i < 200; ++i) line += "01 ";
    const std::string row = Vl2ToCsvRow(line, list);
    EXPECT_EQ(row.substr(0, 30), "323;0;0;1;SB;VV;IN;1;200;1;1;1") << row;
    // StripQuotes is not needed here, as the row consists of numbers and code names and has no
    // quoted text.
    EXPECT_EQ(CsvToVl2Line(ReplaceCsvField(row, 2, "0000", ';'), list), line);
}

// A number column may carry a plus sign or blanks around the number; the
// value reaches the record as written.
TEST(CsvCodec, SignedAndBlankedNumbersReachTheRecord) {
    struct Case {
        int ken;
        const char* columns;
        // Byte offset of the number within the record's data. For record 221 it is 41: one byte
        // for the first column, then two texts of 20 bytes.
        std::size_t at;
        std::int16_t value;
    };
    const Case cases[] = {
        {221, "3;A;B;+12", 41, 12}, {221, "3;A;B; -12", 41, -12}, {221, "3;A;B;-12 ", 41, -12},
        {221, "3;A;B;  +9", 41, 9}, {206, "+7;Obst;0;1", 0, 7},   {206, " 7 ;Obst;0;1", 0, 7},
    };
    for (const Case& c : cases) {
        const std::string command = std::to_string(c.ken) + ";x;0;0;" + c.columns;
        std::string line = CsvToVl2Line(command, RecordDefText(0, 0, c.ken));
        Telegram t;
        ASSERT_GE(StmVl2ToBin(line, t), 0) << command << " -> " << line;
        // The number is stored low byte first. For -12 the bytes are F4 and FF, which combine to
        // 65524; the cast to 16 bits with sign turns that into -12 again.
        EXPECT_EQ(static_cast<std::int16_t>(t.Data[c.at] | t.Data[c.at + 1] << 8), c.value) << command;
    }
}

}  // namespace
}  // namespace records
