#pragma once
// Helpers of the cabinet tests: a callback that records its lines, folder
// trees as sorted lists, and the files of a cabinet as our reader lists them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cabinet/cab_components.h"
#include "platform/file.h"

namespace cabtest {

inline std::vector<std::string>& reportedLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void recordLine(const char* text) { reportedLines().emplace_back(text); }

// Everything below `folder`, relative to it, '/' separated and sorted.
inline std::vector<std::string> tree(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(std::filesystem::relative(it->path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes a file, making its folder first.
inline bool putFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return platform::writeFile(path, bytes);
}

inline std::vector<std::string> entryNames(const std::string& cab) {
    std::vector<std::string> names;
    cabinet::TSTCabReader reader;
    reader.EnumFilesEntries(cab, [&](const cabinet::CabFileEntry& e) {
        names.push_back(e.name);
        return true;
    });
    return names;
}

}  // namespace cabtest
