/*
 * Signed 64-bit arithmetic on pairs of 32-bit words, with decimal text and byte-stream conversion.
 * Comparison, negation and addition work on the two words directly; multiplication and division go
 * through unsigned magnitudes and put the sign back afterwards. The rest is layered on these: the
 * relations on i64_cmp, subtraction on negation and addition, the remainder on division,
 * multiplication and subtraction. The smallest value, -2^63, has no positive counterpart, so
 * negation, absolute value, multiplication and division refuse it. Check the status before using a
 * result, since some failures leave the output untouched and others store a wrapped value.
 */
#include "tables/int64_pair.h"

namespace tables {
namespace {

bool isSmallest(const int64_pair& v) { return v == kI64Min; }

// Magnitude of a value other than the smallest one.
std::uint64_t magnitude(const int64_pair& v) {
    // Callers must rule out the smallest value first: negating it in int64_t is signed overflow,
    // which is undefined.
    std::int64_t s = toInt64(v);
    return s < 0 ? static_cast<std::uint64_t>(-s) : static_cast<std::uint64_t>(s);
}

int64_pair fromMagnitude(std::uint64_t m, bool negative) {
    // Two's complement negation in unsigned arithmetic, where wrapping is defined: magnitude 1
    // becomes all one bits, the pair {-1, 0xFFFFFFFF}.
    std::uint64_t bits = negative ? (~m + 1) : m;
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)), static_cast<std::uint32_t>(bits)};
}

I64Status holds(bool relation) { return relation ? kI64Ok : kI64NotHolding; }

}  // namespace

// Signed high words first; equal high words are decided by the low words as
// unsigned numbers.
I64Status i64_cmp(const int64_pair& a, const int64_pair& b) {
    if (a.high != b.high) return a.high < b.high ? kI64Less : kI64Greater;
    if (a.low != b.low) return a.low < b.low ? kI64Less : kI64Greater;
    return kI64Equal;
}

I64Status i64_lt(const int64_pair& a, const int64_pair& b) { return holds(i64_cmp(a, b) == kI64Less); }
I64Status i64_gt(const int64_pair& a, const int64_pair& b) { return holds(i64_cmp(a, b) == kI64Greater); }
I64Status i64_le(const int64_pair& a, const int64_pair& b) { return holds(i64_cmp(a, b) != kI64Greater); }
I64Status i64_ge(const int64_pair& a, const int64_pair& b) { return holds(i64_cmp(a, b) != kI64Less); }
I64Status i64_eq(const int64_pair& a, const int64_pair& b) { return holds(i64_cmp(a, b) == kI64Equal); }
I64Status i64_ne(const int64_pair& a, const int64_pair& b) { return holds(i64_cmp(a, b) != kI64Equal); }

I64Status i64_neg(const int64_pair& src, int64_pair& dst) {
    if (isSmallest(src)) return kI64Overflow;
    std::uint32_t low = ~src.low + 1;
    auto high = ~static_cast<std::uint32_t>(src.high);
    // The +1 of the negation carries into the high word only when the low word is 0: {1, 0}, which
    // is 2^32, becomes {-1, 0}.
    if (src.low == 0) ++high;
    dst = {static_cast<std::int32_t>(high), low};
    return kI64Ok;
}

I64Status i64_abs(const int64_pair& src, int64_pair& dst) {
    if (isSmallest(src)) return kI64Overflow;
    if (src.high < 0) return i64_neg(src, dst);
    dst = src;
    return kI64Ok;
}

I64Status i64_add(const int64_pair& a, const int64_pair& b, int64_pair& out) {
    // Tests for the carry without overflowing: with a.low 0xFFFFFFFF and b.low 1, 1 > 0 gives
    // carry 1.
    std::uint32_t carry = b.low > 0xFFFFFFFFu - a.low ? 1 : 0;
    std::uint32_t low = a.low + b.low;
    std::uint32_t high = static_cast<std::uint32_t>(a.high) + static_cast<std::uint32_t>(b.high) + carry;
    // A sum can overflow only when both operands have the same sign, and then its sign differs
    // from theirs. Both flags are computed before out is written, because out may be a or b.
    bool sameSign = (a.high < 0) == (b.high < 0);
    bool flipped = (static_cast<std::int32_t>(high) < 0) != (a.high < 0);
    out = {static_cast<std::int32_t>(high), low};
    return sameSign && flipped ? kI64Overflow : kI64Ok;
}

I64Status i64_sub(const int64_pair& a, const int64_pair& b, int64_pair& out) {
    // Starting from b matters when b is the smallest value: i64_neg then leaves negated alone, and
    // -2^63 is its own negative modulo 2^64, so the stored difference is still right.
    int64_pair negated = b;
    I64Status negStatus = i64_neg(b, negated);
    I64Status addStatus = i64_add(a, negated, out);
    return negStatus != kI64Ok ? negStatus : addStatus;
}

// Exact: refused precisely when the true product's magnitude is 2^63 or
// more, so the smallest value is never produced by a multiplication.
I64Status i64_mul(const int64_pair& a, const int64_pair& b, int64_pair& out) {
    if (isSmallest(a) || isSmallest(b)) return kI64Overflow;
    bool negative = (a.high < 0) != (b.high < 0);
    std::uint64_t product = 0;
    // The builtin catches products that do not fit 64 unsigned bits; the next test catches those
    // from 2^63 up, which fit unsigned but not signed.
    if (__builtin_mul_overflow(magnitude(a), magnitude(b), &product)) return kI64Overflow;
    if (product >= (std::uint64_t{1} << 63)) return kI64Overflow;
    out = fromMagnitude(product, negative && product != 0);
    return kI64Ok;
}

// Truncates toward zero, because magnitudes are divided and the sign is applied afterwards: -7 / 2
// gives -3. On failure q is left as it was.
I64Status i64_div(const int64_pair& a, const int64_pair& b, int64_pair& q) {
    if (b.high == 0 && b.low == 0) return kI64DivideByZero;
    if (isSmallest(a) || isSmallest(b)) return kI64Overflow;
    bool negative = (a.high < 0) != (b.high < 0);
    std::uint64_t quotient = magnitude(a) / magnitude(b);
    q = fromMagnitude(quotient, negative && quotient != 0);
    return kI64Ok;
}

// The remainder has the sign of the dividend; it always fits.
I64Status i64_mod(const int64_pair& a, const int64_pair& b, int64_pair& r) {
    int64_pair quotient;
    if (I64Status s = i64_div(a, b, quotient); s != kI64Ok) return s;
    int64_pair product;
    // Neither status needs checking: the product's magnitude never exceeds that of a, and the
    // difference is smaller than b. For -7 and 2 the quotient is -3, the product -6 and the
    // remainder -1. Local variables keep a and b intact until r is written, even if r aliases one
    // of them.
    i64_mul(quotient, b, product);
    i64_sub(a, product, r);
    return kI64Ok;
}

I64Status i64_make_even(const int64_pair& src, int64_pair& dst) {
    if ((src.low & 1u) == 0) return kI64Ok;
    return i64_add(src, int64_pair{0, 1}, dst);
}

I64Status i64_from_i32(std::int32_t v, int64_pair& dst) {
    // The high word repeats the sign: -5 becomes {-1, 0xFFFFFFFB}.
    dst = {v < 0 ? -1 : 0, static_cast<std::uint32_t>(v)};
    return kI64Ok;
}

I64Status i64_to_i32(const int64_pair& src, std::int32_t& dst) {
    // Stored even when the value does not fit: {0, 0x80000000}, which is 2147483648, leaves
    // -2147483648 in dst with kI64BadNumber.
    dst = static_cast<std::int32_t>(src.low);
    bool fits = (src.high == 0 && src.low <= 0x7FFFFFFFu) || (src.high == -1 && src.low >= 0x80000000u);
    return fits ? kI64Ok : kI64BadNumber;
}

// Digits are accumulated modulo 2^64, as the pair's own addition wraps, so a
// text beyond the range yields a wrapped value with status 0; the text of the
// smallest value reads exactly.
I64Status i64_parse(std::string_view text, int64_pair& dst) {
    // Every refused text therefore leaves 0 in dst.
    dst = {};
    std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    skipBlanks();
    // Nothing follows the blanks and sign, so an empty text or a lone "-" is refused.
    if (i == text.size()) return kI64BadNumber;
    std::uint64_t value = 0;
    // Only a blank ends the number early, and what follows it is ignored: "12 x" reads as 12, but
    // a tab after the digits is refused.
    for (; i < text.size() && text[i] != ' '; ++i) {
        if (text[i] < '0' || text[i] > '9') return kI64BadNumber;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (negative) value = ~value + 1;
    dst = fromInt64(static_cast<std::int64_t>(value));
    return kI64Ok;
}

I64Status i64_format(const int64_pair& src, std::string& text) {
    text.clear();
    std::int64_t v = toInt64(src);
    // Negated as unsigned so that the smallest value gives 2^63 instead of overflowing. That has
    // 19 digits, so the buffer of 20 suffices.
    std::uint64_t m = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
    if (v < 0) text.push_back('-');
    char digits[20];
    int n = 0;
    // Digits come out lowest first and are copied in reverse below. The loop body runs at least
    // once, so 0 gives "0".
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    while (n > 0) text.push_back(digits[--n]);
    return kI64Ok;
}

std::string i64_format(const int64_pair& src) {
    std::string text;
    i64_format(src, text);
    return text;
}

// The order of the two reads is the format: a single little-endian 64-bit read would swap the
// halves.
int64_pair readPair(platform::ByteReader& r) {
    int64_pair p;
    p.high = r.i32le();
    p.low = r.u32le();
    return p;
}

void writePair(platform::ByteWriter& w, const int64_pair& p) {
    // The cast keeps the bit pattern, so a high word of -1 goes out as four 0xFF bytes and
    // readPair restores the sign.
    w.u32le(static_cast<std::uint32_t>(p.high));
    w.u32le(p.low);
}

}  // namespace tables
