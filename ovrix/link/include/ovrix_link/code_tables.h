#pragma once
// The scale's character set: its bytes 0 to 127 are ASCII, and its upper
// half is one of five pages (0 Western European, 1 Cyrillic, 2 Central
// European, 3 Greek, 4 Baltic). Each page maps a scale byte to
//   - a 16-bit code: a Unicode code point, or a private-use code (U+E000 to
//     U+EFFF) for a scale symbol without one; 0 means no mapping;
//   - an 8-bit file byte, 0x01 where the character has no such byte.
// There are two tables of each kind (0 and 1); table 1 also names the
// scale's symbols. The reverse lookups search a page from its first entry,
// so a code that two bytes share maps back to the lower byte.
//
// The tables are data (data/code_table_rows.txt, written into
// src/code_tables_data.inc by data/gen_code_tables.py).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ovrix_run/status.h"

namespace ovrix::link {

inline constexpr Status kCodeNoTable = 5003;    // no table for the table and page
inline constexpr Status kCodeNoMapping = 5053;  // the character has no code there
inline constexpr int kCodePages = 5;
inline constexpr std::uint8_t kNoFileByte = 0x01;

// The 16-bit code of a byte; `code` may be null. 5053 stores 0.
Status cp_to16(std::uint8_t byte, int table, int page, std::uint16_t* code);
// The byte of a 16-bit code.
Status cp_from16(std::uint16_t code, int table, int page, std::uint8_t& byte);
// The file byte of a byte (0x01 is stored as it stands, status 0).
Status cp_to8(std::uint8_t byte, int table, int page, std::uint8_t& fileByte);
// The byte of a file byte.
Status cp_from8(std::uint8_t fileByte, int table, int page, std::uint8_t& byte);

// Converts a text up to its first NUL, at most *count characters when
// count is given, into 16-bit codes followed by a 0 code; `codes` bounds
// the output (its last place is kept for the 0). An unmapped character
// becomes `replacement` (a blank when 0) and the result 5053, and the
// conversion goes on; 5003 stops it. *count returns the codes written.
Status cp_str_to16(std::string_view text, int table, int page, std::span<std::uint16_t> codes, std::size_t* count,
                   std::uint16_t replacement);

}  // namespace ovrix::link
