#pragma once
// The open-table state shared by the file and field halves of the library.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/file.h"
#include "tables/table_file.h"
#include "tables/table_format.h"

namespace tables {

inline constexpr std::uint16_t kOpenMagic = 21066;
inline constexpr std::uint16_t kClosedMagic = 22872;

// What the handles of one table file in this process share (table_file.cpp).
struct SharedFile;

// A field of the current record: its descriptor and where its value lies,
// with what the value operations read of the descriptor beside it, so that
// an access by symbol finds all it checks in one place.
struct FieldSlot {
    std::uint8_t* data;    // record buffer + 2 + offset
    std::size_t width;     // storage width
    std::size_t offset;    // storage offset in the record data
    tbl_field* field;
    std::int16_t length;   // field->length
    // The bytes a text (L - 1) or a VARDATA or VARSTRUCT value (L - 2) may
    // take, within the width: what the value operations store at most.
    std::size_t room;
    std::uint8_t type;     // field->type
    bool optional;         // field->optional, changed with it
    bool last;             // the record's last field
};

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
    // Offsets of records 1..n known so far, so positioning never has to
    // read the index file back. The file gets them (indexWritten of them so
    // far) at flush and rebuild, and at close when it stays; a walk of a
    // table whose index goes at close writes none of them.
    std::vector<std::uint32_t> entries;
    std::size_t indexWritten = 0;
    // Bytes of the data file from windowAt on, read ahead so that a walk
    // takes its records from memory; valid while no handle has written
    // since they were read (readGeneration). And the file size last seen.
    std::vector<std::uint8_t> window;
    std::int64_t windowAt = 0;
    std::uint64_t readGeneration = 0;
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
    std::vector<FieldSlot> slots;   // one per field, in its order
    // Length word and data; one byte longer than bufferLength for the
    // terminator of a full-width last text. Allocated once at the open:
    // the slots point into it.
    std::vector<std::uint8_t> record;
    // The length word of an empty record (emptyRecordLength), kept up to
    // date with the last field's optional flag.
    std::uint16_t emptyLength = 0;
    // File offset just after the last counted record, once known: appends go
    // there rather than to the end of the file, so bytes of a write that
    // failed half-way never end up inside the table.
    std::optional<std::uint32_t> endOfRecords;
    // The file's write-behind buffer, shared with its other handles.
    SharedFile* shared = nullptr;
    // The slot of every symbol, the first field's of two alike, placed by a
    // hash of the symbol's four bytes and on to the next free place when
    // that is taken (see indexSymbols in table_fields.cpp). With at most
    // 100 fields in 256 places an access by symbol takes one or two looks
    // and ends at a free place when no field has the symbol.
    struct SymbolPlace {
        std::uint32_t key = 0;
        const FieldSlot* slot = nullptr;   // null: free
    };
    static constexpr unsigned kSymbolBits = 8;
    std::array<SymbolPlace, 1u << kSymbolBits> symbols{};
};

// Sets the library error variable; every failure comes here, never a success.
[[gnu::cold]] void setError(int code);

// Every operation on a handle asks this first; 104 when it is not open.
inline bool validHandle(const tbl_handle* h) {
    if (h != nullptr && h->magic == kOpenMagic) [[likely]]
        return true;
    setError(TBL_E_HANDLE);
    return false;
}

// What a put stores at most in a field that is not cut short (FieldSlot::room).
std::size_t valueRoom(const tbl_field& f, std::size_t width);

// Fills the handle's symbol table from its slots.
void indexSymbols(tbl_handle* h);

// The length word of the empty record of the handle's fields as they are.
std::uint16_t emptyRecordLength(const tbl_handle* h);

// Writes what a handle of the named file has appended and not yet written
// (the write-behind buffer); false with 111 when that fails.
bool settleFile(const std::string& fileName);

// The stored record's length word.
inline std::uint16_t recordLengthWord(const tbl_handle* h) {
    return platform::loadU16le(std::span<const std::uint8_t>(h->record).first<2>());
}

}  // namespace tables
