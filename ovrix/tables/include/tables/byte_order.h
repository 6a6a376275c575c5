#pragma once
// Byte order of the scale's binary numbers and the seconds of its clock.
//
// A scale may keep its numbers most significant byte first. While the
// run's byte-order flag (QtrConf::inmo, taken from the device file's INMO or
// QTR_INMO) is 1, every 16-, 32- and 64-bit value that enters or leaves a
// telegram has its bytes reversed; any other value copies them. A 64-bit
// value is an int64_pair: high word then low word, each word reversed on its
// own. The flag is handed in by every caller: the run holds the one copy.
#include <cstdint>
#include <span>

namespace tables {

// Scale order to PC order (in) and PC order to scale order (out); each pair
// moves the bytes the same way. Only an `inmo` of 1 means "reverse". Source
// and destination are distinct.
void bo_in16(std::span<const std::uint8_t, 2> src, std::span<std::uint8_t, 2> dst, std::uint8_t inmo);
void bo_out16(std::span<const std::uint8_t, 2> src, std::span<std::uint8_t, 2> dst, std::uint8_t inmo);
void bo_in32(std::span<const std::uint8_t, 4> src, std::span<std::uint8_t, 4> dst, std::uint8_t inmo);
void bo_out32(std::span<const std::uint8_t, 4> src, std::span<std::uint8_t, 4> dst, std::uint8_t inmo);
void bo_in64(std::span<const std::uint8_t, 8> src, std::span<std::uint8_t, 8> dst, std::uint8_t inmo);
void bo_out64(std::span<const std::uint8_t, 8> src, std::span<std::uint8_t, 8> dst, std::uint8_t inmo);

// Broken-down local time as the C run time's struct tm carries it.
struct BrokenDownTime {
    int year = 70;  // years since 1900
    int month = 0;  // 0..11
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Cumulative days before each month, the year's total last. Every year
// divisible by four is a leap year (good from 1901 to 2099).
inline constexpr std::int32_t kCommonYearDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
inline constexpr std::int32_t kLeapYearDays[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Seconds since 1 January 1970 with the local wall-clock time counted as if
// it were universal time. 0 for a time before 1970 or beyond the 32-bit range.
std::int32_t tm_to_secs(const BrokenDownTime& t);

}  // namespace tables
