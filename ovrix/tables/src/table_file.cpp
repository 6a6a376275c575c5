// Files, index and navigation of the table-file library.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "table_handle.h"

namespace tables {
namespace {

int g_error = 0;
char g_tableSymbol[5] = {};
// Counts the library's writes to data files. A handle reads on from its
// window only while no handle has written since it filled it, so that it
// sees what another handle wrote or truncated, as through the file.
std::uint64_t g_dataWrites = 0;

bool writeU32At(platform::File& f, std::int64_t offset, std::uint32_t v) {
    std::array<std::uint8_t, 4> b{};
    platform::ByteWriter w(b);
    w.u32le(v);
    return f.seek(offset) && f.write(std::span<const std::uint8_t>(b));
}

constexpr std::size_t kReadAhead = 64 * 1024;

// Whether the handle's window holds the `n` bytes at `offset`.
inline bool inWindow(const tbl_handle* h, std::int64_t offset, std::size_t n) {
    return h->readGeneration == g_dataWrites && offset >= h->windowAt &&
           offset + static_cast<std::int64_t>(n) <= h->windowAt + static_cast<std::int64_t>(h->windowSize);
}

// Fills the handle's window so that it holds the `n` bytes at `offset`; null
// when the file ends first. A read that continues where the window ends
// fills it with the next kReadAhead bytes, any other just with what a record
// can take, so that a walk reads in large pieces and a jump stays small.
// Kept out of line so that the test in front of it is inlined where records
// are read.
[[gnu::noinline]] const std::uint8_t* fillWindow(tbl_handle* h, std::int64_t offset, std::size_t n) {
    const auto need = static_cast<std::int64_t>(n);
    const std::int64_t windowEnd = h->windowAt + static_cast<std::int64_t>(h->windowSize);
    const bool onwards =
        h->readGeneration == g_dataWrites && h->windowSize > 0 && offset >= h->windowAt && offset <= windowEnd;
    h->windowSize = 0;
    const std::int64_t size = h->data.size();
    if (size < 0 || offset < 0 || offset + need > size) return nullptr;
    h->dataSize = size;
    // A record is never longer than the record buffer, so the window never
    // needs more than the larger of it and the read-ahead.
    const std::size_t capacity = std::max(kReadAhead, h->bufferLength);
    if (!h->window) {
        try {
            h->window = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    const std::int64_t want = std::max<std::int64_t>(
        need, onwards ? static_cast<std::int64_t>(kReadAhead) : static_cast<std::int64_t>(h->bufferLength));
    const auto length = static_cast<std::size_t>(std::min(want, size - offset));
    if (length > capacity || !h->data.seek(offset) || !h->data.readExact({h->window.get(), length})) return nullptr;
    h->windowSize = length;
    h->windowAt = offset;
    h->readGeneration = g_dataWrites;
    return h->window.get();
}

// The `n` bytes of the data file at `offset`, in the handle's window; null
// when the file ends first. The view lasts until the next read.
inline const std::uint8_t* viewAt(tbl_handle* h, std::int64_t offset, std::size_t n) {
    if (inWindow(h, offset, n)) return h->window.get() + (offset - h->windowAt);
    return fillWindow(h, offset, n);
}

// The u16 at `offset` of the data file; -1 when the file ends first (a
// plain number rather than an optional: every step of a walk asks).
std::int32_t readWordAt(tbl_handle* h, std::int64_t offset) {
    const std::uint8_t* p = viewAt(h, offset, 2);
    return p == nullptr ? -1 : platform::loadU16le(std::span<const std::uint8_t, 2>(p, 2));
}

// Before a write to the data file: every handle's window may be stale.
void noteWrite() { ++g_dataWrites; }

bool seekForWrite(tbl_handle* h, std::int64_t offset) {
    noteWrite();
    return h->data.seek(offset);
}

}  // namespace

// Appended records wait in a write-behind buffer, so that a run of appends
// costs one write per block of the file rather than two per record. The
// buffer belongs to the file, not the handle: every handle of the file in
// this process writes it out before it reads, positions or writes anything
// else, so each sees the bytes it would see had every append been written at
// once. The records go first and the count after them, as with a single
// record.
struct SharedFile {
    std::filesystem::path path;  // absolute, to know the file again
    int handles = 0;
    tbl_handle* owner = nullptr;  // whose appends are pending, if any
    std::uint32_t pendingAt = 0;  // file offset of the first pending byte
    // kWriteBehind bytes from the first append on, of which pendingSize
    // are in use.
    std::unique_ptr<std::uint8_t[]> pending;
    std::size_t pendingSize = 0;
    std::optional<std::uint32_t> pendingCount;

    std::span<const std::uint8_t> pendingBytes() const { return {pending.get(), pendingSize}; }
};

namespace {

// Appends are written a block of kWriteUnit bytes at a time, at file offsets
// that are multiples of it, as soon as the pending bytes complete one. The
// system caches a file in blocks of up to that size, and a write that
// begins or ends inside a block costs it far more than a whole one: writes
// from record to record took it half as long again as the same bytes
// written by a stream. What a record brings beyond the block waits for the
// next one, so the buffer holds less than a block and a record.
constexpr std::uint32_t kWriteUnit = 64 * 1024;
constexpr std::size_t kWriteBehind = kWriteUnit + 0xFFFF;  // a record is at most 0xFFFF bytes

bool writePending(SharedFile& sf);

// The table files open in this process. What is still pending at a normal
// exit is written as a close would have written it.
struct OpenFiles {
    std::vector<std::unique_ptr<SharedFile>> files;
    ~OpenFiles() {
        for (auto& f : files) writePending(*f);
    }
};
OpenFiles g_openFiles;

// Writes what the file's owner has appended and not yet written; kept for
// another try when a write fails (111).
bool writePending(SharedFile& sf) {
    tbl_handle* o = sf.owner;
    if (o == nullptr) return true;
    if (sf.pendingSize > 0) {
        if (!seekForWrite(o, sf.pendingAt) || !o->data.write(sf.pendingBytes())) {
            setError(TBL_E_WRITE);
            return false;
        }
        sf.pendingAt += static_cast<std::uint32_t>(sf.pendingSize);
        o->dataSize = std::max<std::int64_t>(o->dataSize, sf.pendingAt);
        sf.pendingSize = 0;
    }
    if (sf.pendingCount) {
        noteWrite();
        if (!writeU32At(o->data, static_cast<std::int64_t>(o->header.layout.countAt), *sf.pendingCount)) {
            setError(TBL_E_WRITE);
            return false;
        }
        sf.pendingCount.reset();
    }
    sf.owner = nullptr;
    return true;
}

// Before a handle reads, positions or writes anything but an append.
bool settle(tbl_handle* h) { return h->shared == nullptr || h->shared->owner == nullptr || writePending(*h->shared); }

// The shared state of a file already open in this process, if any.
SharedFile* findShared(const std::string& fileName) {
    for (auto& f : g_openFiles.files) {
        std::error_code ec;
        if (std::filesystem::equivalent(f->path, fileName, ec)) return f.get();
    }
    return nullptr;
}

void attachShared(tbl_handle* h, SharedFile* sf, const std::string& fileName) {
    if (sf == nullptr) {
        auto made = std::make_unique<SharedFile>();
        std::error_code ec;
        made->path = std::filesystem::absolute(fileName, ec);
        if (ec) made->path = fileName;
        g_openFiles.files.push_back(std::move(made));
        sf = g_openFiles.files.back().get();
    }
    ++sf->handles;
    h->shared = sf;
}

// A handle that goes drops what it could not write (its close reported it).
void detachShared(tbl_handle* h) {
    SharedFile* sf = h->shared;
    if (sf == nullptr) return;
    h->shared = nullptr;
    if (sf->owner == h) {
        sf->owner = nullptr;
        sf->pendingSize = 0;
        sf->pendingCount.reset();
    }
    if (--sf->handles > 0) return;
    auto& files = g_openFiles.files;
    files.erase(std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.get() == sf; }));
}

// The file offset just past the pending bytes, and where the block of the
// first of them ends (in 64 bits: the last block of a 4 GiB file ends at
// 2^32).
std::uint64_t pendingEnd(const SharedFile& sf) { return std::uint64_t{sf.pendingAt} + sf.pendingSize; }
std::uint64_t blockEnd(const SharedFile& sf) { return (std::uint64_t{sf.pendingAt} / kWriteUnit + 1) * kWriteUnit; }

// Writes the whole blocks that the pending bytes hold and keeps the rest,
// the part of the last record that reaches past them; false (111) with the
// buffer as it was when the write fails.
[[gnu::noinline]] bool writeWholeBlocks(SharedFile& sf) {
    const std::uint64_t cut = pendingEnd(sf) / kWriteUnit * kWriteUnit;
    const std::size_t written = cut - sf.pendingAt;
    tbl_handle* o = sf.owner;
    if (!seekForWrite(o, sf.pendingAt) || !o->data.write(sf.pendingBytes().first(written))) {
        setError(TBL_E_WRITE);
        return false;
    }
    o->dataSize = std::max<std::int64_t>(o->dataSize, static_cast<std::int64_t>(cut));
    std::memmove(sf.pending.get(), sf.pending.get() + written, sf.pendingSize - written);
    sf.pendingSize -= written;
    sf.pendingAt += static_cast<std::uint32_t>(written);
    return true;
}

// Makes the handle's record, about to be appended at its current offset,
// the first of the file's pending bytes, after writing what is pending. Kept
// out of line so that the append around it stays small.
[[gnu::noinline]] bool startPending(tbl_handle* h, SharedFile& sf) {
    if (!writePending(sf)) return false;
    if (!sf.pending) {
        try {
            sf.pending = std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBehind);
        } catch (const std::bad_alloc&) {
            setError(TBL_E_NOMEM);
            return false;
        }
    }
    sf.owner = h;
    sf.pendingAt = h->currentOffset;
    return true;
}

// Adds the current record, just appended, to the file's pending bytes, where
// it stands written back: its count follows at the next write. When the
// record completes a block, the whole blocks are written at once, and the
// count after them, covering every record they hold whole: all but the new
// one when it reaches past them. A failure to write the blocks leaves the
// record as it was, to be written back again; a failure of the count after
// them is reported while the record stays added (the next write brings the
// count).
// Whether the handle's pending bytes end where its record goes.
inline bool pendingFollows(const tbl_handle* h, const SharedFile& sf) {
    return sf.owner == h && sf.pendingAt + sf.pendingSize == h->currentOffset;
}

// The record of `n` bytes just added to the pending ones stands written
// back; its count follows with the next write.
inline void notePending(tbl_handle* h, SharedFile& sf, std::size_t n) {
    sf.pendingCount = static_cast<std::uint32_t>(h->recordCount);
    h->countChanged = false;
    h->endOfRecords = h->currentOffset + static_cast<std::uint32_t>(n);
    h->recordChanged = false;
}

bool deferAppend(tbl_handle* h, std::span<const std::uint8_t> bytes) {
    SharedFile& sf = *h->shared;
    if (!pendingFollows(h, sf) && !startPending(h, sf)) return false;
    // The pending bytes never complete a block, so a record of any length
    // fits behind them.
    copyBytes(sf.pending.get() + sf.pendingSize, bytes.data(), bytes.size());
    sf.pendingSize += bytes.size();
    const auto count = static_cast<std::uint32_t>(h->recordCount);
    bool counted = true;
    if (pendingEnd(sf) >= blockEnd(sf)) {
        if (!writeWholeBlocks(sf)) {
            sf.pendingSize -= bytes.size();
            return false;
        }
        noteWrite();
        counted = writeU32At(h->data, static_cast<std::int64_t>(h->header.layout.countAt),
                             sf.pendingSize > 0 ? count - 1 : count);
        if (!counted) setError(TBL_E_WRITE);
    }
    notePending(h, sf, bytes.size());
    return counted;
}

// The empty record: all values zero, under the length word the handle keeps
// ready for it.
inline void clearRecord(tbl_handle* h, std::uint32_t offset) {
    zeroBytes(h->record.data(), h->record.size());
    platform::storeU16le(std::span<std::uint8_t>(h->record).first<2>(), h->emptyLength);
    h->currentOffset = offset;
}

std::uint32_t fileEnd(tbl_handle* h) {
    std::int64_t size = h->data.size();
    return size < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
}

// Writes the entries the index file does not hold yet: u32 file offsets,
// little-endian, one per record.
bool flushIndex(tbl_handle* h) {
    if (!h->hasIndexFile || h->indexWritten == h->entries.size()) return true;
    std::vector<std::uint8_t> bytes((h->entries.size() - h->indexWritten) * 4);
    std::uint8_t* entry = bytes.data();
    for (std::size_t i = h->indexWritten; i < h->entries.size(); ++i, entry += 4)
        platform::storeU32le(std::span<std::uint8_t, 4>(entry, 4), h->entries[i]);
    if (!h->index.seek(static_cast<std::int64_t>(h->indexWritten) * 4) ||
        !h->index.write(std::span<const std::uint8_t>(bytes))) {
        setError(TBL_E_WRITE);
        return false;
    }
    h->indexWritten = h->entries.size();
    return true;
}

// Walks record length words from the last known entry until entry n exists.
// A length word below 2 or one that reaches past the end of the file stops
// the walk with 110; the entries found so far stay.
bool extendIndex(tbl_handle* h, std::int32_t n) {
    while (h->entries.size() < static_cast<std::size_t>(n)) {
        const std::uint32_t offset = h->entries.back();
        // The current record's length word is in memory already (the usual
        // case when skipping forward one record at a time).
        const std::int32_t length =
            !h->pastLast && offset == h->currentOffset && h->entries.size() == static_cast<std::size_t>(h->current)
                ? recordLengthWord(h)
                : readWordAt(h, offset);
        // The file may have grown through another handle since its size
        // was last seen.
        if (length >= 0 && std::int64_t{offset} + length > h->dataSize) h->dataSize = h->data.size();
        if (length < 2 || std::int64_t{offset} + length > h->dataSize) {
            setError(TBL_E_READ);
            return false;
        }
        h->entries.push_back(offset + static_cast<std::uint32_t>(length));
    }
    return true;
}

// Puts the `n` stored bytes of a record (2 up to the record buffer's length)
// into the record buffer and zeroes the rest of it, which after a full
// record is just the spare byte.
inline void takeRecord(tbl_handle* h, const std::uint8_t* stored, std::size_t n) {
    copyBytes(h->record.data(), stored, n);
    const std::size_t rest = h->record.size() - n;
    if (rest == 1)
        h->record[n] = 0;
    else
        zeroBytes(h->record.data() + n, rest);
}

// Loads record n (1..count) whose entry is known. Its bytes are copied only
// once they are all in the window, so that a failed read leaves the current
// record whole (a later write-back must not store a half-read record in its
// place).
bool loadRecord(tbl_handle* h, std::int32_t n) {
    const std::uint32_t offset = h->entries[static_cast<std::size_t>(n) - 1];
    const std::int32_t length = readWordAt(h, offset);
    const std::uint8_t* stored = length >= 2 && static_cast<std::size_t>(length) <= h->bufferLength
                                     ? viewAt(h, offset, static_cast<std::size_t>(length))
                                     : nullptr;
    if (stored == nullptr) {
        setError(TBL_E_READ);
        return false;
    }
    takeRecord(h, stored, static_cast<std::size_t>(length));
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

// The current record is the one just appended, not yet written.
bool isAppended(const tbl_handle* h) {
    return h->endOfRecords && !h->pastLast && h->current == h->recordCount && h->currentOffset == *h->endOfRecords;
}

// The current record's bytes, as many as its length word counts.
std::span<const std::uint8_t> recordBytes(const tbl_handle* h) {
    return std::span<const std::uint8_t>(h->record).first(std::min<std::size_t>(recordLengthWord(h), h->bufferLength));
}

// Writes the changed record at once, after what is pending, then the count
// and changed field slots.
[[gnu::noinline]] bool writeRecord(tbl_handle* h) {
    const bool appended = isAppended(h);
    const auto bytes = recordBytes(h);
    if (!settle(h)) return false;
    if (!seekForWrite(h, h->currentOffset) || !h->data.write(bytes)) {
        setError(TBL_E_WRITE);
        return false;
    }
    const std::uint32_t end = h->currentOffset + static_cast<std::uint32_t>(bytes.size());
    h->dataSize = std::max<std::int64_t>(h->dataSize, end);
    if (appended) h->endOfRecords = end;
    if (h->countChanged) {
        noteWrite();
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

// Writes the record first and the count after it, so that the count never
// names a record that is not on disk. A record just appended goes to the
// write-behind buffer instead (unless changed field slots are to be written
// with it); anything else is written at once, after what is pending.
inline bool writeBack(tbl_handle* h) {
    if (!h->recordChanged) return true;
    if (!h->countChanged || h->fieldsChanged || h->shared == nullptr || !isAppended(h)) return writeRecord(h);
    return deferAppend(h, recordBytes(h));
}

// Writes back a changed record and then whatever is pending for the file:
// before anything reads or positions.
bool writeBackAll(tbl_handle* h) { return (!h->recordChanged || writeBack(h)) && settle(h); }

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
    auto layout = layoutFor(platform::loadU16le(word));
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
    detachShared(h);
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
    // What another handle of the file has appended is read as if written.
    SharedFile* shared = findShared(fileName);
    if (shared != nullptr && !writePending(*shared)) return nullptr;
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
        std::size_t offset = 0;
        for (tbl_field& f : h->fields) {
            const std::size_t width = storageWidth(f);
            h->slots.push_back(FieldSlot{h->record.data() + 2 + offset, width, offset, &f, f.length,
                                         valueRoom(f, width), f.type, f.optional, false, servesIntegers(f.type)});
            offset += width;
        }
        if (!h->slots.empty()) h->slots.back().last = true;
        h->emptyLength = emptyRecordLength(h.get());
        indexSymbols(h.get());
        h->entries.reset(h->header.layout.length);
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
    try {
        attachShared(h.get(), shared, fileName);
    } catch (const std::bad_alloc&) {
        if (h->hasIndexFile) {
            h->index.close();
            platform::removeFile(h->indexName);
        }
        setError(TBL_E_NOMEM);
        return nullptr;
    }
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

// A last text or VARDATA field without the optional flag is stored in its
// short empty form.
std::uint16_t emptyRecordLength(const tbl_handle* h) {
    std::size_t length = h->bufferLength;
    if (!h->fields.empty()) {
        const tbl_field& last = h->fields.back();
        if (!last.optional && (last.type == STRING || last.type == VARSTR))
            length -= std::min<std::size_t>(h->slots.back().width, last.length > 1 ? last.length - 1 : 0);
        else if (!last.optional && last.type == VARDATA)
            length -= std::min<std::size_t>(h->slots.back().width, last.length > 2 ? last.length - 2 : 0);
    }
    return static_cast<std::uint16_t>(length);
}

bool settleFile(const std::string& fileName) {
    SharedFile* sf = findShared(fileName);
    return sf == nullptr || writePending(*sf);
}

void RecordOffsets::grow() {
    const std::size_t capacity = std::max<std::size_t>(64, m_capacity * 2);
    auto data = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
    std::copy_n(m_data.get(), m_size, data.get());
    m_data = std::move(data);
    m_capacity = capacity;
}

int tbl_error() { return g_error; }
void setError(int code) { g_error = code; }

tbl_handle* tbl_open(const std::string& fileName) { return openTable(fileName, true, true, false); }

tbl_handle* tbl_open_ex(const std::string& fileName, bool createIndex, bool removeIndexAtClose) {
    return openTable(fileName, createIndex, removeIndexAtClose, true);
}

int tbl_close(tbl_handle* h) {
    if (!validHandle(h)) return -1;
    bool written = writeBackAll(h);
    // The index goes with the handle unless it is to stay.
    if (!h->removeIndexAtClose) written = flushIndex(h) && written;
    destroy(h, h->removeIndexAtClose);
    return written ? 0 : -1;
}

int tbl_flush(tbl_handle* h) {
    if (!validHandle(h)) return -1;
    if (!writeBackAll(h) || !flushIndex(h)) return -1;
    if (h->hasIndexFile) h->index.flush();
    return h->data.flush() ? 0 : -1;
}

int tbl_reindex(tbl_handle* h) {
    if (!validHandle(h)) return -1;
    if (!writeBackAll(h)) return -1;
    if (h->hasIndexFile) h->index.close();
    h->hasIndexFile = false;
    const std::int32_t remembered = h->current;
    const std::int32_t headerLength = readWordAt(h, 0);
    if (headerLength < 0) {
        setError(TBL_E_READ);
        return -1;
    }
    h->entries.reset(static_cast<std::uint32_t>(headerLength));
    if (h->indexName == h->tableName || !createIndexFile(h, static_cast<std::uint32_t>(headerLength))) {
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
    // Appends of a handle of this file are written first, as they would
    // have been without the write-behind buffer.
    if (!settleFile(fileName)) return -1;
    std::array<std::uint8_t, 2> word{};
    auto layout = f.readExact(word) ? layoutFor(platform::loadU16le(word)) : std::nullopt;
    if (!layout) {
        setError(TBL_E_HEADER);
        return -1;
    }
    if (f.size() < layout->length) {
        setError(TBL_E_READ);
        return -1;
    }
    noteWrite();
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
    if (!writeBackAll(h)) return -1;
    std::int64_t n = recno == -1 ? 1 : (recno == -2 ? h->recordCount : recno);
    return gotoRecord(h, n) ? 0 : -1;
}

namespace {

// The next record of a walk, taken straight from the window: what
// tbl_skip(h, 1) does to a table read from first to last, with the checks of
// the general step (its index entry is walked from the current record's
// length word, its length word lies between 2 and the record buffer's
// length, its bytes lie in the file). False, with nothing changed, when the
// record is not so simply at hand; the general step then does the work.
inline bool nextFromWindow(tbl_handle* h) {
    if (h->recordChanged || h->pastLast || h->current >= h->recordCount ||
        (h->shared != nullptr && h->shared->owner != nullptr))
        return false;
    const auto known = h->entries.size();
    const auto next = static_cast<std::size_t>(h->current);  // entry of the next record, from 0
    std::uint32_t offset = 0;
    if (known > next)
        offset = h->entries[next];
    else if (known == next && h->currentOffset == h->entries.back())
        offset = h->currentOffset + recordLengthWord(h);
    else
        return false;
    const std::int64_t at = std::int64_t{offset} - h->windowAt;
    const auto size = static_cast<std::int64_t>(h->windowSize);
    if (h->readGeneration != g_dataWrites || at < 0 || at + 2 > size) return false;
    const std::uint8_t* p = h->window.get() + at;
    const std::size_t length = platform::loadU16le(std::span<const std::uint8_t, 2>(p, 2));
    if (length < 2 || length > h->bufferLength || at + static_cast<std::int64_t>(length) > size) return false;
    // Growing the offsets is left to the general step, so that this one
    // calls nothing.
    if (known == next && !h->entries.pushWithinRoom(offset)) return false;
    takeRecord(h, p, length);
    ++h->current;
    h->currentOffset = offset;
    h->beforeFirst = false;
    return true;
}

// Any other step; out of line, so that the step of a walk needs no more
// than it uses.
[[gnu::noinline]] int skipBy(tbl_handle* h, std::int32_t step) {
    if (!writeBackAll(h)) return -1;
    std::int64_t n = (step == -1 && h->pastLast) ? h->recordCount : std::int64_t{h->current} + step;
    return gotoRecord(h, n) ? 0 : -1;
}

}  // namespace

int tbl_skip(tbl_handle* h, std::int32_t step) {
    if (!validHandle(h)) return -1;
    if (step == 1 && nextFromWindow(h)) return 0;
    return skipBy(h, step);
}

int tbl_bof(const tbl_handle* h) { return h != nullptr && h->beforeFirst ? 1 : 0; }
int tbl_eof(const tbl_handle* h) { return h != nullptr && h->pastLast ? 1 : 0; }

std::int32_t tbl_count(const tbl_handle* h) { return validHandle(h) ? h->recordCount : -1; }
std::int32_t tbl_recno(const tbl_handle* h) { return validHandle(h) ? h->current : -1; }

namespace {

// Finds the end of the last record, once: later appends keep it. The walk
// one entry past the last record finds it with the same checks as every
// walk: a last record cut short would otherwise leave a hole in front of the
// new one.
[[gnu::noinline]] bool findEndOfRecords(tbl_handle* h) {
    if (h->recordCount <= 0) {
        h->endOfRecords = h->header.layout.length;
        return true;
    }
    if (!settle(h) || !extendIndex(h, h->recordCount + 1)) return false;
    h->endOfRecords = h->entries[static_cast<std::size_t>(h->recordCount)];
    return true;
}

// The new empty record after the last, changed and counted.
inline void startAppended(tbl_handle* h) {
    h->countChanged = true;
    h->beforeFirst = h->pastLast = false;
    clearRecord(h, *h->endOfRecords);
    ++h->recordCount;
    h->current = h->recordCount;
    h->recordChanged = true;
}

[[gnu::noinline]] int appendRecord(tbl_handle* h) {
    if (!validHandle(h)) return -1;
    if (h->recordChanged && !writeBack(h)) return -1;
    if (h->recordCount == INT32_MAX) [[unlikely]] {
        setError(TBL_E_WRITE);
        return -1;
    }
    if (!h->endOfRecords && !findEndOfRecords(h)) return -1;
    startAppended(h);
    return 0;
}

}  // namespace

// A run of appends: the record appended before goes behind the pending
// bytes it follows, and completes no block of the file, so nothing is
// written; what writeBack and deferAppend would do, without their calls and
// repeated checks. Any other case takes the general way.
int tbl_append(tbl_handle* h) {
    if (h != nullptr && h->magic == kOpenMagic && h->recordChanged && h->countChanged && !h->fieldsChanged &&
        h->shared != nullptr && isAppended(h) && h->recordCount != INT32_MAX) [[likely]] {
        SharedFile& sf = *h->shared;
        const std::size_t n = std::min<std::size_t>(recordLengthWord(h), h->bufferLength);
        if (pendingFollows(h, sf) && pendingEnd(sf) + n < blockEnd(sf)) [[likely]] {
            copyBytes(sf.pending.get() + sf.pendingSize, h->record.data(), n);
            sf.pendingSize += n;
            notePending(h, sf, n);
            startAppended(h);
            return 0;
        }
    }
    return appendRecord(h);
}

int tbl_refresh(tbl_handle* h, bool reload) {
    if (!validHandle(h)) return -1;
    if (!h->countChanged && h->recordCount > 0) {
        h->recordChanged = false;
        if (reload && !h->pastLast) return settle(h) && gotoRecord(h, h->beforeFirst ? 0 : h->current) ? 0 : -1;
        if (reload) clearRecord(h, h->currentOffset);
    } else if (h->countChanged && reload) {
        clearRecord(h, h->currentOffset);
    }
    return 0;
}

const char* tbl_symbol(const tbl_handle* h) { return validHandle(h) ? g_tableSymbol : nullptr; }

const char* tbl_header_ident(const tbl_handle* h) { return validHandle(h) ? h->header.ident.data() : nullptr; }

std::int32_t tbl_scale_number(const tbl_handle* h) { return validHandle(h) ? h->header.scaleNumber : -1; }

std::int32_t tbl_scale_version(const tbl_handle* h) {
    return validHandle(h) ? h->header.scaleVersion * 100 + h->header.scaleRevision : -1;
}

std::int32_t tbl_writer_version(const tbl_handle* h) {
    return validHandle(h) ? h->header.writerVersion * 100 + h->header.writerRevision : -1;
}

}  // namespace tables
