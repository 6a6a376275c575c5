// The value forms of the record conversion: escaped text, VARSTRUCT values
// in the binary and the text form, and the "ECO1" code, byte for byte.
#include "tables/value_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/field_list.h"

namespace {

using namespace tables;
using Bytes = std::vector<std::uint8_t>;

// A literal passed here ends at its first zero byte, which does no harm as escaped text holds
// none.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b, std::size_t n) {
    return std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// The size of the output span is the limit vardata_conv() works to, and written tells how much it
// used. The result is 0 even when the output was cut, so this expectation holds in the capacity
// cases too.
Bytes escape(const Bytes& src, std::size_t capacity = 6000) {
    Bytes out(capacity, 0xEE);
    std::uint16_t written = 0;
    EXPECT_EQ(vardata_conv(src, out, written, kToScale), 0);
    out.resize(written);
    return out;
}
Bytes unescape(std::string_view text, std::size_t capacity = 6000) {
    Bytes out(capacity, 0xEE);
    std::uint16_t written = 0;
    EXPECT_EQ(vardata_conv(bytesOf(text), out, written, QT2HOST), 0);
    out.resize(written);
    return out;
}

struct EscapeCase {
    const char* name;
    Bytes bytes;
    std::string text;
};

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, BothWays) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(escape(c.bytes), bytesOf(c.text));
    EXPECT_EQ(unescape(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Escaping,
    ::testing::Values(EscapeCase{"zero_mark_and_esc", {0x41, 0x00, 0x40, 0x1B, 0x7A}, "A@00@40@1Bz"},
                      EscapeCase{"controls_to_31", {0x01, 0x1F, 0x20}, "@01@1F "},
                      EscapeCase{"high_bytes_pass", {0x7F, 0x80, 0xE4, 0xFF}, "\x7F\x80\xE4\xFF"},
                      EscapeCase{"empty", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Escaping, EveryByteRoundTripsAndNeverYieldsZeroOrEsc) {
    Bytes all;
    for (int b = 255; b >= 0; --b) all.push_back(static_cast<std::uint8_t>(b));
    const Bytes text = escape(all);
    // 33 bytes are escaped, the 32 below 0x20 and the mark @ itself, and each grows from one
    // character to three: 256 + 66 = 322.
    EXPECT_EQ(text.size(), 256u + 2u * 33u);
    for (std::uint8_t c : text) {
        EXPECT_NE(c, 0);
        EXPECT_NE(c, 0x1B);
    }
    EXPECT_EQ(unescape(std::string(text.begin(), text.end())), all);
}

TEST(Escaping, StopsBeforeWhatWouldPassTheCapacity) {
    // An escape is written whole or not at all.
    EXPECT_EQ(escape({'A', 0x01, 'B'}, 3), bytesOf("A"));
    // A takes one byte and @01 three, so 4 is the least capacity that holds both. With 3 the
    // conversion stops at the escape and does not go on to B, which would still have fitted.
    EXPECT_EQ(escape({'A', 0x01, 'B'}, 4), bytesOf("A@01"));
    EXPECT_EQ(escape({'A', 0x01, 'B'}, 5), bytesOf("A@01B"));
    // On the way back the capacity counts decoded bytes, not characters of the text.
    EXPECT_EQ(unescape("A@01B", 2), (Bytes{'A', 0x01}));
    EXPECT_EQ(unescape("A@01B", 0), Bytes{});
}

struct MalformedCase {
    const char* name;
    std::string text;
    Bytes bytes;
};

class MalformedEscape : public ::testing::TestWithParam<MalformedCase> {};

// What the C library's hexadecimal conversion makes of the two characters.
TEST_P(MalformedEscape, ReadAsFarAsTheConversionGoes) { EXPECT_EQ(unescape(GetParam().text), GetParam().bytes); }

// A mark uses up the two characters after it even when they are no digits: in @1Gx the 1 is read,
// G is dropped and x stands for itself. A sign or a leading blank is taken as well, so @-1 gives
// -1, stored as 0xFF. Where the text ends early, what is left is read, and nothing at all reads as
// zero.
INSTANTIATE_TEST_SUITE_P(
    Escapes, MalformedEscape,
    ::testing::Values(MalformedCase{"no_digit", "@G1x", {0x00, 'x'}}, MalformedCase{"one_digit", "@1Gx", {0x01, 'x'}},
                      MalformedCase{"lower_case", "@1bx", {0x1B, 'x'}}, MalformedCase{"minus_one", "@-1", {0xFF}},
                      MalformedCase{"blank_first", "@ 9", {0x09}}, MalformedCase{"hex_prefix", "@0x", {0x00}},
                      MalformedCase{"one_character_left", "A@4", {'A', 0x04}},
                      MalformedCase{"mark_at_the_end", "A@", {'A', 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- VARSTRUCT ---

// A varall value: length word, sub-type, elements, all little-endian.
Bytes varall(std::uint16_t length, std::uint16_t typ, const Bytes& elements, std::size_t field) {
    // The length is passed apart from the elements so that a case can make them disagree; a
    // matching value has elements.size() + 2, as the word counts the sub-type but not itself. The
    // field must hold at least elements.size() + 4 bytes, since the copy below has no bounds
    // check.
    Bytes b(field, 0);
    b[0] = static_cast<std::uint8_t>(length);
    b[1] = static_cast<std::uint8_t>(length >> 8);
    b[2] = static_cast<std::uint8_t>(typ);
    b[3] = static_cast<std::uint8_t>(typ >> 8);
    std::copy(elements.begin(), elements.end(), b.begin() + 4);
    return b;
}

TEST(Lsvvst, ReceivedTextOfOneLongElement) {
    // Sub-type 2, one 32-bit element 5, both most significant byte first.
    const std::string text = "@00@02@00@00@00@05";
    Bytes field(20, 0xEE);
    std::uint16_t written = 0, status = 0;
    std::vector<std::string> trace;
    EXPECT_EQ(qtr_lsvvst(bytesOf(text), static_cast<std::uint16_t>(text.size()), field, written, QT2HOST, 1, status,
                         [&](const std::string& line) { trace.push_back(line); }),
              0);
    // Two bytes of length, two of sub-type and four of element. The length word says 6 as it
    // leaves itself out, and the 0xEE behind shows that nothing is written after the value.
    EXPECT_EQ(written, 8);
    EXPECT_EQ(Bytes(field.begin(), field.begin() + 9), (Bytes{6, 0, 2, 0, 5, 0, 0, 0, 0xEE}));
    EXPECT_EQ(trace, (std::vector<std::string>{"qtr_lsvvst: mode = QT2HOST.\n", "qtr_lsvvst: varall.varTyp=2\n",
                                               "qtr_lsvvst: rlen=12\n"}));
    // And back: the same text.
    Bytes out(100, 0);
    // The source length is what the length word says, 6, not the 20 bytes of the field. The trace
    // callback may be left out.
    EXPECT_EQ(qtr_lsvvst(field, 6, out, written, kToScale, 1, status), 0);
    EXPECT_EQ(textOf(out, written), text);
}

struct SubTypeCase {
    const char* name;
    std::uint16_t typ;
    Bytes elements;    // PC order
    std::string text;  // scale order (INMO 1), escaped
};

class LsvvstSubTypes : public ::testing::TestWithParam<SubTypeCase> {};

// The way back starts from the expected text, not from the one just made, so an error that cancels
// itself out over a round trip still shows.
TEST_P(LsvvstSubTypes, GoldenTextAndBack) {
    const SubTypeCase& c = GetParam();
    const Bytes record = varall(static_cast<std::uint16_t>(c.elements.size() + 2), c.typ, c.elements, 40);
    Bytes text(200, 0);
    std::uint16_t written = 0, status = 0;
    ASSERT_EQ(qtr_lsvvst(record, static_cast<std::uint16_t>(c.elements.size() + 2), text, written, kToScale, 1, status),
              0);
    EXPECT_EQ(textOf(text, written), c.text);

    Bytes back(40, 0);
    ASSERT_EQ(qtr_lsvvst(bytesOf(c.text), static_cast<std::uint16_t>(c.text.size()), back, written, QT2HOST, 1, status),
              0);
    EXPECT_EQ(written, c.elements.size() + 4);
    // Both buffers are zero behind the value, so this also shows that nothing was written past it.
    EXPECT_EQ(back, record);
}

// Bytes are turned round within an element: longs makes 41 22 33 44 out of 44 33 22 41. In pairs
// the two halves are turned separately and keep their places, and sub-type 0 is escaped but not
// reordered.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LsvvstSubTypes,
    ::testing::Values(SubTypeCase{"bytes", 0, {'A', 0x01, 'C'}, "@00@00A@01C"},
                      SubTypeCase{"shorts", 1, {0x02, 0x01, 0x04, 0x03}, "@00@01@01@02@03@04"},
                      SubTypeCase{"longs", 2, {0x44, 0x33, 0x22, 0x41}, "@00@02A\"3D"},
                      SubTypeCase{
                          "pairs", 3, {0x04, 0x03, 0x02, 0x01, 0x48, 0x47, 0x46, 0x45}, "@00@03@01@02@03@04EFGH"},
                      SubTypeCase{"longs_four", 4, {0x5A, 0x59, 0x58, 0x57}, "@00@04WXYZ"},
                      SubTypeCase{"shorts_five", 5, {0x62, 0x61}, "@00@05ab"}),
    [](const auto& info) { return std::string(info.param.name); });

// With the flag at 0 even the sub-type goes out low byte first, as @01@00.
TEST(Lsvvst, PcOrderWithoutTheFlag) {
    const Bytes record = varall(4, 1, {0x02, 0x01}, 8);
    Bytes text(50, 0);
    std::uint16_t written = 0, status = 0;
    qtr_lsvvst(record, 4, text, written, kToScale, 0, status);
    EXPECT_EQ(textOf(text, written), "@01@00@02@01");
}

TEST(Lsvvst, TextFormLimitsTheElements) {
    // Sub-type 5 takes three elements from a text, sub-type 4 ten.
    std::string text = "@00@05" + std::string(8, 'x');
    Bytes field(40, 0);
    std::uint16_t written = 0, status = 0;
    qtr_lsvvst(bytesOf(text), static_cast<std::uint16_t>(text.size()), field, written, QT2HOST, 1, status);
    // Eight characters would be four 16-bit elements; the three taken make 6 bytes, and with the
    // sub-type the length word becomes 8. The field has room for the fourth, so the limit comes
    // from the sub-type.
    EXPECT_EQ(written, 4 + 3 * 2);
    EXPECT_EQ(field[0], 8);
    text = "@00@04" + std::string(11 * 4, 'y');
    Bytes wide(100, 0);
    qtr_lsvvst(bytesOf(text), static_cast<std::uint16_t>(text.size()), wide, written, QT2HOST, 1, status);
    EXPECT_EQ(written, 4 + 10 * 4);
}

TEST(Lsvvst, FieldAndTextEndWithTheLastWholeElement) {
    const std::string text = "@00@02ABCDEFGH";
    Bytes field(10, 0xEE);  // room for one 32-bit element only
    std::uint16_t written = 0, status = 0;
    qtr_lsvvst(bytesOf(text), static_cast<std::uint16_t>(text.size()), field, written, QT2HOST, 1, status);
    EXPECT_EQ(written, 8);
    // The head takes 4 of the 10 bytes, and the 6 left hold one element and two untouched bytes.
    // The length word counts what was stored, not what the text offered.
    EXPECT_EQ(Bytes(field.begin(), field.begin() + 8), (Bytes{6, 0, 2, 0, 'D', 'C', 'B', 'A'}));
    EXPECT_EQ(field[8], 0xEE);
    // A text that ends inside an element leaves that element out.
    Bytes other(20, 0);
    qtr_lsvvst(bytesOf("@00@02ABCDEF"), 12, other, written, QT2HOST, 1, status);
    EXPECT_EQ(written, 8);
    EXPECT_EQ(other[0], 6);
}

TEST(Lsvvst, SourceLengthCutsTheText) {
    // The value text ends where the caller says, even inside the buffer.
    Bytes field(20, 0);
    std::uint16_t written = 0, status = 0;
    // Eight characters reach as far as AB, so CD is ignored and one 16-bit element arrives, turned
    // round.
    qtr_lsvvst(bytesOf("@00@01ABCD"), 8, field, written, QT2HOST, 1, status);
    EXPECT_EQ(written, 6);
    EXPECT_EQ(field[4], 'B');
    EXPECT_EQ(field[5], 'A');
}

// The length word and the source length both claim 200, but 8 bytes less the head leave four to
// read.
TEST(Lsvvst, LengthWordBeyondTheFieldReadsTheFieldOnly) {
    const Bytes record = varall(200, 0, {'a', 'b', 'c', 'd'}, 8);
    Bytes text(100, 0);
    std::uint16_t written = 0, status = 0;
    qtr_lsvvst(record, 200, text, written, kToScale, 1, status);
    EXPECT_EQ(textOf(text, written), "@00@00abcd");
}

TEST(Lsvvst, SubTypeAboveFiveIsRefusedBothWays) {
    Bytes text(100, 0);
    std::uint16_t written = 0, status = 0;
    EXPECT_EQ(qtr_lsvvst(varall(6, 7, {1, 2, 3, 4}, 10), 6, text, written, kToScale, 1, status), 4);
    EXPECT_EQ(status, kVarTypeRefused);
    Bytes field(10, 0xEE);
    // Cleared because the first call has set it; otherwise the status check below would pass
    // whatever the second call did.
    status = 0;
    EXPECT_EQ(qtr_lsvvst(bytesOf("@00@07ABCD"), 10, field, written, QT2HOST, 1, status), 4);
    EXPECT_EQ(status, kVarTypeRefused);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(field, Bytes(10, 0xEE));
}

struct ArrayCase {
    const char* name;
    Bytes record;  // PC order
    Bytes block;   // scale order (INMO 1)
    char scaleType;
};

class ArrayConv : public ::testing::TestWithParam<ArrayCase> {};

// Unlike the text form, the binary form keeps its size, so block and record are equally long.
// Length word and sub-type are turned along with the elements.
TEST_P(ArrayConv, RecordToBlockAndBack) {
    const ArrayCase& c = GetParam();
    Bytes block(c.record.size(), 0);
    std::uint16_t status = 0;
    ASSERT_EQ(
        array_conv(c.record, block, static_cast<std::uint16_t>(c.record.size()), kToScale, 1, c.scaleType, status), 0);
    EXPECT_EQ(block, c.block);
    Bytes record(c.record.size(), 0);
    ASSERT_EQ(array_conv(c.block, record, static_cast<std::uint16_t>(c.block.size()), QT2HOST, 1, c.scaleType, status),
              0);
    EXPECT_EQ(record, c.record);
}

// With sub-type 0 the length does not limit the copy: 5 covers the sub-type and three bytes, yet
// the fourth, d, goes along.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ArrayConv,
    ::testing::Values(
        ArrayCase{"bytes_copy_the_rest", {5, 0, 0, 0, 'a', 'b', 'c', 'd'}, {0, 5, 0, 0, 'a', 'b', 'c', 'd'}, 'S'},
        ArrayCase{"longs", {6, 0, 2, 0, 0x14, 0x13, 0x12, 0x11}, {0, 6, 0, 2, 0x11, 0x12, 0x13, 0x14}, 'S'},
        ArrayCase{"pairs",
                  {10, 0, 3, 0, 0x24, 0x23, 0x22, 0x21, 0x28, 0x27, 0x26, 0x25},
                  {0, 10, 0, 3, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28},
                  'A'},
        ArrayCase{"longs_four", {6, 0, 4, 0, 0x34, 0x33, 0x32, 0x31}, {0, 6, 0, 4, 0x31, 0x32, 0x33, 0x34}, 'S'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArrayConv, OutwardCountsTheSubTypeAmongTheElements) {
    // Length 4 is one 16-bit element and the sub-type; the way out divides
    // the whole length and turns a second element round, still within the field.
    const Bytes record{4, 0, 1, 0, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05};
    Bytes block(10, 0);
    std::uint16_t status = 0;
    array_conv(record, block, 10, kToScale, 1, 'S', status);
    EXPECT_EQ(block, (Bytes{0, 4, 0, 1, 0x01, 0x02, 0x03, 0x04, 0, 0}));
    Bytes back(10, 0);
    // Inward the sub-type is taken off first: (4 - 2) / 2 is one element, so the second one in the
    // block is left out.
    array_conv(block, back, 10, QT2HOST, 1, 'S', status);
    EXPECT_EQ(back, (Bytes{4, 0, 1, 0, 0x02, 0x01, 0, 0, 0, 0}));
}

TEST(ArrayConv, BinaryLimitsDependOnTheScaleType) {
    // Sub-type 5: three elements on a type S scale, 948 on others.
    const Bytes block{0, 10, 0, 5, 0, 1, 0, 2, 0, 3, 0, 4};
    std::uint16_t status = 0;
    Bytes onS(12, 0), onA(12, 0);
    array_conv(block, onS, 12, QT2HOST, 1, 'S', status);
    array_conv(block, onA, 12, QT2HOST, 1, 'A', status);
    // Length 10 stands for four elements. The limit drops the fourth, but the length word is
    // passed on as 10, whereas the text form writes the length it stored.
    EXPECT_EQ(onS, (Bytes{10, 0, 5, 0, 1, 0, 2, 0, 3, 0, 0, 0}));
    EXPECT_EQ(onA, (Bytes{10, 0, 5, 0, 1, 0, 2, 0, 3, 0, 4, 0}));
}

TEST(ArrayConv, EmptyValueAndRefusedSubType) {
    std::uint16_t status = 0;
    Bytes block(8, 0xEE);
    EXPECT_EQ(array_conv(Bytes{0, 0, 2, 0, 1, 2, 3, 4}, block, 8, kToScale, 1, 'S', status), 0);
    EXPECT_EQ(block, Bytes(8, 0xEE));  // the block keeps what it had
    Bytes record(8, 0xEE);
    EXPECT_EQ(array_conv(Bytes{0, 0, 0, 2, 1, 2, 3, 4}, record, 8, QT2HOST, 1, 'S', status), 0);
    // Inward, length 0 is stored in the length word and the rest of the field is left alone;
    // outward not even the length is written.
    EXPECT_EQ(record, (Bytes{0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    Bytes refused(8, 0xEE);
    EXPECT_EQ(array_conv(Bytes{0, 6, 0, 7, 1, 2, 3, 4}, refused, 8, QT2HOST, 1, 'S', status), 4);
    EXPECT_EQ(status, kVarTypeRefused);
    EXPECT_EQ(refused, Bytes(8, 0xEE));
    status = 0;
    EXPECT_EQ(array_conv(Bytes{6, 0, 7, 0, 1, 2, 3, 4}, refused, 8, kToScale, 1, 'S', status), 4);
    EXPECT_EQ(status, kVarTypeRefused);
}

// Length 10 claims two 32-bit elements while four bytes follow the head. The record has room for
// both, so it is the end of the block that stops the conversion.
TEST(ArrayConv, NeverPastTheShorterSide) {
    // A block cut after one element converts that one only.
    const Bytes block{0, 10, 0, 2, 0x11, 0x12, 0x13, 0x14};
    Bytes record(12, 0xEE);
    std::uint16_t status = 0;
    array_conv(block, record, 12, QT2HOST, 1, 'S', status);
    EXPECT_EQ(record, (Bytes{10, 0, 2, 0, 0x14, 0x13, 0x12, 0x11, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// --- "ECO1" ---

struct EcoCase {
    const char* name;
    // The code is rearranged when file and scale are of different generations. A scale of 249
    // counts as old and one of 250 as new; two old or two new versions leave the code alone.
    std::uint16_t headerVersion;
    std::uint16_t scaleVersion;
    std::string received;
    std::string stored;
};

class Eco1 : public ::testing::TestWithParam<EcoCase> {};

TEST_P(Eco1, ReceivedStoredAndSentBack) {
    const EcoCase& c = GetParam();
    // Thirteen bytes for the code and one guard byte behind them.
    Bytes field(14, 0xEE);
    std::uint16_t written = 0;
    num_conv(c.headerVersion, c.scaleVersion, bytesOf(c.received), field, static_cast<std::uint16_t>(c.received.size()),
             QT2HOST, written);
    Bytes expected = bytesOf(c.stored);
    // A shorter code is padded with zeros up to 13 on the way in: 01234 is followed by eight of
    // them.
    expected.resize(13, 0);
    expected.push_back(0xEE);
    EXPECT_EQ(field, expected);
    Bytes telegram(20, 0);
    num_conv(c.headerVersion, c.scaleVersion, bytesOf(c.stored), telegram, static_cast<std::uint16_t>(c.stored.size()),
             kToScale, written);
    EXPECT_EQ(textOf(telegram, written), c.received);
}

// Towards the new form the last two characters move behind the leading 0, so 0123456789ABC becomes
// 0, BC, 123456789A; the second case moves them back. A code without the leading 0, or one of five
// characters, passes unchanged.
INSTANTIATE_TEST_SUITE_P(Layouts, Eco1,
                         ::testing::Values(EcoCase{"old_scale_new_file", 250, 249, "0123456789ABC", "0BC123456789A"},
                                           EcoCase{"new_scale_old_file", 200, 250, "0BC123456789A", "0123456789ABC"},
                                           EcoCase{"same_generation_old", 200, 249, "0123456789ABC", "0123456789ABC"},
                                           EcoCase{"same_generation_new", 250, 300, "0123456789ABC", "0123456789ABC"},
                                           EcoCase{"no_leading_zero", 250, 249, "5123456789ABC", "5123456789ABC"},
                                           EcoCase{"too_short_for_a_code", 250, 249, "01234", "01234"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike a short code, an empty one does not even bring the zero padding.
TEST(Eco1, EmptyValueLeavesTheField) {
    Bytes field(14, 0xEE);
    std::uint16_t written = 0;
    num_conv(250, 249, {}, field, 0, QT2HOST, written);
    EXPECT_EQ(field, Bytes(14, 0xEE));
}

}  // namespace
