#pragma once
// The lines of the windows' text files, as a string list reads and writes
// them: reading, CR LF or LF ends a line and a line end at the end of the
// file adds no empty line; writing, every line ends in CR LF. The lines are
// the file's 8-bit bytes, unchanged.
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace components {

std::vector<std::string> textLines(std::string_view fileBytes);
platform::WriteStatus writeTextLines(const std::string& fileName, const std::vector<std::string>& lines);

}  // namespace components
