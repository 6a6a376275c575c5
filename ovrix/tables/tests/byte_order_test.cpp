/*
 * Checks the flag-controlled byte swapping of 2, 4 and 8 byte values, the conversion of calendar
 * time to seconds, and the cumulative day tables behind such a calendar. The swap tests compare
 * raw byte arrays, so they do not depend on the byte order of the machine they run on. The time
 * cases form a list that runs through one parameterised test.
 */
#include "tables/byte_order.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <string>

namespace {

using namespace tables;

// Cases show by their names in test listings.
template <typename T>
requires requires(const T& t) { t.name; }
// The constraint limits this to types with a `name` member, so other values keep GoogleTest's own
// printing.
void PrintTo(const T& c, std::ostream* os) { *os << c.name; }

TEST(ByteOrder, ThirtyTwoBitsReverseOnlyWithFlagOne) {
    const std::array<std::uint8_t, 4> in{0x01, 0x02, 0x03, 0x04};
    // Flag 2 is there to show that the swap hangs on the value 1, not on the flag being non-zero.
    for (std::uint8_t flag : {0, 1, 2}) {
        std::array<std::uint8_t, 4> a{}, b{};
        bo_in32(in, a, flag);
        bo_out32(in, b, flag);
        const auto expected = flag == 1 ? std::array<std::uint8_t, 4>{0x04, 0x03, 0x02, 0x01} : in;
        EXPECT_EQ(a, expected) << "flag " << int{flag};
        EXPECT_EQ(b, expected) << "flag " << int{flag};
    }
}

TEST(ByteOrder, SixteenBits) {
    const std::array<std::uint8_t, 2> in{0xA1, 0xB2};
    std::array<std::uint8_t, 2> out{};
    bo_in16(in, out, 1);
    EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xB2, 0xA1}));
    bo_out16(in, out, 1);
    EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xB2, 0xA1}));
    // `out` still holds the swapped bytes, so the check below also proves that flag 0 copies the
    // input and does not merely return.
    bo_in16(in, out, 0);
    EXPECT_EQ(out, in);
}

TEST(ByteOrder, SixtyFourBitsReverseEachWord) {
    // The pair with value 1 in PC memory: high word 0, low word 1.
    const std::array<std::uint8_t, 8> one{0, 0, 0, 0, 1, 0, 0, 0};
    std::array<std::uint8_t, 8> out{};
    bo_out64(one, out, 1);
    EXPECT_EQ(out, (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
    const std::array<std::uint8_t, 8> mixed{1, 2, 3, 4, 5, 6, 7, 8};
    // Each four-byte half is reversed in its place and the halves do not trade places; a plain
    // 64-bit reversal would give 8 down to 1.
    bo_in64(mixed, out, 1);
    EXPECT_EQ(out, (std::array<std::uint8_t, 8>{4, 3, 2, 1, 8, 7, 6, 5}));
    bo_in64(mixed, out, 0);
    EXPECT_EQ(out, mixed);
}

// Times are listed as year since 1900, month from 0, day from 1, hour, minute and second.
struct TimeCase {
    const char* name;
    BrokenDownTime time;
    std::int32_t seconds;
};

class TimeToSeconds : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeToSeconds, Converts) { EXPECT_EQ(tm_to_secs(GetParam().time), GetParam().seconds); }

constexpr std::int32_t kDay = 86400;

// Expected values are built from whole days where that helps: 29 February 1972 is 365 + 365 + 31 +
// 28 = 789 days after the epoch. Times before 1970, past INT32_MAX seconds or with month 12 give
// 0, which is also the proper result for the epoch, so a caller cannot tell these apart by the
// value.
INSTANTIATE_TEST_SUITE_P(Calendar, TimeToSeconds,
                         ::testing::Values(TimeCase{"Epoch", {70, 0, 1, 0, 0, 0}, 0},
                                           TimeCase{"LeapDay1972Noon", {72, 1, 29, 12, 0, 0}, 789 * kDay + 12 * 3600},
                                           TimeCase{"March1973", {73, 2, 1, 0, 0, 0}, (365 + 365 + 366 + 59) * kDay},
                                           TimeCase{
                                               "EveryUnitCounts", {70, 0, 2, 3, 4, 5}, kDay + 3 * 3600 + 4 * 60 + 5},
                                           TimeCase{"EndOfLeapYear", {100, 11, 31, 23, 59, 59}, 978307199},
                                           TimeCase{"Before1970", {69, 11, 31, 23, 59, 59}, 0},
                                           TimeCase{"LastThirtyTwoBitSecond", {138, 0, 19, 3, 14, 7}, INT32_MAX},
                                           TimeCase{"PastThirtyTwoBits", {138, 0, 19, 3, 14, 8}, 0},
                                           TimeCase{"FarFutureDoesNotWrap", {300, 0, 1, 0, 0, 0}, 0},
                                           TimeCase{"MonthOutOfRange", {100, 12, 1, 0, 0, 0}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Entry m holds the days before month m, counted from 0, so the leap day first shows at index 2,
// March. The thirteenth entry is the year's total, which lets the loop read m + 1 up to 12.
TEST(DayTables, CumulativeDaysEndWithYearTotal) {
    for (int m = 0; m < 12; ++m) {
        EXPECT_LT(kCommonYearDays[m], kCommonYearDays[m + 1]);
        EXPECT_EQ(kLeapYearDays[m] - kCommonYearDays[m], m >= 2 ? 1 : 0);
    }
    EXPECT_EQ(kCommonYearDays[12], 365);
    EXPECT_EQ(kLeapYearDays[12], 366);
}

}  // namespace
