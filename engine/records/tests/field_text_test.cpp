// The shared per-field text rules of the VL2 writer.
#include <gtest/gtest.h>

#include "field_text.h"
#include "platform/numconv.h"

#include <algorithm>
#include <string>

namespace records::field_text {
namespace {

// Missing digits count as zero, so an empty text gives "00" and a lone sign "-00". The width is a
// minimum: a longer number stays whole and may exceed its column.
TEST(FieldText, ZeroPaddingGoesAfterTheSign) {
    EXPECT_EQ(zeroPadNumber("-12", 5), "-0012");
    EXPECT_EQ(zeroPadNumber("12", 5), "00012");
    EXPECT_EQ(zeroPadNumber("", 2), "00");
    EXPECT_EQ(zeroPadNumber("-", 3), "-00");
    EXPECT_EQ(zeroPadNumber("123456", 4), "123456");
}

// The conversions 'r' and 'R' pad with zeros after the sign, the others used here with blanks on
// the right. Unlike zeroPadNumber, the result always has the given width: a text that is too long
// keeps its first characters, so "12345" in width 3 becomes "123".
TEST(FieldText, FitFieldPadsByConversionAndCuts) {
    struct Case {
        const char* text;
        std::size_t width;
        char conversion;
        const char* out;
    };
    const Case cases[] = {
        {"7", 4, 'r', "0007"},    {"-7", 4, 'R', "-007"},    {"7", 4, 'z', "7   "}, {"7", 4, ' ', "7   "},
        {"12345", 3, 'r', "123"}, {"abcdef", 3, 'v', "abc"}, {"", 2, 'r', "00"},    {"", 2, 'i', "  "},
    };
    for (const Case& c : cases) EXPECT_EQ(fitField(c.text, c.width, c.conversion), c.out) << c.text;
}

// The ID decides the form: 204 has three characters with a leading zero, 323 has the bare name or
// two digits. With vx 0 a number is hexadecimal, with vx 1 decimal, so 16 gives "010" or "016" for
// 204. For 323 the codes 0, 150 and 201 in the table have no text and give an empty one. ID 200
// has one digit, and 0x3A keeps just its last, "A".
TEST(FieldText, FieldCodes) {
    struct Case {
        int code;
        std::uint16_t ken;
        std::int32_t vx;
        const char* out;
    };
    const Case cases[] = {
        {100, 204, 0, "0SB"}, {101, 204, 0, "0VV"}, {102, 204, 1, "0IN"}, {100, 323, 0, "SB"}, {16, 323, 0, "10"},
        {16, 204, 0, "010"},  {200, 204, 0, "0C8"}, {201, 323, 0, ""},    {0, 323, 0, ""},     {16, 323, 1, "16"},
        {16, 204, 1, "016"},  {150, 323, 1, ""},    {0x3A, 200, 0, "A"},  {5, 200, 1, "5"},
    };
    for (const Case& c : cases) EXPECT_EQ(codeFieldText(c.code, c.ken, c.vx), c.out) << c.code << " " << c.ken;
}

// namedCode wants an exact name with at most one leading zero, in capitals. It does not accept the
// trailing blank of "SB ", which CsvColumnCode does. value_or(0) turns "no name" into 0, which is
// none of the three codes.
TEST(FieldText, CodeNamesAndNumberColumns) {
    for (const auto& [text, code] :
         {std::pair{"SB", 100}, std::pair{"0SB", 100}, std::pair{"VV", 101}, std::pair{"0IN", 102}, std::pair{"SB ", 0},
          std::pair{"1SB", 0}, std::pair{"00SB", 0}, std::pair{"sb", 0}, std::pair{"", 0}})
        EXPECT_EQ(namedCode(text).value_or(0), code) << text;
    // Blanks around the number and a plus sign are removed, a minus sign stays. If no digits are
    // left the column is empty, while a blank between digits is kept.
    for (const auto& [column, number] : {std::pair{"+12", "12"}, std::pair{" -12", "-12"}, std::pair{" 7 ", "7"},
                                         std::pair{"   ", ""}, std::pair{"+", ""}, std::pair{"1 2", "1 2"}})
        EXPECT_EQ(numberColumn(column), number) << column;
}

// Values up to max are padded decimal numbers. Above it, 100 to 102 become names, with a leading
// zero if the width allows; even width 4 gives the three characters "0IN". Another value such as
// 150 is put as a single byte, 0x96, behind zeros. 201 and 65535 fall back to the default def. The
// last case shows that max decides: with 9999, 150 is an ordinary number.
TEST(FieldText, WordFields) {
    struct Case {
        std::uint32_t value;
        std::size_t width;
        int def;
        std::int32_t max;
        std::string out;
    };
    const Case cases[] = {
        {5, 2, 0, 99, "05"},
        {99, 2, 0, 99, "99"},
        {100, 2, 0, 99, "SB"},
        {101, 3, 0, 99, "0VV"},
        {102, 4, 0, 99, "0IN"},
        {150, 2, 0, 99, std::string("0\x96")},
        {150, 3, 0, 99, std::string("00\x96")},
        {201, 2, 0, 99, "00"},
        {65535, 4, 1, 99, "0001"},
        {150, 4, 0, 9999, "0150"},
    };
    for (const Case& c : cases) EXPECT_EQ(wordFieldText(c.value, c.width, c.def, c.max), c.out) << c.value;
}

// The width is a minimum here too, so five digits asked for in width 4 are not cut.
TEST(FieldText, HexUpper) {
    EXPECT_EQ(hexUpper(0xFF, 4), "00FF");
    EXPECT_EQ(hexUpper(0xDEADBEEF, 8), "DEADBEEF");
    EXPECT_EQ(hexUpper(0x12345, 4), "12345");
}

}  // namespace
}  // namespace records::field_text

namespace records::field_text {
namespace {

// The number readers against the run time's rules as the platform layer
// implements them, over texts that reach every branch.
TEST(FieldText, NumberReadersGiveWhatStrtolGives) {
    const std::string texts[] = {
        "",
        "0",
        "7",
        "0007",
        "-12",
        "+12",
        "  42",
        "\t-5x",
        "- 5",
        "+-5",
        "-",
        "+",
        "12-3",
        "999999999",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "4294967295",
        "4294967296",
        "99999999999999",
        "-99999999999",
        "00000000000000000042",
        "1.5",
        "abc",
        " \n 8",
        "0x10",
    };
    // The texts surround the limits of signed and unsigned 32-bit numbers and include signs
    // without digits. "0x10" must give 0 in base 10, since reading ends at the "x".
    for (const std::string& t : texts) {
        EXPECT_EQ(atoiText(t), platform::atoi32(t)) << t;
        // From the first character that is no white space on, the scan reads
        // what strtol and strtoul read.
        const std::size_t at = std::min(t.size(), t.find_first_not_of(" \t\n"));
        EXPECT_EQ(scanDecimal(t, at).asLong(), platform::strtol32(t.substr(at), 10)) << t;
        EXPECT_EQ(scanDecimal(t, at).asUnsignedLong(), platform::strtoul32(t.substr(at), 10)) << t;
    }
}

TEST(FieldText, NumberCharacters) {
    // Large enough for both functions: a 64-bit decimal number with its sign has at most 20
    // characters, and the longest hexadecimal case asks for 16.
    char buf[24];
    const std::pair<std::int64_t, const char*> decimals[] = {
        {0, "0"}, {7, "7"}, {-12, "-12"}, {4294967295, "4294967295"}, {-2147483648LL, "-2147483648"}};
    for (auto [v, text] : decimals) EXPECT_EQ(std::string(buf, decimalChars(buf, v)), text) << v;
    struct HexCase {
        std::uint32_t v;
        int digits;
        bool upper;
        const char* text;
    };
    const HexCase hexes[] = {{0, 0, true, "0"},
                             {0, 4, true, "0000"},
                             {0xAB, 1, false, "ab"},
                             {0xAB, 4, true, "00AB"},
                             {0xDEADBEEF, 8, true, "DEADBEEF"},
                             {0x12345, 4, true, "12345"},
                             {5, 16, true, "0000000000000005"}};
    // The digit count is a minimum, and zero still gives one digit when 0 digits are asked for.
    for (const HexCase& c : hexes) EXPECT_EQ(std::string(buf, hexChars(buf, c.v, c.digits, c.upper)), c.text) << c.v;
    // appendFitted follows the padding and cutting rules of fitField but adds to the text already
    // there, so the "x" must survive in front.
    std::string out = "x";
    appendFitted(out, "-7", 4, 'R');
    appendFitted(out, "abc", 2, ' ');
    EXPECT_EQ(out, "x-007ab");
}

}  // namespace
}  // namespace records::field_text
