/*
 * Checks 64-bit integers held as a signed high word and an unsigned low word: arithmetic,
 * comparison, conversion to and from 32 bits and decimal text, and the stored byte order. Most
 * cases are lists run through parameterised tests, which build pairs with fromInt64 and compare
 * results through toInt64. Outcomes are reported as a status next to an output argument, so the
 * tests check both, including what the output holds after a failure.
 */
#include "tables/int64_pair.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace tables;

// Cases show by their names in test listings.
template <typename T>
requires requires(const T& t) { t.name; }
// Applies to the case structs here through their `name` member; types without one are printed by
// GoogleTest's default.
void PrintTo(const T& c, std::ostream* os) { *os << c.name; }

constexpr std::int64_t kMin = INT64_MIN;
constexpr std::int64_t kMax = INT64_MAX;
// The largest integer whose square stays below 2^63.
constexpr std::int64_t kRoot = 3037000499;
// Preset into outputs before a call. No case expects this value as a result, so a write that
// should not have happened shows up.
const int64_pair kUntouched = fromInt64(0x0123456789ABCDEF);

using BinaryOp = I64Status (*)(const int64_pair&, const int64_pair&, int64_pair&);

// Operands are plain integers, turned into pairs by the test body.
struct BinaryCase {
    const char* name;
    BinaryOp op;
    std::int64_t a;
    std::int64_t b;
    I64Status status;
    std::optional<std::int64_t> result;  // nullopt: the result stays untouched
};

class BinaryOps : public ::testing::TestWithParam<BinaryCase> {};

// A given result is checked even if the status is an overflow, as addition and subtraction store
// the wrapped value. Without one, the output must still hold its preset.
TEST_P(BinaryOps, StatusAndResult) {
    const BinaryCase& c = GetParam();
    int64_pair out = kUntouched;
    EXPECT_EQ(c.op(fromInt64(c.a), fromInt64(c.b), out), c.status);
    if (c.result)
        EXPECT_EQ(toInt64(out), *c.result);
    else
        EXPECT_EQ(out, kUntouched);
}

// Addition and subtraction wrap and store on overflow; multiplication, division and remainder
// refuse and store nothing. Some refusals are stricter than the range demands: -2^62 times 2 is
// exactly the smallest value, yet it counts as overflow, as does the smallest value times 1.
// Likewise -1 minus the smallest value is the largest, which fits, but is still reported as
// overflow. Division truncates toward zero, -7 / 2 = -3, and the remainder takes the dividend's
// sign, -7 mod 2 = -1.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, BinaryOps,
    ::testing::Values(
        BinaryCase{"AddWrapsAndReportsOverflow", i64_add, kMax, 1, kI64Overflow, kMin},
        BinaryCase{"AddCarriesIntoHighWord", i64_add, 0xFFFFFFFF, 1, kI64Ok, 0x100000000},
        BinaryCase{"AddMixedSigns", i64_add, -5, 3, kI64Ok, -2},
        BinaryCase{"SubOfSmallestStoresWrapped", i64_sub, -1, kMin, kI64Overflow, kMax},
        BinaryCase{"SubBorrows", i64_sub, 0x100000000, 1, kI64Ok, 0xFFFFFFFF},
        BinaryCase{"SubOverflowWraps", i64_sub, kMin, 1, kI64Overflow, kMax},
        BinaryCase{"MulRootSquared", i64_mul, kRoot, kRoot, kI64Ok, kRoot* kRoot},
        BinaryCase{"MulNextRootOverflows", i64_mul, kRoot + 1, kRoot + 1, kI64Overflow, std::nullopt},
        BinaryCase{"MulReachingSmallestRefused", i64_mul, -(std::int64_t{1} << 62), 2, kI64Overflow, std::nullopt},
        BinaryCase{"MulByOneKeepsValue", i64_mul, -(std::int64_t{1} << 62), 1, kI64Ok, -(std::int64_t{1} << 62)},
        BinaryCase{"MulSignsCombine", i64_mul, -7, -6, kI64Ok, 42},
        BinaryCase{"MulSmallestOperandRefused", i64_mul, kMin, 1, kI64Overflow, std::nullopt},
        BinaryCase{"MulByZero", i64_mul, -12345, 0, kI64Ok, 0},
        BinaryCase{"DivNegativeDividend", i64_div, -7, 2, kI64Ok, -3},
        BinaryCase{"DivNegativeDivisor", i64_div, 7, -2, kI64Ok, -3},
        BinaryCase{"DivByZero", i64_div, 7, 0, kI64DivideByZero, std::nullopt},
        BinaryCase{"DivSmallestRefused", i64_div, kMin, 2, kI64Overflow, std::nullopt},
        BinaryCase{"DivLarge", i64_div, kMax, 0x100000000, kI64Ok, kMax / 0x100000000},
        BinaryCase{"ModNegativeDividend", i64_mod, -7, 2, kI64Ok, -1},
        BinaryCase{"ModNegativeDivisor", i64_mod, 7, -2, kI64Ok, 1},
        BinaryCase{"ModByZero", i64_mod, 7, 0, kI64DivideByZero, std::nullopt},
        BinaryCase{"ModSmallestRefused", i64_mod, 5, kMin, kI64Overflow, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds pairs instead of integers so that a case can set each word directly.
struct CompareCase {
    const char* name;
    int64_pair a;
    int64_pair b;
    I64Status cmp;
};

class Comparisons : public ::testing::TestWithParam<CompareCase> {};

// Derives the six expected relation results from the one three-way result, so the relations cannot
// drift from i64_cmp. They answer with a status, kI64Ok or kI64NotHolding, not with a bool.
TEST_P(Comparisons, AllRelationsAgree) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(i64_cmp(c.a, c.b), c.cmp);
    auto holds = [](bool r) { return r ? kI64Ok : kI64NotHolding; };
    EXPECT_EQ(i64_lt(c.a, c.b), holds(c.cmp == kI64Less));
    EXPECT_EQ(i64_gt(c.a, c.b), holds(c.cmp == kI64Greater));
    EXPECT_EQ(i64_le(c.a, c.b), holds(c.cmp != kI64Greater));
    EXPECT_EQ(i64_ge(c.a, c.b), holds(c.cmp != kI64Less));
    EXPECT_EQ(i64_eq(c.a, c.b), holds(c.cmp == kI64Equal));
    EXPECT_EQ(i64_ne(c.a, c.b), holds(c.cmp != kI64Equal));
}

// The high words decide first, as signed numbers, and the low words break a tie as unsigned ones.
// {0, 0xFFFFFFFF} is 4294967295, one less than {1, 0}; read as signed, its low word would be -1.
// {-1, 0x80000000} is -2147483648, one more than {-1, 0x7FFFFFFF}.
INSTANTIATE_TEST_SUITE_P(Relations, Comparisons,
                         ::testing::Values(CompareCase{"LowWordIsUnsigned", {0, 0xFFFFFFFF}, {1, 0}, kI64Less},
                                           CompareCase{"MinusOneBelowZero", fromInt64(-1), fromInt64(0), kI64Less},
                                           CompareCase{"HighWordIsSigned", fromInt64(1), fromInt64(-1), kI64Greater},
                                           CompareCase{"Equal", fromInt64(kMin), fromInt64(kMin), kI64Equal},
                                           CompareCase{
                                               "LowWordsDecide", {-1, 0x80000000}, {-1, 0x7FFFFFFF}, kI64Greater}),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest value has no positive counterpart, since 2^63 is one past the largest, so both
// calls refuse and leave the output alone.
TEST(Int64Pair, NegationAndAbsoluteValueRefuseTheSmallest) {
    int64_pair out = kUntouched;
    EXPECT_EQ(i64_neg(kI64Min, out), kI64Overflow);
    EXPECT_EQ(i64_abs(kI64Min, out), kI64Overflow);
    EXPECT_EQ(out, kUntouched);
    // With a low word of 0 the carry of the negation has to reach the high word: {1, 0} becomes
    // {-1, 0}.
    ASSERT_EQ(i64_neg(fromInt64(0x100000000), out), kI64Ok);
    EXPECT_EQ(toInt64(out), -0x100000000);
    ASSERT_EQ(i64_abs(fromInt64(-42), out), kI64Ok);
    EXPECT_EQ(toInt64(out), 42);
    ASSERT_EQ(i64_neg(fromInt64(0), out), kI64Ok);
    EXPECT_EQ(toInt64(out), 0);
}

// Operands are passed by reference, so an operation that stored one result word before it had read
// both operands would spoil its own input here.
TEST(Int64Pair, ResultMayAliasAnOperand) {
    int64_pair v = fromInt64(-7);
    ASSERT_EQ(i64_mul(v, v, v), kI64Ok);
    EXPECT_EQ(toInt64(v), 49);
    ASSERT_EQ(i64_sub(v, v, v), kI64Ok);
    EXPECT_EQ(toInt64(v), 0);
}

TEST(Int64Pair, MakeEvenAndThirtyTwoBitConversions) {
    int64_pair out = kUntouched;
    EXPECT_EQ(i64_make_even(fromInt64(4), out), kI64Ok);
    // An even input succeeds without a write, so the caller must not expect a copy in the output.
    EXPECT_EQ(out, kUntouched);
    // Odd values go up by one, so -3 becomes -2, and the largest value, which is odd, has nowhere
    // to go.
    EXPECT_EQ(i64_make_even(fromInt64(-3), out), kI64Ok);
    EXPECT_EQ(toInt64(out), -2);
    EXPECT_EQ(i64_make_even(kI64Max, out), kI64Overflow);

    // The sign extends into the high word: -5 gives high word -1 and low word 2^32 - 5 =
    // 0xFFFFFFFB.
    i64_from_i32(-5, out);
    EXPECT_EQ(out, (int64_pair{-1, 0xFFFFFFFB}));
    i64_from_i32(INT32_MAX, out);
    EXPECT_EQ(out, (int64_pair{0, 0x7FFFFFFF}));

    std::int32_t v = 0;
    // A value out of range is reported, but the low word is stored all the same: 2^31 arrives as
    // INT32_MIN. The status has to be checked before the number is used.
    EXPECT_EQ(i64_to_i32(fromInt64(std::int64_t{1} << 31), v), kI64BadNumber);
    EXPECT_EQ(v, INT32_MIN);
    EXPECT_EQ(i64_to_i32(fromInt64(-1), v), kI64Ok);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(i64_to_i32(fromInt64(INT32_MIN), v), kI64Ok);
    EXPECT_EQ(i64_to_i32(fromInt64(std::int64_t{INT32_MIN} - 1), v), kI64BadNumber);
}

// The text is a std::string, not a char pointer, so that a case can contain a zero byte.
struct ParseCase {
    const char* name;
    std::string text;
    I64Status status;
    std::int64_t value;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

// Unlike refused arithmetic, a failed parse does overwrite the output, with 0.
TEST_P(Parse, TextToValue) {
    const ParseCase& c = GetParam();
    int64_pair out = kUntouched;
    EXPECT_EQ(i64_parse(c.text, out), c.status);
    EXPECT_EQ(toInt64(out), c.value);
}

// Blanks and tabs may stand before the sign and between sign and digits, but after the digits just
// a blank or a zero byte ends the number; a tab there makes it bad. Too many digits are not
// caught: 9223372036854775808 wraps to the smallest value with status kI64Ok. The explicit length
// 4 is needed to keep the zero byte and the x behind it in the string.
INSTANTIATE_TEST_SUITE_P(Decimal, Parse,
                         ::testing::Values(ParseCase{"Empty", "", kI64BadNumber, 0},
                                           ParseCase{"BlanksAndSignOnly", "  - \t", kI64BadNumber, 0},
                                           ParseCase{"PlusAndLeadingZeros", "+007", kI64Ok, 7},
                                           ParseCase{"BlanksBetweenSignAndDigits", " \t-  42", kI64Ok, -42},
                                           ParseCase{"StopsAtBlank", "42 abc", kI64Ok, 42},
                                           ParseCase{"LetterAfterDigits", "12x", kI64BadNumber, 0},
                                           ParseCase{"TabAfterDigits", "12\t", kI64BadNumber, 0},
                                           ParseCase{"StopsAtTerminator", std::string("12\0x", 4), kI64Ok, 12},
                                           ParseCase{"Smallest", "-9223372036854775808", kI64Ok, kMin},
                                           ParseCase{"Largest", "9223372036854775807", kI64Ok, kMax},
                                           ParseCase{"BeyondRangeWraps", "9223372036854775808", kI64Ok, kMin},
                                           ParseCase{"TwoSigns", "--1", kI64BadNumber, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    std::int64_t value;
    const char* text;
};

class Format : public ::testing::TestWithParam<FormatCase> {};

// Parsing the expected text again ties both directions together, so the two cannot disagree on any
// listed value.
TEST_P(Format, ValueToTextAndBack) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(i64_format(fromInt64(c.value)), c.text);
    int64_pair back;
    EXPECT_EQ(i64_parse(c.text, back), kI64Ok);
    EXPECT_EQ(toInt64(back), c.value);
}

// Chosen for the edges of digit conversion: zero must still give one digit, the smallest value
// cannot be negated first, 10^18 has a long run of zeros to keep, and 2^32 has a low word of 0.
INSTANTIATE_TEST_SUITE_P(Decimal, Format,
                         ::testing::Values(FormatCase{"Zero", 0, "0"}, FormatCase{"MinusFive", -5, "-5"},
                                           FormatCase{"TenToThe18", 1000000000000000000, "1000000000000000000"},
                                           FormatCase{"Largest", kMax, "9223372036854775807"},
                                           FormatCase{"Smallest", kMin, "-9223372036854775808"},
                                           FormatCase{"CrossesWords", 0x100000000, "4294967296"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The high word 0x01020304 comes first as 04 03 02 01, then the low word as 08 07 06 05. A plain
// little-endian 64-bit write would start with 08, so the two layouts cannot be swapped for one
// another.
TEST(Int64Pair, SerialisedHighWordFirstEachLittleEndian) {
    std::array<std::uint8_t, 8> bytes{};
    platform::ByteWriter w(bytes);
    writePair(w, fromInt64(0x0102030405060708));
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}));
    platform::ByteReader r(bytes);
    EXPECT_EQ(toInt64(readPair(r)), 0x0102030405060708);
}

}  // namespace
