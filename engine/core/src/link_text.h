#pragma once
// printf-style report and log lines of the scale link, the protocol and the
// net map: their texts are fixed printf layouts.
#include <cstdarg>
#include <cstdio>
#include <string>

namespace engine {

[[gnu::format(printf, 1, 2)]] inline std::string linkText(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    return std::string(buffer,
                       static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

}  // namespace engine
