#include "field_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace records::field_text {

namespace {

std::string cutTo(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

std::string zeroPadded(std::uint32_t n, std::size_t width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*u", static_cast<int>(std::min<std::size_t>(width, 20)), n);
    return buf;
}

constexpr std::string_view kCodeNames[] = {"SB", "VV", "IN"};

}  // namespace

std::string_view codeName(int code) {
    return code >= kCodeSB && code <= kCodeIN ? kCodeNames[code - kCodeSB] : std::string_view{};
}

std::optional<int> namedCode(std::string_view text) {
    if (text.size() == 3 && text[0] == '0') text.remove_prefix(1);
    for (int code = kCodeSB; code <= kCodeIN; ++code)
        if (text == codeName(code)) return code;
    return std::nullopt;
}

std::string numberColumn(std::string_view column) {
    const std::size_t first = column.find_first_not_of(' ');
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

std::string fitField(std::string_view text, std::size_t width, char conversion) {
    std::string out;
    if (conversion == 'r' || conversion == 'R') {
        out = zeroPadNumber(text, width);
    } else {
        out = std::string(text);
        if (out.size() < width) out.append(width - out.size(), ' ');
    }
    return cutTo(std::move(out), width);
}

std::string codeFieldText(int code, std::uint16_t ken, std::int32_t vxMode) {
    char buf[16];
    if (ken == 200) {
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(code) & 0xF);
        return buf;
    }
    const bool wide = ken == 204;
    if (const std::string_view name = codeName(code); !name.empty()) return std::string(wide ? "0" : "") + std::string(name);
    if (vxMode == 0 && code >= 1 && code <= kCodeMax) {
        std::snprintf(buf, sizeof buf, wide ? "%03X" : "%02X", static_cast<unsigned>(code));
        return buf;
    }
    if (vxMode != 0 && code >= 1 && code <= 99) {
        std::snprintf(buf, sizeof buf, wide ? "%03d" : "%02d", code);
        return buf;
    }
    return {};
}

std::string wordFieldText(std::uint32_t value, std::size_t width, int defaultValue, std::int32_t maximum) {
    if (static_cast<std::int64_t>(value) <= maximum) return cutTo(zeroPadded(value, width), width);
    if (value >= kCodeSB && value <= kCodeIN)
        return cutTo(std::string(width == 2 ? "" : "0") + std::string(codeName(static_cast<int>(value))), width);
    if (value <= kCodeMax) {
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
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*X", std::clamp(digits, 0, 16), value);
    return buf;
}

}  // namespace records::field_text
