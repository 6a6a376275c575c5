#pragma once
// The open-table state shared by the file and field halves of the library.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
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
    std::uint8_t* data;  // record buffer + 2 + offset
    std::size_t width;   // storage width
    std::size_t offset;  // storage offset in the record data
    tbl_field* field;
    std::int16_t length;  // field->length
    // The bytes a text (L - 1) or a VARDATA or VARSTRUCT value (L - 2) may
    // take, within the width: what the value operations store at most.
    std::size_t room;
    std::uint8_t type;  // field->type
    bool optional;      // field->optional, changed with it
    bool last;          // the record's last field
    bool integer;       // a number or DATUM: the integer operations serve it
};

// File offsets of records 1..n, added one at a time as a walk finds them.
// The add stays in line where records are walked and only the growth is a
// call (a std::vector's add is too large for the compiler to put in line).
class RecordOffsets {
public:
    std::size_t size() const { return m_size; }
    std::uint32_t back() const { return m_data[m_size - 1]; }
    std::uint32_t operator[](std::size_t i) const { return m_data[i]; }
    void push_back(std::uint32_t offset) {
        if (m_size == m_capacity) [[unlikely]]
            grow();
        m_data[m_size++] = offset;
    }
    // Adds without growing: false when there is no room.
    bool pushWithinRoom(std::uint32_t offset) {
        if (m_size == m_capacity) return false;
        m_data[m_size++] = offset;
        return true;
    }
    // Just the first record's offset.
    void reset(std::uint32_t first) {
        m_size = 0;
        push_back(first);
    }

private:
    // Doubles the room; throws std::bad_alloc as a vector would.
    void grow();
    std::unique_ptr<std::uint32_t[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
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
    RecordOffsets entries;
    std::size_t indexWritten = 0;
    // Bytes of the data file from windowAt on, windowSize of them, read
    // ahead so that a walk takes its records from memory; valid while no
    // handle has written since they were read (readGeneration). The buffer
    // is allocated at the first read and never filled with anything but
    // the file's bytes. And the file size last seen.
    std::unique_ptr<std::uint8_t[]> window;
    std::size_t windowSize = 0;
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
    std::vector<FieldSlot> slots;  // one per field, in its order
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
        const FieldSlot* slot = nullptr;  // null: free
    };
    static constexpr unsigned kSymbolBits = 8;
    std::array<SymbolPlace, 1u << kSymbolBits> symbols{};
};

// Copies and zeroes of the few bytes a field or a record holds, in line:
// most fields are shorter than 16 bytes and most records than 64, where a
// call into the C library per value would cost more than the bytes. Two
// stores that may overlap cover any length from one size to twice that.
inline void copyBytes(std::uint8_t* to, const void* from, std::size_t n) {
    const auto* f = static_cast<const std::uint8_t*>(from);
    if (n <= 16) {
        if (n >= 8) {
            std::memcpy(to, f, 8);
            std::memcpy(to + n - 8, f + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, f, 4);
            std::memcpy(to + n - 4, f + n - 4, 4);
        } else if (n > 0) {
            to[0] = f[0];
            to[n / 2] = f[n / 2];
            to[n - 1] = f[n - 1];
        }
    } else if (n <= 32) {
        std::memcpy(to, f, 16);
        std::memcpy(to + n - 16, f + n - 16, 16);
    } else if (n <= 64) {
        std::memcpy(to, f, 32);
        std::memcpy(to + n - 32, f + n - 32, 32);
    } else {
        std::memcpy(to, f, n);
    }
}

inline void zeroBytes(std::uint8_t* to, std::size_t n) {
    constexpr std::uint8_t kZeros[32] = {};
    if (n <= 16) {
        if (n >= 8) {
            std::memcpy(to, kZeros, 8);
            std::memcpy(to + n - 8, kZeros, 8);
        } else if (n >= 4) {
            std::memcpy(to, kZeros, 4);
            std::memcpy(to + n - 4, kZeros, 4);
        } else if (n > 0) {
            to[0] = to[n / 2] = to[n - 1] = 0;
        }
    } else if (n <= 32) {
        std::memcpy(to, kZeros, 16);
        std::memcpy(to + n - 16, kZeros, 16);
    } else if (n <= 64) {
        std::memcpy(to, kZeros, 32);
        std::memcpy(to + n - 32, kZeros, 32);
    } else {
        std::memset(to, 0, n);
    }
}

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

// Whether the integer operations serve a field of the type (FieldSlot::integer).
bool servesIntegers(unsigned type);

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
