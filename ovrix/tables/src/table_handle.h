#pragma once
// The open-table state shared by the file and field halves of the library.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tables/table_file.h"
#include "tables/table_format.h"

namespace tables {

inline constexpr std::uint16_t kOpenMagic = 21066;
inline constexpr std::uint16_t kClosedMagic = 22872;

struct tbl_handle {
    std::uint16_t magic = kOpenMagic;
    TableHeader header;
    // Record size with its length word: the larger of the header's record
    // length and the sum of the storage widths, plus 2 (never wraps).
    std::size_t bufferLength = 0;
    std::int32_t recordCount = 0;
    platform::File data;
    platform::File index;
    bool hasIndexFile = false;
    // Offsets of records 1..n known so far; the index file holds the same
    // entries, so positioning never has to read them back. The file gets
    // them in batches (indexWritten of them so far) and in full at flush,
    // rebuild and close.
    std::vector<std::uint32_t> entries;
    std::size_t indexWritten = 0;
    // Where the data file's read position stands (-1: unknown), so that a
    // sequential walk reads from the stream's buffer without seeking; and
    // the file size last seen.
    std::int64_t dataPos = -1;
    std::uint64_t readGeneration = 0;   // g_dataWrites when dataPos was set
    std::int64_t dataSize = 0;
    std::int32_t current = 1;
    std::uint32_t currentOffset = 0;
    std::string tableName;
    std::string indexName;
    bool recordChanged = false;
    bool countChanged = false;
    bool beforeFirst = false;
    bool pastLast = false;
    bool removeIndexAtClose = true;
    bool fieldsChanged = false;
    std::vector<tbl_field> fields;
    std::vector<std::size_t> offsets;   // storage offset of each field
    std::vector<std::size_t> widths;    // storage width of each field
    // Length word and data; one byte longer than bufferLength for the
    // terminator of a full-width last text.
    std::vector<std::uint8_t> record;
    std::vector<std::uint8_t> scratch;   // where the next record is read
    // File offset just after the last counted record, once known: appends go
    // there rather than to the end of the file, so bytes of a write that
    // failed half-way never end up inside the table.
    std::optional<std::uint32_t> endOfRecords;
};

bool validHandle(const tbl_handle* h);
void setError(int code);

// The stored record's length word.
std::uint16_t recordLengthWord(const tbl_handle* h);

}  // namespace tables
