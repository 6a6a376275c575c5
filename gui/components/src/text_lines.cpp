/*
 * Splits file content into lines and writes lines back, each ended by a line feed.
 */
#include "components/text_lines.h"

namespace components {

std::vector<std::string> textLines(std::string_view fileBytes) {
    const std::string text = platform::fromDiskText(fileBytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // "a\n\nb\n" gives "a", "" and "b": an empty line inside is kept, while the final line
        // feed starts no further line.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

platform::WriteStatus writeTextLines(const std::string& fileName, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return platform::writeFile(fileName, text, true);
}

}  // namespace components
