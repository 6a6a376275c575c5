#pragma once
// Whether the local time zone keeps daylight-saving time at an instant
// (TZ and the zone files decide, as for localtime).
#include <cstdint>

namespace platform {

bool daylightSavingAt(std::int64_t secondsSince1970);

// Sets TZ for this process and makes the time functions take it up.
void setTimeZone(const char* tz);

}  // namespace platform
