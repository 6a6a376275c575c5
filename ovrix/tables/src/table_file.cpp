// Files, index and navigation of the table-file library.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "table_handle.h"

namespace tables {
namespace {

int g_error = 0;
char g_tableSymbol[5] = {};
// Counts the library's writes to data files. A handle reads on from its
// read buffer only while no handle has written since it filled it, so that
// it sees what another handle wrote or truncated, as through the file.
std::uint64_t g_dataWrites = 0;

bool writeU32At(platform::File& f, std::int64_t offset, std::uint32_t v) {
    std::array<std::uint8_t, 4> b{};
    platform::ByteWriter w(b);
    w.u32le(v);
    return f.seek(offset) && f.write(std::span<const std::uint8_t>(b));
}

// Reads the u16 at `offset` of the data file; nullopt when the file ends
// first.
std::optional<std::uint16_t> readWordAt(tbl_handle* h, std::int64_t offset) {
    std::array<std::uint8_t, 2> b{};
    if ((h->dataPos != offset || h->readGeneration != g_dataWrites) && !h->data.seek(offset)) {
        h->dataPos = -1;
        return std::nullopt;
    }
    if (!h->data.readExact(b)) {
        h->dataPos = -1;
        return std::nullopt;
    }
    h->dataPos = offset + 2;
    h->readGeneration = g_dataWrites;
    return wordOf(b);
}

// Before a write to the data file: the read position is unknown afterwards,
// and every handle's read buffer may be stale.
void noteWrite(tbl_handle* h) {
    h->dataPos = -1;
    ++g_dataWrites;
}

bool seekForWrite(tbl_handle* h, std::int64_t offset) {
    noteWrite(h);
    return h->data.seek(offset);
}

void setLengthWord(std::vector<std::uint8_t>& record, std::size_t length) {
    platform::ByteWriter(std::span<std::uint8_t>(record).first(2)).u16le(static_cast<std::uint16_t>(length));
}

// The empty record: all values zero. A last text or VARDATA field without
// the optional flag is stored in its short empty form.
void clearRecord(tbl_handle* h, std::uint32_t offset) {
    std::fill(h->record.begin(), h->record.end(), 0);
    std::size_t length = h->bufferLength;
    if (!h->fields.empty()) {
        const tbl_field& last = h->fields.back();
        if (!last.optional && (last.type == STRING || last.type == VARSTR))
            length -= std::min<std::size_t>(h->slots.back().width, last.length > 1 ? last.length - 1 : 0);
        else if (!last.optional && last.type == VARDATA)
            length -= std::min<std::size_t>(h->slots.back().width, last.length > 2 ? last.length - 2 : 0);
    }
    setLengthWord(h->record, length);
    h->currentOffset = offset;
}

std::uint32_t fileEnd(tbl_handle* h) {
    std::int64_t size = h->data.size();
    return size < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
}

// Writes the entries the index file does not hold yet.
bool flushIndex(tbl_handle* h) {
    if (!h->hasIndexFile || h->indexWritten == h->entries.size()) return true;
    std::vector<std::uint8_t> bytes((h->entries.size() - h->indexWritten) * 4);
    platform::ByteWriter w(bytes);
    for (std::size_t i = h->indexWritten; i < h->entries.size(); ++i) w.u32le(h->entries[i]);
    if (!h->index.seek(static_cast<std::int64_t>(h->indexWritten) * 4) ||
        !h->index.write(std::span<const std::uint8_t>(bytes))) {
        setError(TBL_E_WRITE);
        return false;
    }
    h->indexWritten = h->entries.size();
    return true;
}

constexpr std::size_t kIndexBatch = 1024;

// Appends one entry to the index. Without an index file the memory copy
// alone serves.
bool addIndexEntry(tbl_handle* h, std::uint32_t offset) {
    h->entries.push_back(offset);
    return h->entries.size() - h->indexWritten < kIndexBatch || flushIndex(h);
}

// Walks record length words from the last known entry until entry n exists.
// A length word below 2 or one that reaches past the end of the file stops
// the walk with 110; the entries found so far stay.
bool extendIndex(tbl_handle* h, std::int32_t n) {
    while (h->entries.size() < static_cast<std::size_t>(n)) {
        std::uint32_t offset = h->entries.back();
        std::optional<std::uint16_t> length;
        // The current record's length word is in memory already (the usual
        // case when skipping forward one record at a time).
        if (!h->pastLast && offset == h->currentOffset && h->entries.size() == static_cast<std::size_t>(h->current))
            length = recordLengthWord(h);
        else
            length = readWordAt(h, offset);
        // The file may have grown through another handle since its size
        // was last seen.
        if (length && std::int64_t{offset} + *length > h->dataSize) h->dataSize = h->data.size();
        if (!length || *length < 2 || std::int64_t{offset} + *length > h->dataSize) {
            setError(TBL_E_READ);
            return false;
        }
        if (!addIndexEntry(h, offset + *length)) return false;
    }
    return true;
}

// Loads record n (1..count) whose entry is known.
bool loadRecord(tbl_handle* h, std::int32_t n) {
    const std::uint32_t offset = h->entries[static_cast<std::size_t>(n) - 1];
    std::optional<std::uint16_t> length = readWordAt(h, offset);
    if (!length || *length < 2 || *length > h->bufferLength) {
        setError(TBL_E_READ);
        return false;
    }
    // Read beside the current record, so that a failed read leaves it whole
    // (a later write-back must not store a half-read record in its place).
    std::vector<std::uint8_t>& next = h->scratch;
    std::fill(next.begin(), next.end(), 0);
    setLengthWord(next, *length);
    if (!h->data.readExact(std::span<std::uint8_t>(next).subspan(2, *length - 2u))) {
        h->dataPos = -1;
        setError(TBL_E_READ);
        return false;
    }
    std::copy(next.begin(), next.end(), h->record.begin());   // the slots point into the record
    h->dataPos = std::int64_t{offset} + *length;
    h->current = n;
    h->currentOffset = offset;
    return true;
}

// The common positioning step of goto, skip, open and rebuild.
bool gotoRecord(tbl_handle* h, std::int64_t n) {
    if (h->recordCount <= 0) {
        h->beforeFirst = h->pastLast = true;
        return true;
    }
    if (n > h->recordCount) {
        h->beforeFirst = false;
        h->pastLast = true;
        clearRecord(h, fileEnd(h));
        return true;
    }
    bool beforeFirst = n < 1;
    auto target = static_cast<std::int32_t>(beforeFirst ? 1 : n);
    if (!extendIndex(h, target) || !loadRecord(h, target)) return false;
    h->beforeFirst = beforeFirst;
    h->pastLast = false;
    return true;
}

bool writeSlots(tbl_handle* h) {
    const HeaderLayout& layout = h->header.layout;
    std::vector<std::uint8_t> image;
    try {
        image.resize(h->fields.size() * layout.slotSize);
    } catch (const std::bad_alloc&) {
        setError(TBL_E_NOMEM);
        return false;
    }
    for (std::size_t i = 0; i < h->fields.size(); ++i)
        encodeSlot(layout, h->fields[i], std::span<std::uint8_t>(image).subspan(i * layout.slotSize, layout.slotSize));
    if (!seekForWrite(h, kSlotOffset) || !h->data.write(std::span<const std::uint8_t>(image))) {
        setError(TBL_E_WRITE);
        return false;
    }
    return true;
}

// Writes the record first and the count after it, so that the count never
// names a record that is not on disk.
bool writeBack(tbl_handle* h) {
    if (!h->recordChanged) return true;
    const std::uint16_t length = recordLengthWord(h);
    if (!seekForWrite(h, h->currentOffset) ||
        !h->data.write(std::span<const std::uint8_t>(h->record).first(std::min<std::size_t>(length, h->bufferLength)))) {
        setError(TBL_E_WRITE);
        return false;
    }
    h->dataSize = std::max<std::int64_t>(h->dataSize, std::int64_t{h->currentOffset} + length);
    if (h->endOfRecords && !h->pastLast && h->current == h->recordCount && h->currentOffset == *h->endOfRecords)
        h->endOfRecords = h->currentOffset + length;
    if (h->countChanged) {
        noteWrite(h);
        if (!writeU32At(h->data, static_cast<std::int64_t>(h->header.layout.countAt),
                        static_cast<std::uint32_t>(h->recordCount))) {
            setError(TBL_E_WRITE);
            return false;
        }
        h->countChanged = false;
    }
    if (h->fieldsChanged && h->header.layout.kind != HeaderKind::Old) {
        if (!writeSlots(h)) return false;
        h->fieldsChanged = false;
    }
    h->recordChanged = false;
    return true;
}

// A new index file holding entry 1, the offset of the first record.
bool createIndexFile(tbl_handle* h, std::uint32_t firstEntry) {
    h->index = platform::File::open(h->indexName, "w+b");
    h->hasIndexFile = h->index.isOpen();
    if (!h->hasIndexFile) return false;
    if (!writeU32At(h->index, 0, firstEntry)) {
        h->index.close();
        h->hasIndexFile = false;
        platform::removeFile(h->indexName);
        return false;
    }
    h->indexWritten = 1;
    return true;
}

// Reads and checks the header of an open file: 103 when the first word is
// missing or not a known header length, 110 when the header is cut short.
std::optional<TableHeader> readHeader(platform::File& f) {
    std::array<std::uint8_t, 2> word{};
    if (!f.seek(0) || !f.readExact(word)) {
        setError(TBL_E_HEADER);
        return std::nullopt;
    }
    auto layout = layoutFor(wordOf(word));
    if (!layout) {
        setError(TBL_E_HEADER);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(layout->length);
    if (!f.seek(0) || !f.readExact(bytes)) {
        setError(TBL_E_READ);
        return std::nullopt;
    }
    HeaderError error = HeaderError::None;
    auto header = parseHeader(bytes, error);
    if (!header) setError(error == HeaderError::Read ? TBL_E_READ : TBL_E_HEADER);
    return header;
}

void destroy(tbl_handle* h, bool removeIndex) {
    h->data.close();
    if (h->hasIndexFile) {
        h->index.close();
        if (removeIndex) platform::removeFile(h->indexName);
    }
    h->magic = kClosedMagic;
    delete h;
}

tbl_handle* openTable(const std::string& fileName, bool createIndex, bool removeIndexAtClose, bool storeSymbol) {
    if (storeSymbol) std::memset(g_tableSymbol, 0, sizeof g_tableSymbol);
    std::unique_ptr<tbl_handle> h;
    try {
        h = std::make_unique<tbl_handle>();
    } catch (const std::bad_alloc&) {
        setError(TBL_E_NOMEM);
        return nullptr;
    }
    h->data = platform::File::open(fileName, "r+b");
    if (!h->data.isOpen()) {
        setError(TBL_E_OPEN);
        return nullptr;
    }
    // The header is checked before the index file is created, so opening a
    // file that is no table never empties a file of the index's name.
    auto header = readHeader(h->data);
    if (!header) return nullptr;
    h->dataSize = h->data.size();
    h->header = std::move(*header);
    if (storeSymbol) std::memcpy(g_tableSymbol, h->header.tableSymbol.data(), 4);

    std::size_t sum = 0;
    try {
        h->fields = h->header.fields;
        for (const tbl_field& f : h->fields) sum += storageWidth(f);
        h->bufferLength = std::max<std::size_t>(h->header.recordLength, sum) + 2;
        // A record longer than its 16-bit length word can count is no table.
        if (h->bufferLength > 0xFFFF) {
            setError(TBL_E_HEADER);
            return nullptr;
        }
        // The record buffer stays where it is for the handle's life, so the
        // slots can point into it.
        h->record.assign(h->bufferLength + 1, 0);
        h->scratch.assign(h->bufferLength + 1, 0);
        std::size_t offset = 0;
        for (tbl_field& f : h->fields) {
            const std::size_t width = storageWidth(f);
            h->slots.push_back(FieldSlot{&f, h->record.data() + 2 + offset, offset, width, false, f.type, f.optional});
            offset += width;
        }
        if (!h->slots.empty()) h->slots.back().last = true;
        h->entries.reserve(64);
    } catch (const std::bad_alloc&) {
        setError(TBL_E_NOMEM);
        return nullptr;
    }
    h->recordCount = static_cast<std::int32_t>(h->header.recordCount);
    h->tableName = fileName;
    h->indexName = indexFileName(fileName);
    // A table named with the extension "###" would be its own index file and
    // be emptied by creating it.
    if (createIndex && (h->indexName == fileName || !createIndexFile(h.get(), h->header.layout.length))) {
        setError(TBL_E_INDEX);
        return nullptr;
    }
    h->entries.push_back(h->header.layout.length);
    h->removeIndexAtClose = removeIndexAtClose;
    h->current = 1;
    if (h->recordCount < 1) {
        clearRecord(h.get(), fileEnd(h.get()));
        h->beforeFirst = h->pastLast = true;
    } else if (!gotoRecord(h.get(), 1)) {
        // A damaged first record does not keep the table from opening (it
        // can still be truncated); the handle stands past the last record
        // and the next positioning reports the damage again.
        clearRecord(h.get(), fileEnd(h.get()));
        h->beforeFirst = false;
        h->pastLast = true;
    }
    return h.release();
}

}  // namespace

int tbl_error() { return g_error; }
void setError(int code) { g_error = code; }

tbl_handle* tbl_open(const std::string& fileName) { return openTable(fileName, true, true, false); }

tbl_handle* tbl_open_ex(const std::string& fileName, bool createIndex, bool removeIndexAtClose) {
    return openTable(fileName, createIndex, removeIndexAtClose, true);
}

int tbl_close(tbl_handle* h) {
    if (!validHandle(h)) return -1;
    bool written = writeBack(h);
    // The index goes with the handle unless it is to stay.
    if (!h->removeIndexAtClose) written = flushIndex(h) && written;
    destroy(h, h->removeIndexAtClose);
    return written ? 0 : -1;
}

int tbl_flush(tbl_handle* h) {
    if (!validHandle(h)) return -1;
    if (!writeBack(h) || !flushIndex(h)) return -1;
    if (h->hasIndexFile) h->index.flush();
    return h->data.flush() ? 0 : -1;
}

int tbl_reindex(tbl_handle* h) {
    if (!validHandle(h)) return -1;
    if (!writeBack(h)) return -1;
    if (h->hasIndexFile) h->index.close();
    h->hasIndexFile = false;
    const std::int32_t remembered = h->current;
    std::optional<std::uint16_t> headerLength = readWordAt(h, 0);
    if (!headerLength) {
        setError(TBL_E_READ);
        return -1;
    }
    h->entries.assign(1, *headerLength);
    if (h->indexName == h->tableName || !createIndexFile(h, *headerLength)) {
        setError(TBL_E_INDEX);
        return -1;
    }
    h->current = 1;
    h->recordChanged = h->countChanged = h->fieldsChanged = false;
    if (h->recordCount < 1) {
        clearRecord(h, fileEnd(h));
        h->beforeFirst = h->pastLast = true;
        return 0;
    }
    for (std::int32_t n = 1; n <= h->recordCount; ++n)
        if (!gotoRecord(h, n)) return -1;
    return flushIndex(h) && gotoRecord(h, remembered) ? 0 : -1;
}

// The count is zeroed first and the file cut to its header in place after
// it: a failure at either step leaves a table that opens, with its records or
// empty, and the file keeps its owner and mode.
int tbl_truncate(const std::string& fileName) {
    platform::File f = platform::File::open(fileName, "r+b");
    if (!f.isOpen()) {
        setError(TBL_E_OPEN);
        return -1;
    }
    std::array<std::uint8_t, 2> word{};
    auto layout = f.readExact(word) ? layoutFor(wordOf(word)) : std::nullopt;
    if (!layout) {
        setError(TBL_E_HEADER);
        return -1;
    }
    if (f.size() < layout->length) {
        setError(TBL_E_READ);
        return -1;
    }
    ++g_dataWrites;
    if (!writeU32At(f, static_cast<std::int64_t>(layout->countAt), 0) || !f.truncate(layout->length)) {
        setError(TBL_E_WRITE);
        return -1;
    }
    if (f.close() != 0) {
        setError(TBL_E_WRITE);
        return -1;
    }
    if (const std::string index = indexFileName(fileName); index != fileName) platform::removeFile(index);
    return 0;
}

int tbl_goto(tbl_handle* h, std::int32_t recno) {
    if (!validHandle(h)) return -1;
    if (!writeBack(h)) return -1;
    std::int64_t n = recno == -1 ? 1 : (recno == -2 ? h->recordCount : recno);
    return gotoRecord(h, n) ? 0 : -1;
}

int tbl_skip(tbl_handle* h, std::int32_t step) {
    if (!validHandle(h)) return -1;
    if (!writeBack(h)) return -1;
    std::int64_t n = (step == -1 && h->pastLast) ? h->recordCount : std::int64_t{h->current} + step;
    return gotoRecord(h, n) ? 0 : -1;
}

int tbl_bof(const tbl_handle* h) { return h != nullptr && h->beforeFirst ? 1 : 0; }
int tbl_eof(const tbl_handle* h) { return h != nullptr && h->pastLast ? 1 : 0; }

std::int32_t tbl_count(const tbl_handle* h) { return validHandle(h) ? h->recordCount : -1; }
std::int32_t tbl_recno(const tbl_handle* h) { return validHandle(h) ? h->current : -1; }

int tbl_append(tbl_handle* h) {
    if (!validHandle(h)) return -1;
    if (!writeBack(h)) return -1;
    if (!h->endOfRecords) {
        // Find the end of the last record once; later appends keep it.
        if (h->recordCount <= 0) {
            h->endOfRecords = h->header.layout.length;
        } else {
            if (h->recordCount == INT32_MAX) {
                setError(TBL_E_WRITE);
                return -1;
            }
            // The walk one entry past the last record finds where it ends,
            // with the same checks as every walk: a last record cut short
            // would otherwise leave a hole in front of the new one.
            if (!extendIndex(h, h->recordCount + 1)) return -1;
            h->endOfRecords = h->entries[static_cast<std::size_t>(h->recordCount)];
        }
    }
    if (h->recordCount == INT32_MAX) {
        setError(TBL_E_WRITE);
        return -1;
    }
    h->countChanged = true;
    h->beforeFirst = h->pastLast = false;
    clearRecord(h, *h->endOfRecords);
    ++h->recordCount;
    h->current = h->recordCount;
    h->recordChanged = true;
    return 0;
}

int tbl_refresh(tbl_handle* h, bool reload) {
    if (!validHandle(h)) return -1;
    if (!h->countChanged && h->recordCount > 0) {
        h->recordChanged = false;
        if (reload && !h->pastLast) return gotoRecord(h, h->beforeFirst ? 0 : h->current) ? 0 : -1;
        if (reload) clearRecord(h, h->currentOffset);
    } else if (h->countChanged && reload) {
        clearRecord(h, h->currentOffset);
    }
    return 0;
}

const char* tbl_symbol(const tbl_handle* h) { return validHandle(h) ? g_tableSymbol : nullptr; }

const char* tbl_header_ident(const tbl_handle* h) {
    return validHandle(h) ? h->header.ident.data() : nullptr;
}

std::int32_t tbl_scale_number(const tbl_handle* h) { return validHandle(h) ? h->header.scaleNumber : -1; }

std::int32_t tbl_scale_version(const tbl_handle* h) {
    return validHandle(h) ? h->header.scaleVersion * 100 + h->header.scaleRevision : -1;
}

std::int32_t tbl_writer_version(const tbl_handle* h) {
    return validHandle(h) ? h->header.writerVersion * 100 + h->header.writerRevision : -1;
}

}  // namespace tables
