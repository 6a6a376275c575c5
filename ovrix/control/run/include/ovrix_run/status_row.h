#pragma once
// The console status row: an 80-column row at the row the run configuration
// names, with the heading at column 0 and the fields of the transfer in
// fixed columns. Nothing is written while no row is set.
#include <string>

#include "ovrix_run/run.h"

namespace ovrix {

inline constexpr const char* kStatusHeading =
    "Ovrix WIN   Vers. 9.62   A NAME   @    #M          #B          #W      Q      ";
inline constexpr int kStatusTextColumn = 25;

// The heading, then the command letter (25), table (27) and scale (35) of
// the telegram state.
void status_heading(Run& run);
// A text at a column of the row.
void status_text(Run& run, int column, const std::string& text);

}  // namespace ovrix
