#pragma once
// The console status row: an 80-column row at the row the run configuration
// names, with the heading at column 0 and the fields of the transfer in
// fixed columns. Nothing is written while no row is set.
//
//   column  format  field                       heading
//   0       text    the heading below
//   25      %c      command letter              A
//   27      %6.6s   table name                  NAME
//   35      %3hu    scale number                @
//   41      %9lu    blocks expected (maxrec)    #M
//   53      %9lu    blocks done (arec)          #B
//   65      %5hu    frame count                 #W
//   72      %5hu    status number               Q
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

// status_field: writes one field group of the row from the telegram state:
//   'A' blocks done            'C' the row blanked, cursor to column 0
//   'E' the status number      'I' every field but the heading
//   'M' expected, done, frames 'P' the heading, letter, table, scale
//   'T' frames and status      'Z' the scale number
// 0 for these letters, 25132 (nothing written) for any other.
Status status_field(Run& run, char letter);
// status_cursor: the cursor to a column of the row.
void status_cursor(Run& run, int column);

}  // namespace ovrix
