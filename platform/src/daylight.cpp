/*
 * Tells whether daylight saving time applies at a given moment, and switches the process's time
 * zone by way of TZ.
 */
#include "platform/daylight.h"

#include <stdlib.h>
#include <time.h>

#include <ctime>

namespace platform {

bool daylightSavingAt(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    return ::localtime_r(&t, &tm) != nullptr && tm.tm_isdst > 0;
}

void setTimeZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

}  // namespace platform
