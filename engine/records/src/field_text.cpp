/*
 * Turns numbers, field codes and doubles into the characters of a line field, and column text back
 * into codes. Integer digits are first written into a stack buffer by decimalChars or hexChars;
 * padding and cutting to the column follow. Codes 100 to 102 use one name table in both
 * directions, so what is written can be recognised again. No state is kept between calls.
 */
#include "field_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace records::field_text {

namespace {

std::string cutTo(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

// "%0*u" with the width at most 20.
std::string zeroPadded(std::uint32_t n, std::size_t width) {
    char digits[24];
    const std::size_t count = decimalChars(digits, n);
    // The width is only a minimum here: 12345 in width 3 keeps its five digits, and the caller's
    // cutTo then leaves "123".
    const std::size_t padded = std::min<std::size_t>(width, 20);
    std::string out(padded > count ? padded - count : 0, '0');
    out.append(digits, count);
    return out;
}

// Indexed by code minus kCodeSB, so the order must follow the consecutive kCode constants.
constexpr std::string_view kCodeNames[] = {"SB", "VV", "IN"};

}  // namespace

std::string_view codeName(int code) {
    return code >= kCodeSB && code <= kCodeIN ? kCodeNames[code - kCodeSB] : std::string_view{};
}

std::optional<int> namedCode(std::string_view text) {
    // Only a three-character text loses its zero: "0SB" matches, "00SB" does not.
    if (text.size() == 3 && text[0] == '0') text.remove_prefix(1);
    for (int code = kCodeSB; code <= kCodeIN; ++code)
        if (text == codeName(code)) return code;
    return std::nullopt;
}

std::string numberColumn(std::string_view column) {
    const std::size_t first = column.find_first_not_of(' ');
    // A blank column gives the empty text, which zeroPadNumber turns into all zeros.
    if (first == std::string_view::npos) return {};
    column = column.substr(first, column.find_last_not_of(' ') - first + 1);
    if (column.front() == '+') column.remove_prefix(1);
    return std::string(column);
}

std::string zeroPadNumber(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) {
        const std::size_t at = (!out.empty() && out[0] == '-') ? 1 : 0;
        out.insert(at, width - out.size(), '0');
    }
    return out;
}

void appendFitted(std::string& out, std::string_view text, std::size_t width, char conversion) {
    // Cutting keeps the front, sign included: "-12345" in width 4 becomes "-123".
    if (text.size() >= width) {
        out.append(text.substr(0, width));
        return;
    }
    const std::size_t pad = width - text.size();
    if (conversion == 'r' || conversion == 'R') {
        // Zeros go after a leading minus sign.
        const std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
        out.append(text.substr(0, sign));
        out.append(pad, '0');
        out.append(text.substr(sign));
    } else {
        out.append(text);
        out.append(pad, ' ');
    }
}

std::string fitField(std::string_view text, std::size_t width, char conversion) {
    std::string out;
    appendFitted(out, text, width, conversion);
    return out;
}

std::string codeFieldText(int code, std::uint16_t ken, std::int32_t vxMode) {
    char buf[24];
    // Tested before the names, so record 200 shows code 100 as "4", its low four bits. The mask is
    // needed because hexChars never shortens a number.
    if (ken == 200) return std::string(buf, hexChars(buf, static_cast<unsigned>(code) & 0xF, 1));
    const bool wide = ken == 204;
    if (const std::string_view name = codeName(code); !name.empty())
        return std::string(wide ? "0" : "") + std::string(name);
    // Code 26 becomes "1A", or "01A" in record 204; 100 to 102 have already left as names.
    if (vxMode == 0 && code >= 1 && code <= kCodeMax) {
        return std::string(buf, hexChars(buf, static_cast<unsigned>(code), wide ? 3 : 2));
    }
    if (vxMode != 0 && code >= 1 && code <= 99) {
        const std::size_t n = decimalChars(buf, code);
        const std::size_t digits = wide ? 3 : 2;
        return std::string(digits > n ? digits - n : 0, '0') + std::string(buf, n);
    }
    // fitField fills this empty text with zeros under conversion r or R, and with blanks under any
    // other.
    return {};
}

std::string wordFieldText(std::uint32_t value, std::size_t width, int defaultValue, std::int32_t maximum) {
    // The maximum wins over the names: a field that allows 100 shows it as digits. The comparison
    // is in 64 bits because a negative maximum converted to unsigned would accept nearly every
    // value.
    if (static_cast<std::int64_t>(value) <= maximum) return cutTo(zeroPadded(value, width), width);
    if (value >= kCodeSB && value <= kCodeIN)
        return cutTo(std::string(width == 2 ? "" : "0") + std::string(codeName(static_cast<int>(value))), width);
    if (value <= kCodeMax) {
        // The code goes in as a raw byte: 105 in width 3 becomes "00i".
        std::string text(width == 2 ? "0" : "00");
        text += static_cast<char>(value);
        return cutTo(std::move(text), width);
    }
    // No code above 200: the field's default keeps the line's length, so the
    // fields after this one are not lost.
    return cutTo(zeroPadded(static_cast<std::uint32_t>(std::max(defaultValue, 0)), width), width);
}

bool formatDouble(double value, std::string& text) {
    if (!std::isfinite(value)) return false;
    const double magnitude = std::fabs(value);
    int digits = 0;
    if (magnitude >= 1.0) {
        // Counts the integer digits, which are taken from the six available: 123.456 has three,
        // leaving three decimals, and is padded to " 123.456". Below 1 the count stays 0 and six
        // decimals are written.
        const double l = std::floor(std::log10(magnitude)) + 1;
        if (l > 6) return false;
        digits = static_cast<int>(l);
    }
    // to_chars, unlike printf, ignores the process locale: a host that sets a
    // locale with a decimal comma must not change the VL2 text.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6 - digits).ptr;
    text.assign(buf, end);
    if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
    return true;
}

std::string hexUpper(std::uint32_t value, int digits) {
    char buf[24];
    return std::string(buf, hexChars(buf, value, std::clamp(digits, 0, 16)));
}

std::size_t hexChars(char* out, std::uint32_t value, int digits, bool upper) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[16];
    std::size_t n = 0;
    // Digits come out lowest first and are reversed below; the loop runs at least once, so zero
    // still yields "0".
    do {
        reversed[n++] = symbols[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::size_t at = 0;
    // Pads only up to the requested count, so a longer number keeps all its digits. No terminator
    // is written; callers must use the returned length.
    for (std::size_t pad = static_cast<std::size_t>(std::clamp(digits, 0, 16)); pad > n; --pad) out[at++] = '0';
    while (n > 0) out[at++] = reversed[--n];
    return at;
}

}  // namespace records::field_text
