/*
 * Reads 32-bit integers from text by the rules of strtol and strtoul, whatever the width of long.
 * scan does the shared work and returns sign, magnitude and length. strtol32 then clamps to the
 * signed range, while strtoul32 clamps the magnitude and wraps negatives.
 */
#include "platform/numconv.h"

#include <cstdint>
#include <limits>

namespace platform {
namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above any base up to 36, so a character that isn't a digit ends the number.
    return 99;
}

struct Parsed {
    bool negative = false;
    bool overflow = false;        // magnitude above 0xFFFFFFFF
    std::uint64_t magnitude = 0;  // saturated at 2^32
    std::size_t consumed = 0;
};

// The common scanner of strtol/strtoul: white space, sign, base prefix, digits.
Parsed scan(std::string_view t, int base) {
    Parsed r;
    std::size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        r.negative = t[i] == '-';
        ++i;
    }
    // The prefix counts only if a hexadecimal digit follows it. From "0xg" just the "0" is read,
    // and consumed is 1.
    if ((base == 0 || base == 16) && i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') &&
        i + 2 < t.size() && digitValue(t[i + 2]) < 16) {
        i += 2;
        base = 16;
    } else if (base == 0) {
        base = (i < t.size() && t[i] == '0') ? 8 : 10;
    }
    std::size_t start = i;
    for (; i < t.size(); ++i) {
        int d = digitValue(t[i]);
        if (d >= base) break;
        // After an overflow the digits are still passed over, so consumed covers the whole number,
        // but no longer added, so the 64-bit value can't wrap.
        if (!r.overflow) {
            r.magnitude = r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            if (r.magnitude > 0xFFFFFFFFull) r.overflow = true;
        }
    }
    // Without digits nothing counts as consumed, not even leading spaces or a sign.
    r.consumed = i > start ? i : 0;
    return r;
}

}  // namespace

std::int32_t strtol32(std::string_view text, int base, std::size_t* consumed) {
    Parsed p = scan(text, base);
    if (consumed) *consumed = p.consumed;
    constexpr std::uint64_t kMaxPos = std::numeric_limits<std::int32_t>::max();
    if (p.negative) {
        // The negative side reaches one further: "-2147483648" is exact, "-2147483649" is clamped.
        // The negation below is done in 64 bits because 2147483648 doesn't fit an int32.
        if (p.overflow || p.magnitude > kMaxPos + 1) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(p.magnitude));
    }
    if (p.overflow || p.magnitude > kMaxPos) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(p.magnitude);
}

std::int32_t atoi32(std::string_view text) { return strtol32(text, 10); }

std::uint32_t strtoul32(std::string_view text, int base, std::size_t* consumed) {
    Parsed p = scan(text, base);
    if (consumed) *consumed = p.consumed;
    if (p.overflow) return 0xFFFFFFFFu;
    auto v = static_cast<std::uint32_t>(p.magnitude);
    // As with strtoul, a minus sign wraps: "-1" gives 0xFFFFFFFF.
    return p.negative ? static_cast<std::uint32_t>(0u - v) : v;
}

std::string decimal(std::int64_t v) { return std::to_string(v); }

}  // namespace platform
