#pragma once
// The text of one record field as a VL2 line carries it: the one place that
// knows how numbers are padded into their columns and how field codes are
// spelt. The VL2 codec writes every field through these helpers, and the CSV
// to VL2 conversion must use the same ones (never a second copy), so a line
// made from a CSV row reads back like a line the codec made itself.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace records::field_text {

// Field codes that kinds A and W carry besides numbers.
inline constexpr int kCodeSB = 100;
inline constexpr int kCodeVV = 101;
inline constexpr int kCodeIN = 102;
inline constexpr int kCodeMax = 200;

// "0" characters inserted after a leading minus sign until the text is
// `width` long ("-12" in 5 is "-0012"); a longer text is unchanged.
std::string zeroPadNumber(std::string_view text, std::size_t width);

// Exactly `width` characters: conversions r and R pad a number with zeros
// (zeroPadNumber), every other conversion appends blanks; a longer text keeps
// its first characters.
std::string fitField(std::string_view text, std::size_t width, char conversion);
// The same, appended to `out` (the codec's way, without a text of its own).
void appendFitted(std::string& out, std::string_view text, std::size_t width, char conversion);

// The name of a field code: "SB", "VV", "IN" for 100 to 102, else empty.
std::string_view codeName(int code);
// ... and back: "SB" or "0SB" 100, "VV" or "0VV" 101, "IN" or "0IN" 102.
std::optional<int> namedCode(std::string_view text);

// A number column of a CSV command line as the VL2 line carries it: blanks
// around it and a leading "+" dropped. The VL2 reader skips what stands
// before a number only when it is not a digit, and the zero padding would
// put digits there: "0+12" and "0 -12" would read as 0.
std::string numberColumn(std::string_view column);

// Kind A: "SB", "VV", "IN" (with a leading "0" in record 204) for the codes
// 100 to 102, else the code in hexadecimal (vx_mode 0, codes 1..200) or in
// decimal (other modes, codes 1..99), two digits (three in record 204);
// anything else gives the empty text. Record 200 shows one hex digit.
std::string codeFieldText(int code, std::uint16_t ken, std::int32_t vxMode);

// Kind W, exactly `width` characters: values up to the maximum zero-padded;
// the codes 100 to 102 as "SB", "VV", "IN" (a leading "0" for widths other
// than 2); 103 to 200 as "0" characters and the byte with that code; any
// larger value the field's default, zero-padded, so the line keeps its length.
std::string wordFieldText(std::uint32_t value, std::size_t width, int defaultValue, std::int32_t maximum);

// A double as at most 6 significant digits, right-aligned in at least 8
// characters ("%8.*f"); false (text untouched) when the value has more than 6
// integer digits.
bool formatDouble(double value, std::string& text);

// Upper-case hexadecimal of `value`, zero-padded on the left to `digits`.
std::string hexUpper(std::uint32_t value, int digits);

// A decimal number as the 32-bit run time reads it from `at` on: an
// optional sign, then the digits up to the first other character; the
// magnitude stops growing past 32 bits. asLong and asUnsignedLong give what
// strtol and strtoul (32-bit long) give for the same text: saturated at the
// limits, a minus negating modulo 2^32 for the unsigned form. The codec and
// the field routines read every number of a line through these, without a
// text of its own or a call per field.
struct DecimalScan {
    bool negative = false;
    bool overflow = false;
    std::uint64_t magnitude = 0;

    void digit(int d) {
        if (overflow) return;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(d);
        overflow = magnitude > 0xFFFFFFFFull;
    }
    std::int32_t asLong() const {
        constexpr std::uint64_t kMaxPositive = 0x7FFFFFFF;
        if (negative) {
            if (overflow || magnitude > kMaxPositive + 1) return static_cast<std::int32_t>(0x80000000u);
            return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
        }
        if (overflow || magnitude > kMaxPositive) return 0x7FFFFFFF;
        return static_cast<std::int32_t>(magnitude);
    }
    std::uint32_t asUnsignedLong() const {
        if (overflow) return 0xFFFFFFFFu;
        const auto v = static_cast<std::uint32_t>(magnitude);
        return negative ? 0u - v : v;
    }
};

inline bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

[[gnu::always_inline]] inline DecimalScan scanDecimal(std::string_view text, std::size_t at) {
    DecimalScan r;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) r.negative = text[at++] == '-';
    // Nine digits cannot pass 32 bits: only the digits after them are watched.
    const std::size_t plain = std::min(text.size(), at + 9);
    std::uint32_t v = 0;
    for (; at < plain && isDecimalDigit(text[at]); ++at) v = v * 10 + static_cast<std::uint32_t>(text[at] - '0');
    r.magnitude = v;
    for (; at < text.size() && isDecimalDigit(text[at]); ++at) r.digit(text[at] - '0');
    return r;
}

// atoi with a 32-bit int: white space, then a decimal number.
[[gnu::always_inline]] inline std::int32_t atoiText(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    return scanDecimal(text, at).asLong();
}

// Numbers as the fields show them, written into a buffer of at least 24
// characters; the characters written. Decimal (std::to_chars, so no locale
// and no format string), and upper- or lower-case hexadecimal with at least
// `digits` digits.
inline std::size_t decimalChars(char* out, std::int64_t value) {
    return static_cast<std::size_t>(std::to_chars(out, out + 24, value).ptr - out);
}
std::size_t hexChars(char* out, std::uint32_t value, int digits, bool upper = true);

}  // namespace records::field_text
