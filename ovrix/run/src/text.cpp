/*
 * Formats, pads, cuts and measures text. strf collects its arguments and leaves the work to vstrf,
 * which returns the full printed length however long it is.
 */
#include "ovrix_run/text.h"

#include <cstdio>
#include <vector>

namespace ovrix {

std::string vstrf(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf uses up its list, so it gets a copy and args stays fresh for a second
    // pass. 511 characters fit the small buffer with their terminator; 512 need the second pass.
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string strf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vstrf(format, args);
    va_end(args);
    return s;
}

std::string padTo(std::string_view text, std::size_t n) {
    std::string s(text.substr(0, n));
    s.resize(n, ' ');
    return s;
}

std::string cutTo(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

// Gives the length up to the last visible ASCII character at position 1 or later: "AB  " gives 2,
// and "A   " gives 0.
std::size_t trim_len(std::string_view text, std::size_t length) {
    if (length > text.size()) length = text.size();
    for (std::size_t i = length; i-- > 1;) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 33 && c <= 126) return i + 1;
    }
    return 0;
}

}  // namespace ovrix
