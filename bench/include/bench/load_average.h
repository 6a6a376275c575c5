#pragma once
// The machine's load average, printed beside a bench's figures: a ratio
// measured while other work shares the cores is worth less than one from a
// quiet machine, and whoever reads the figures must be able to tell which.
#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

// "load average 1.23 0.98 0.70 (1, 5, 15 min)"; "load average unknown"
// where the system does not tell it.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (!(in >> one >> five >> fifteen)) return "load average unknown";
    char text[96];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f (1, 5, 15 min)", one, five, fifteen);
    return text;
}

}  // namespace bench
