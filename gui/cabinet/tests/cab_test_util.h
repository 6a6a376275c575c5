#pragma once
// Helpers of the cabinet tests: a callback that records its lines, folder
// trees as sorted lists, the files of a cabinet as our reader lists them,
// and bytes that no two places of a test share.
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

// n bytes that differ from byte to byte: a pattern (which compresses) or,
// with a seed, a pseudo-random run (which does not).
inline std::string testBytes(std::size_t n, unsigned seed = 0) {
    std::string out(n, '\0');
    unsigned x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed == 0 ? (i * 7 + 1) & 0xFF : x >> 16);
    }
    return out;
}

struct Listing {
    cabinet::CabInfo info;
    std::vector<cabinet::CabFileEntry> entries;
};
// The header and entries of a cabinet, as our reader lists them.
inline Listing listing(const std::string& cab) {
    Listing l;
    cabinet::TSTCabReader reader;
    reader.IsCabinet(cab, l.info);
    reader.EnumFilesEntries(cab, [&](const cabinet::CabFileEntry& e) {
        l.entries.push_back(e);
        return true;
    });
    return l;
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
