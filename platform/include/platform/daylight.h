#pragma once
// Whether the local time zone keeps daylight-saving time at an instant
// (TZ and the zone files decide, as for localtime).
#include <cstdint>

namespace platform {

bool daylightSavingAt(std::int64_t secondsSince1970);

}  // namespace platform
