/*
 * Checks text to number conversions that must give 32-bit results whatever the width of the host's
 * long. The first two groups are tables of cases, each run as its own test by a parameterized
 * fixture, and the last is a plain test of the signed conversion. The edge cases are leading
 * blanks, signs, prefixes, trailing text and values beyond the range, which stick at the nearest
 * limit instead of wrapping.
 */
#include "platform/numconv.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace platform;

struct AtoiCase {
    const char* text;
    std::int32_t value;
};

// GoogleTest finds this by argument type and prints the text of a failing case instead of its raw
// bytes.
void PrintTo(const AtoiCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Atoi32 : public ::testing::TestWithParam<AtoiCase> {};

TEST_P(Atoi32, MatchesWindowsRunTime) { EXPECT_EQ(atoi32(GetParam().text), GetParam().value); }

// 4294967297 is 2^32 + 1 and would give 1 if it wrapped. "0x1A" gives 0, as decimal reading stops
// at the x.
INSTANTIATE_TEST_SUITE_P(Cases, Atoi32,
                         ::testing::Values(AtoiCase{"0", 0}, AtoiCase{"42", 42}, AtoiCase{"  -17x", -17},
                                           AtoiCase{"+5", 5}, AtoiCase{"", 0}, AtoiCase{"abc", 0},
                                           AtoiCase{"4294967297", 2147483647}, AtoiCase{"2147483647", 2147483647},
                                           AtoiCase{"2147483648", 2147483647}, AtoiCase{"-2147483648", -2147483647 - 1},
                                           AtoiCase{"-99999999999", -2147483647 - 1}, AtoiCase{"\t12\n", 12},
                                           AtoiCase{"0x1A", 0}));

struct StrtoulCase {
    const char* text;
    int base;
    std::uint32_t value;
    std::size_t consumed;
};

void PrintTo(const StrtoulCase& c, std::ostream* os) { *os << '"' << c.text << "\" base " << c.base; }

class Strtoul32 : public ::testing::TestWithParam<StrtoulCase> {};

TEST_P(Strtoul32, MatchesWindowsRunTime) {
    // Starts at a value no case expects, so a count of 0 proves it was written.
    std::size_t used = 99;
    EXPECT_EQ(strtoul32(GetParam().text, GetParam().base, &used), GetParam().value);
    EXPECT_EQ(used, GetParam().consumed);
}

// The count includes leading blanks, sign and prefix: "  123\t" uses 2 + 3 = 5. Digits past the
// overflow still count, so the 20-digit number uses 20.
INSTANTIATE_TEST_SUITE_P(Cases, Strtoul32,
                         ::testing::Values(StrtoulCase{"4294967295", 10, 0xFFFFFFFFu, 10},
                                           StrtoulCase{"4294967296", 10, 0xFFFFFFFFu, 10},
                                           StrtoulCase{"99999999999999999999", 10, 0xFFFFFFFFu, 20},
                                           StrtoulCase{"-1", 10, 0xFFFFFFFFu, 2}, StrtoulCase{"  123\t", 10, 123u, 5},
                                           StrtoulCase{"0x1f", 16, 31u, 4}, StrtoulCase{"0x1f", 0, 31u, 4},
                                           StrtoulCase{"017", 0, 15u, 3}, StrtoulCase{"ff", 16, 255u, 2},
                                           StrtoulCase{"x", 10, 0u, 0}, StrtoulCase{"", 10, 0u, 0}));

TEST(Strtol32, SaturatesBothWays) {
    EXPECT_EQ(strtol32("99999999999", 10), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the limit cannot be a
    // plain negated int literal.
    EXPECT_EQ(strtol32("-99999999999", 10), -2147483647 - 1);
    EXPECT_EQ(strtol32("-0x10", 16), -16);
}
