/*
 * Turns a broken-down local time into text, with one snprintf per layout into a local buffer whose
 * returned length sets the size of the string. Day and month names come from fixed German tables,
 * so the process locale has no influence.
 */
#include "toolslib/format_now.h"

#include <cstdio>

namespace toolslib {
namespace {
// Indexed by weekday with Sunday as 0.
constexpr const char* kWeekdays[] = {"Son", "Mon", "Die", "Mit", "Don", "Fre", "Sam"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
}  // namespace

std::string formatTime(const platform::LocalTime& t, int layout) {
    char buf[64];
    int n = 0;
    switch (layout) {
        case 2:
            n = std::snprintf(buf, sizeof buf, "%02d.%02d.%04d  %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                              t.minute, t.second);
            break;
        case 4:
            // Two-digit year: 2013 gives 13.
            n = std::snprintf(buf, sizeof buf, "%02d.%02d.%02d  %02d:%02d", t.day, t.month, t.year % 100, t.hour,
                              t.minute);
            break;
        case 5: n = std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", t.year, t.month, t.day); break;
        case 6:
            n = std::snprintf(buf, sizeof buf, "%04d.%02d.%02d  %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                              t.minute, t.second);
            break;
        case 7:
            // The double modulo keeps both indexes inside their tables even for odd input: weekday
            // -1 gives 6, "Sam", and month 0 gives 11, "Dez".
            n = std::snprintf(buf, sizeof buf, "%s %04d %s %02d  %02d:%02d:%02d", kWeekdays[(t.weekday % 7 + 7) % 7],
                              t.year, kMonths[((t.month - 1) % 12 + 12) % 12], t.day, t.hour, t.minute, t.second);
            break;
        default: return {};
    }
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace toolslib
