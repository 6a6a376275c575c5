#pragma once
// Local-time texts in the layouts the log writer and the engine share.
// One copy of this code is linked into both libraries.
#include <string>

#include "platform/clock.h"

namespace toolslib {

// Layouts in use:
//   2 "%02d.%02d.%04d  %02d:%02d:%02d"  day.month.year  hour:minute:second (log lines)
//   4 "%02d.%02d.%02d  %02d:%02d"       day.month.yy  hour:minute          (journal traces)
//   5 "%04d.%02d.%02d"                  year.month.day                     (PcaSysDate)
//   6 "%04d.%02d.%02d  %02d:%02d:%02d"  year.month.day  hour:minute:second (SQL output)
//   7 "%s %04d %s %02d  %02d:%02d:%02d" weekday year month day  time       (last_update)
// Any other layout gives an empty text.
std::string formatTime(const platform::LocalTime& t, int layout);

// formatTime of the platform clock's current local time.
inline std::string formatNow(int layout) { return formatTime(platform::clock().localNow(), layout); }

}  // namespace toolslib
