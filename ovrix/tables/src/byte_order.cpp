#include "tables/byte_order.h"

#include <algorithm>
#include <cstdint>

namespace tables {

namespace {

template <std::size_t N>
void move(std::span<const std::uint8_t, N> src, std::span<std::uint8_t, N> dst, std::uint8_t inmo) {
    if (inmo == 1)
        std::reverse_copy(src.begin(), src.end(), dst.begin());
    else
        std::copy(src.begin(), src.end(), dst.begin());
}

// Each 32-bit word of the pair is reversed in place of its own: the pair
// keeps its high word first on both sides.
void move64(std::span<const std::uint8_t, 8> src, std::span<std::uint8_t, 8> dst, std::uint8_t inmo) {
    move<4>(src.first<4>(), dst.first<4>(), inmo);
    move<4>(src.last<4>(), dst.last<4>(), inmo);
}

}  // namespace

void bo_in16(std::span<const std::uint8_t, 2> src, std::span<std::uint8_t, 2> dst, std::uint8_t inmo) {
    move<2>(src, dst, inmo);
}
void bo_out16(std::span<const std::uint8_t, 2> src, std::span<std::uint8_t, 2> dst, std::uint8_t inmo) {
    move<2>(src, dst, inmo);
}
void bo_in32(std::span<const std::uint8_t, 4> src, std::span<std::uint8_t, 4> dst, std::uint8_t inmo) {
    move<4>(src, dst, inmo);
}
void bo_out32(std::span<const std::uint8_t, 4> src, std::span<std::uint8_t, 4> dst, std::uint8_t inmo) {
    move<4>(src, dst, inmo);
}
void bo_in64(std::span<const std::uint8_t, 8> src, std::span<std::uint8_t, 8> dst, std::uint8_t inmo) {
    move64(src, dst, inmo);
}
void bo_out64(std::span<const std::uint8_t, 8> src, std::span<std::uint8_t, 8> dst, std::uint8_t inmo) {
    move64(src, dst, inmo);
}

// Computed in 64 bits: a year far from 1970 must not wrap into a plausible
// positive time. A result outside 0..2^31-1 becomes 0, as a negative one
// always did.
std::int32_t tm_to_secs(const BrokenDownTime& t) {
    constexpr std::int64_t kDay = 86400;
    const std::int64_t y = t.year;
    std::int64_t secs = (y - 70) * 365 * kDay;
    secs += ((y - 69) / 4) * kDay;
    if (t.month >= 0 && t.month <= 11) {
        const std::int32_t* days = (y % 4 == 0) ? kLeapYearDays : kCommonYearDays;
        secs += std::int64_t{days[t.month]} * kDay;
    } else {
        return 0;  // no such month: the table would be read out of bounds
    }
    secs += (std::int64_t{t.day} - 1) * kDay + std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 + t.second;
    if (secs < 0 || secs > INT32_MAX) return 0;
    return static_cast<std::int32_t>(secs);
}

}  // namespace tables
