#pragma once
// Signed 64-bit values as a pair of 32-bit words, and the small arithmetic
// library the table files and converters use on them.
//
// Every operation returns a 16-bit status in the manner of the rest of the
// program (0 is success) and writes its result through a reference. Results
// may alias operands: operands are read before the result is written.
//
// On disk the pair is the high word and then the low word, each
// little-endian; readPair/writePair are the only way it is serialised (never
// copy an int64_t into a record).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace tables {

struct int64_pair {
    std::int32_t high = 0;  // carries the sign
    std::uint32_t low = 0;

    friend bool operator==(const int64_pair&, const int64_pair&) = default;
};

using I64Status = std::uint16_t;

inline constexpr I64Status kI64Ok = 0;
inline constexpr I64Status kI64Overflow = 4801;
inline constexpr I64Status kI64Less = 4851;
inline constexpr I64Status kI64Greater = 4852;
inline constexpr I64Status kI64Equal = 4853;
inline constexpr I64Status kI64NotHolding = 4854;
inline constexpr I64Status kI64DivideByZero = 4855;
inline constexpr I64Status kI64BadNumber = 25117;

// Plain conversions for the library's own use and for tests.
constexpr std::int64_t toInt64(const int64_pair& p) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.high)) << 32) | p.low);
}
constexpr int64_pair fromInt64(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)), static_cast<std::uint32_t>(u)};
}
inline constexpr int64_pair kI64Min{static_cast<std::int32_t>(0x80000000u), 0};
inline constexpr int64_pair kI64Max{0x7FFFFFFF, 0xFFFFFFFFu};

I64Status i64_cmp(const int64_pair& a, const int64_pair& b);
I64Status i64_lt(const int64_pair& a, const int64_pair& b);
I64Status i64_gt(const int64_pair& a, const int64_pair& b);
I64Status i64_le(const int64_pair& a, const int64_pair& b);
I64Status i64_ge(const int64_pair& a, const int64_pair& b);
I64Status i64_eq(const int64_pair& a, const int64_pair& b);
I64Status i64_ne(const int64_pair& a, const int64_pair& b);

I64Status i64_neg(const int64_pair& src, int64_pair& dst);
I64Status i64_abs(const int64_pair& src, int64_pair& dst);
// Stores the wrapped sum also on overflow.
I64Status i64_add(const int64_pair& a, const int64_pair& b, int64_pair& out);
// Always stores a - b modulo 2^64.
I64Status i64_sub(const int64_pair& a, const int64_pair& b, int64_pair& out);
// out untouched on failure.
I64Status i64_mul(const int64_pair& a, const int64_pair& b, int64_pair& out);
I64Status i64_div(const int64_pair& a, const int64_pair& b, int64_pair& q);
I64Status i64_mod(const int64_pair& a, const int64_pair& b, int64_pair& r);
I64Status i64_make_even(const int64_pair& src, int64_pair& dst);

I64Status i64_from_i32(std::int32_t v, int64_pair& dst);
I64Status i64_to_i32(const int64_pair& src, std::int32_t& dst);

// Decimal text: blanks and tabs, one sign, blanks and tabs, digits up to the
// end or a blank. Reading stops at a zero byte too (the text's terminator).
I64Status i64_parse(std::string_view text, int64_pair& dst);
// At most 20 characters: a sign and 19 digits.
I64Status i64_format(const int64_pair& src, std::string& text);
std::string i64_format(const int64_pair& src);

// Serialised form: high word, then low word, each little-endian.
int64_pair readPair(platform::ByteReader& r);
void writePair(platform::ByteWriter& w, const int64_pair& p);

}  // namespace tables
