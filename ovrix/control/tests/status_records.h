#pragma once
// The status file of a send read back: behind its header, one status record
// per record sent, the answer's status and level in front of the record's
// data.
#include <cstdint>
#include <string>
#include <vector>

#include "tables_testing/table_gen.h"

namespace ovrix_testing {

struct StatusRecord {
    std::uint32_t status = 0;
    std::uint32_t level = 0;
    tables_testing::Bytes data;
};

inline constexpr std::size_t kStatusHeader = 2946;

inline std::vector<StatusRecord> statusRecordsOf(const std::string& path) {
    const tables_testing::Bytes b = tables_testing::readBytes(path);
    std::vector<StatusRecord> out;
    if (b.size() < kStatusHeader) return out;
    for (std::size_t at = kStatusHeader; at + 10 <= b.size();) {
        const std::size_t length = tables_testing::u16At(b, at);
        if (length < 10 || at + length > b.size()) break;
        out.push_back({tables_testing::u32At(b, at + 2), tables_testing::u32At(b, at + 6),
                       tables_testing::Bytes(b.begin() + static_cast<std::ptrdiff_t>(at + 10),
                                             b.begin() + static_cast<std::ptrdiff_t>(at + length))});
        at += length;
    }
    return out;
}

// The record count in the header of a table or status file.
inline std::uint32_t headerCountOf(const std::string& path) {
    const tables_testing::Bytes b = tables_testing::readBytes(path);
    return b.size() >= kStatusHeader ? tables_testing::u32At(b, 2942) : 0xFFFFFFFFu;
}

}  // namespace ovrix_testing
