#pragma once
// Parser of the dictionary's notation (data/record_dict.txt) into packed
// 9-byte layout records. Private to the records library and its tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records::detail {

// The embedded text of data/record_dict.txt (generated source).
std::string_view recordDictSource();

struct ParsedEntry {
    std::uint16_t ken = 0;
    std::optional<std::vector<std::uint8_t>> writeLayout;
    std::vector<std::uint8_t> readLayout;
    std::string csvHeader;    // "not defined" when absent
    std::string description;  // "not defined" when absent
};

// One layout in notation ("D 0-0/0-0 w4.r1/9999 c20.i-16", "S 0: ... |
// 255: ...") into its packed bytes; "none" gives no layout. Throws
// std::invalid_argument on text that is not the notation.
std::optional<std::vector<std::uint8_t>> parseLayout(std::string_view notation);

// One line "- 206 "206;Department". W: ... R: ... Header "..."." Throws
// std::invalid_argument.
ParsedEntry parseEntryLine(std::string_view line);

// Every non-empty line of the text.
std::vector<ParsedEntry> parseRecordDict(std::string_view text);

}  // namespace records::detail
