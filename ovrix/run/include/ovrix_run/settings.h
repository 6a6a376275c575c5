#pragma once
// Named settings: the environment first, then the configuration file.
//
// The configuration file holds one entry per line: a name, then "=" or a
// blank, then the value. Leading blanks are skipped, "#" opens a comment
// line, the value keeps its trailing blanks. The file is read once, at the
// first lookup that can open it; a line whose first byte is not printable
// ends the reading, and a line with neither separator disables the whole
// file (every lookup answers none and tries the file again).
#include <optional>
#include <string>

#include "ovrix_run/run.h"

namespace ovrix {

inline constexpr std::size_t kConfigEntries = 50;

// qtr_getenv: the value, or none.
std::optional<std::string> qtr_getenv(Run& run, const char* name);
// conf_lookup: the first entry of exactly that name (case counts).
std::optional<std::string> conf_lookup(Run& run, const std::string& name);

// A setting read as a number the way each caller does: signed decimal
// ("%d"), or with base prefixes ("0x", "0"); none when unset or no number.
std::optional<std::int32_t> settingDecimal(Run& run, const char* name);
std::optional<std::int32_t> settingWithBase(Run& run, const char* name);

}  // namespace ovrix
