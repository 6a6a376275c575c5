// The writer lays out its cabinets itself. libgcab cannot serve here: it
// writes one folder per cabinet, no cabinet sets, no folder or block
// reserves, and reports nothing per block.
//
// Files go into folders, a folder's bytes into blocks of at most 32 KiB
// (stored or MSZIP), blocks into the cabinet being filled until the cabinet
// size threshold is reached; then the cabinet is written and the next one of
// the set begins. When a file runs across that point, its folder goes on in
// the next cabinet: the block at the point is split, its first bytes ending
// the full cabinet and the rest beginning the next one, which is how readers
// (libmspack among them) know to join the two. The files in that block are
// listed in both cabinets, and the continued folder ends with the last of
// them; the files after start a new folder, since a reader that joins the
// cabinets keeps nothing else of the continued folder's second part.
//
// A cabinet is written whole (beside its name, then renamed over it) when
// it is complete: when the next one begins, or at Close.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cabinet/cab_components.h"
#include "cabinet/cab_mszip.h"
#include "platform/contained_folder.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace cabinet {
namespace {

// What a size threshold of 0 stands for.
constexpr std::uint32_t kNoLimit = 2147483647;
// The most bytes one folder may unpack to: its blocks' count is a 16-bit field.
constexpr std::uint64_t kMaxFolderBytes = std::uint64_t{kMaxBlocksPerFolder} * kMaxBlockUncompressed;
// Room each cabinet keeps for its successor's name and disk label, which are
// only known once OnGetNextCabinet has answered: the most the format allows,
// so that no answer can push a cabinet past its size.
constexpr std::size_t kNextNamesRoom = 2 * (kMaxNameLength + 1);
// Bytes read from a source file at a time.
constexpr std::size_t kReadChunk = 64 * 1024;

[[noreturn]] void abortRun() { throw ESTCabinet(true, fci::kUserAbort); }

std::string withSeparator(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Every "*" of the template replaced by the number.
std::string numbered(const std::string& tpl, int n) {
    std::string out;
    for (char c : tpl) out += c == '*' ? std::to_string(n) : std::string(1, c);
    return out;
}

// The first cabinet's name with "*" before its last "." (or at its end).
std::string defaultNameTemplate(const std::string& name) {
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name + "*" : name.substr(0, dot) + "*" + name.substr(dot);
}

// Names and labels go into the neighbours' headers: not empty (readers
// refuse empty ones) and within the format's length.
void checkHeaderName(const std::string& text) {
    if (text.empty() || text.size() > kMaxNameLength) throw ESTCabinet(true, fci::kFormatLimit);
}

// A file of the set, from the moment it is added until its last byte is in
// a written cabinet.
struct FileRec {
    std::string name;  // inside the cabinet
    std::uint32_t size = 0;
    std::uint16_t date = 0, time = 0, attribs = 0;
    int folder = 0;            // the folder it lies in
    std::uint32_t offset = 0;  // where its bytes begin in the folder
    bool entered = false;      // listed in a written cabinet
    bool continues = false;    // ... which it runs out of
    std::uint32_t end() const { return offset + size; }
};

// A folder being filled.
struct Folder {
    int id = 0;
    std::uint16_t typeCompress = kCompressNone;
    std::uint32_t length = 0;      // bytes of its files so far
    std::uint64_t compressed = 0;  // bytes of its blocks so far, in every cabinet
};

// The part of a folder in the cabinet being filled: which folder, the span
// of its bytes whose blocks lie here, and where its last whole block ends
// (short of `end` when the part ends in the first piece of a split block).
struct PartRange {
    int folder = 0;
    std::uint32_t start = 0, end = 0, completeEnd = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wholeBlocks;  // the span of each
    bool closed = false;                                               // its folder status has been given
};

// A block on its way into the cabinets, and the span of folder bytes it holds.
struct Block {
    CabDataBlock block;
    std::uint32_t start = 0, end = 0;
};

}  // namespace

struct TSTCabWriter::Impl {
    explicit Impl(TSTCabWriter& owner) : w(owner) {}
    TSTCabWriter& w;

    std::string nameTemplate, pathTemplate, labelTemplate;
    TCCAB ccab;                        // the cabinet being filled
    TCCAB original;                    // as Open set it up
    std::vector<std::string> written;  // full names of the set's cabinets so far
    std::uint32_t fileCountPerCabinet = 0;
    std::uint32_t fileCountPerFolder = 0;
    std::uint32_t progressCount = 0;

    // The cabinet being filled: its folders' blocks, and the spans they hold.
    CabinetContent cab;
    std::vector<PartRange> parts;
    std::uint64_t blockBytes = 0;
    std::uint64_t entryBytes = 0;  // entries of the files it may list
    bool startNewCabinet = false;  // the next file begins the next cabinet

    std::vector<FileRec> files;  // from the first file not yet written whole
    int nextFolderId = 0;
    // The folder whose bytes lead `pending`; once it runs on into another
    // cabinet it ends with the last file of the split block (`curEndAt`),
    // and files added meanwhile wait in `queued`, whose bytes follow.
    std::optional<Folder> cur;
    std::optional<std::uint32_t> curEndAt;
    std::optional<Folder> queued;
    std::vector<std::uint8_t> pending;  // bytes not yet in a block
    std::uint32_t pendingStart = 0;     // where pending's first byte lies in `cur`

    // ---- sizes --------------------------------------------------------

    std::uint64_t limit() const { return ccab.cb == 0 ? kNoLimit : ccab.cb; }
    std::uint64_t roomLeft() const {
        const std::uint64_t used = headSize(cab) + entryBytes + blockBytes + kNextNamesRoom;
        return used >= limit() ? 0 : limit() - used;
    }
    std::uint64_t blockOverhead() const { return blockSize(0, ccab.cbReserveCFData); }
    static std::uint64_t entrySize(const std::string& name) { return kFileEntrySize + name.size() + 1; }
    bool cabinetHoldsAnything() const { return blockBytes > 0 || entryBytes > 0; }

    // ---- folders ------------------------------------------------------

    Folder newFolder() { return Folder{nextFolderId++, static_cast<std::uint16_t>(w.m_cabComp), 0, 0}; }

    int partIndex(int folder) const {
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i].folder == folder) return static_cast<int>(i);
        return -1;
    }

    // The part of `cur` in the cabinet being filled, made (from `start`) when missing.
    std::size_t curPart(std::uint32_t start) {
        int i = partIndex(cur->id);
        if (i < 0) {
            parts.push_back(PartRange{cur->id, start, start, start, {}, false});
            CabFolderPart part;
            part.typeCompress = cur->typeCompress;
            cab.folders.push_back(std::move(part));
            i = static_cast<int>(parts.size()) - 1;
        }
        return static_cast<std::size_t>(i);
    }

    void folderStatus(std::size_t part, const Folder& folder) {
        if (parts[part].closed) return;
        parts[part].closed = true;
        std::uint64_t copied = 0;
        for (const CabDataBlock& b : cab.folders[part].blocks) copied += b.data.size();
        fileCountPerFolder = 0;
        if (w.OnFolderStatus &&
            !w.OnFolderStatus(static_cast<std::uint32_t>(copied), static_cast<std::uint32_t>(folder.compressed)))
            abortRun();
    }

    // Drops the part of a folder when it holds neither blocks nor files.
    void dropEmptyPart(int folder) {
        const int i = partIndex(folder);
        if (i < 0 || !cab.folders[static_cast<std::size_t>(i)].blocks.empty()) return;
        for (const FileRec& f : files)
            if (f.folder == folder) return;
        parts.erase(parts.begin() + i);
        cab.folders.erase(cab.folders.begin() + i);
    }

    // `cur` has ended in the cabinet being filled.
    void endCur() {
        dropEmptyPart(cur->id);
        if (const int i = partIndex(cur->id); i >= 0) folderStatus(static_cast<std::size_t>(i), *cur);
        cur.reset();
        curEndAt.reset();
    }

    // The folder that ran on has ended: the queued one leads now.
    void takeQueued() {
        endCur();
        pendingStart = 0;
        if (queued) {
            cur = queued;
            queued.reset();
            curPart(0);
        }
    }

    // `cur` ends at `at`, a point between two of its files, in this
    // cabinet; its files from there on start a new folder.
    void endCurAt(std::uint32_t at) {
        Folder rest = newFolder();
        rest.length = cur->length - at;
        for (FileRec& f : files) {
            if (f.folder != cur->id || f.offset < at || (f.offset == at && f.size == 0)) continue;
            f.folder = rest.id;
            f.offset -= at;
        }
        cur->length = at;
        endCur();
        cur = rest;
        pendingStart -= at;
    }

    // ---- blocks -------------------------------------------------------

    CabDataBlock compress(std::size_t n) const {
        CabDataBlock b;
        b.uncompressed = static_cast<std::uint16_t>(n);
        const std::span<const std::uint8_t> raw(pending.data(), n);
        if (cur->typeCompress == kCompressMsZip) {
            auto data = mszipCompress(raw);
            if (!data) throw ESTCabinet(true, fci::kAllocFail);
            b.data = std::move(*data);
        } else {
            b.data.assign(raw.begin(), raw.end());
        }
        return b;
    }

    // Bytes of `cur` ready for the next block: a full block, the rest of a
    // folder that ends at curEndAt, or with `final` whatever is left.
    std::size_t nextBlockLength(bool final) const {
        if (!cur) return 0;
        std::size_t avail = pending.size();
        if (curEndAt) avail = std::min<std::size_t>(avail, *curEndAt - pendingStart);
        if (avail >= kMaxBlockUncompressed) return kMaxBlockUncompressed;
        if (avail > 0 && (final || (curEndAt && pendingStart + avail == *curEndAt))) return avail;
        return 0;
    }

    void fileStatus(const CabDataBlock& b) {
        if (w.OnFileStatus && !w.OnFileStatus(static_cast<std::uint32_t>(b.data.size()), b.uncompressed)) abortRun();
        ++progressCount;
        if (progressCount % 9 == 2 && w.OnProgress && !w.OnProgress()) abortRun();
    }

    // Puts bytes [from, from + n) of the block into the part; a piece that
    // does not end the block unpacks to 0 bytes (the block goes on in the
    // next cabinet).
    void putPiece(std::size_t part, const Block& b, std::size_t from, std::size_t n) {
        const bool last = from + n == b.block.data.size();
        CabDataBlock piece;
        piece.data.assign(b.block.data.begin() + static_cast<std::ptrdiff_t>(from),
                          b.block.data.begin() + static_cast<std::ptrdiff_t>(from + n));
        piece.uncompressed = last ? b.block.uncompressed : 0;
        blockBytes += blockSize(n, ccab.cbReserveCFData);
        cur->compressed += n;
        PartRange& p = parts[part];
        p.end = b.end;
        if (last) {
            p.completeEnd = b.end;
            if (from == 0) p.wholeBlocks.emplace_back(b.start, b.end);
        }
        cab.folders[part].blocks.push_back(std::move(piece));
    }

    // Whether a file of `cur` has bytes on both sides of `at`.
    bool runsAcross(std::uint32_t at) const {
        for (const FileRec& f : files)
            if (f.folder == cur->id && f.offset < at && f.end() > at) return true;
        return false;
    }

    // Whether the cabinet keeps a block or an entry when it is cut at `at`.
    bool cutLeavesSomething(std::uint32_t at) const {
        if (blockBytes > 0) return true;
        for (const FileRec& f : files)
            if (f.size == 0 && !f.entered && partIndex(f.folder) >= 0 && (f.folder != cur->id || f.offset <= at))
                return true;
        return false;
    }

    // Takes the last whole block of the part back out of the cabinet.
    std::optional<Block> takeBackLastBlock(std::size_t part) {
        PartRange& p = parts[part];
        auto& blocks = cab.folders[part].blocks;
        if (p.wholeBlocks.empty() || blocks.empty() || blocks.back().uncompressed == 0) return std::nullopt;
        Block b{std::move(blocks.back()), p.wholeBlocks.back().first, p.wholeBlocks.back().second};
        blocks.pop_back();
        p.wholeBlocks.pop_back();
        p.end = p.completeEnd = b.start;
        blockBytes -= blockSize(b.block.data.size(), ccab.cbReserveCFData);
        cur->compressed -= b.block.data.size();
        return b;
    }

    // Puts the block into the cabinets: whole where it fits, else split
    // between this cabinet and the next. With `split` it is split even
    // where it would fit (it is the block at which a full cabinet ends).
    void placeBlock(Block b, bool split) {
        std::size_t done = 0;
        for (;;) {
            const std::size_t part = curPart(b.start);
            const std::size_t rest = b.block.data.size() - done;
            const std::uint64_t room = roomLeft();
            const bool roomForBlock = cab.folders[part].blocks.size() < kMaxBlocksPerFolder;
            if (!split && roomForBlock && blockOverhead() + rest <= room) {
                putPiece(part, b, done, rest);
                return;
            }
            if (roomForBlock && room > blockOverhead() && rest >= 2) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(room - blockOverhead(), rest - 1));
                putPiece(part, b, done, n);
                done += n;
                split = false;
                runOn(b);
                continue;
            }
            // No room for a piece of the block in this cabinet.
            if (done > 0) throw ESTCabinet(true, fci::kFormatLimit);  // a cabinet too small for any byte
            if (!runsAcross(b.start)) {
                if (!cutLeavesSomething(b.start)) throw ESTCabinet(true, fci::kFormatLimit);
                const std::uint32_t at = b.start;
                endCurAt(at);
                b.start -= at;
                b.end -= at;
                nextCabinet();
                continue;
            }
            // A file runs across the block's start: the block before it is
            // the one to split between the cabinets.
            std::optional<Block> before = takeBackLastBlock(part);
            if (!before || before->block.data.size() < 2) throw ESTCabinet(true, fci::kFormatLimit);
            placeBlock(std::move(*before), true);
        }
    }

    // The next block of `cur` out of `pending`, into the cabinets.
    void nextBlock(std::size_t n) {
        Block b{compress(n), pendingStart, pendingStart + static_cast<std::uint32_t>(n)};
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
        pendingStart += static_cast<std::uint32_t>(n);
        fileStatus(b.block);
        placeBlock(std::move(b), false);
        if (curEndAt && pendingStart == *curEndAt) takeQueued();
    }

    void pump(bool final) {
        for (std::size_t n = nextBlockLength(final); n > 0; n = nextBlockLength(final)) nextBlock(n);
    }

    // Every byte added so far into blocks, every folder ended.
    void flushFolders() {
        pump(true);
        while (cur && (curEndAt || queued)) takeQueued();  // only empty files were left to them
        if (cur) endCur();
        pendingStart = 0;
    }

    // ---- cabinets -----------------------------------------------------

    // The entries of the cabinet being filled, in the order the files came:
    // every file with bytes here, and each empty file once.
    std::vector<CabFileEntry> entries() {
        std::vector<CabFileEntry> out;
        for (FileRec& f : files) {
            const int i = partIndex(f.folder);
            if (i < 0) continue;
            const PartRange& p = parts[static_cast<std::size_t>(i)];
            const bool here = f.size > 0 ? f.offset < p.end && f.end() > p.start
                                         : !f.entered && f.offset >= p.start && f.offset <= p.completeEnd;
            if (!here) continue;
            const bool fromPrev = f.size > 0 && f.entered;
            const bool toNext = f.size > 0 && f.end() > p.completeEnd;
            f.entered = true;
            f.continues = toNext;
            CabFileEntry e;
            e.cbFile = f.size;
            e.uoffFolderStart = f.offset;
            e.iFolder = fromPrev && toNext ? kFolderContinuedPrevAndNext
                        : fromPrev         ? kFolderContinuedFromPrev
                        : toNext           ? kFolderContinuedToNext
                                           : static_cast<std::uint16_t>(i);
            e.date = f.date;
            e.time = f.time;
            e.attribs = f.attribs;
            e.name = f.name;
            out.push_back(std::move(e));
        }
        return out;
    }

    // The parameters of the cabinet after this one, from the templates.
    TCCAB nextParameters() const {
        TCCAB next = ccab;
        next.iCab = ccab.iCab + 1;
        next.iDisk = ccab.iDisk + 1;
        next.szDisk = numbered(labelTemplate, next.iDisk);
        next.szCab = numbered(nameTemplate, next.iCab);
        next.szCabPath = withSeparator(numbered(pathTemplate, next.iDisk));
        return next;
    }

    // Makes the cabinet's folder and clears its place.
    static void prepareCabinetFile(const TCCAB& c) {
        const std::string full = c.szCabPath + c.szCab;
        std::error_code ec;
        fs::create_directories(c.szCabPath, ec);
        if (ec) throw ESTCabinet(true, fci::kCabFile, ec.value());
        if (fs::is_symlink(full, ec) || fs::exists(full, ec)) fs::remove(full, ec);
    }

    // Asks for the cabinet after this one and checks the answer.
    TCCAB askNextCabinet(std::uint32_t estimate) {
        TCCAB next = nextParameters();
        if (w.OnGetNextCabinet && !w.OnGetNextCabinet(next, estimate)) abortRun();
        next.szCabPath = withSeparator(next.szCabPath);
        checkHeaderName(next.szCab);
        checkHeaderName(next.szDisk);
        checkHeaderName(ccab.szDisk);
        // Readers want the same reserves and set ID in every cabinet of a set.
        if (next.cbReserveCFHeader != original.cbReserveCFHeader ||
            next.cbReserveCFFolder != original.cbReserveCFFolder || next.cbReserveCFData != original.cbReserveCFData ||
            next.setID != original.setID)
            throw ESTCabinet(true, fci::kFormatLimit);
        // A next cabinet of a name the set has used would overwrite it.
        const std::string nextFull = next.szCabPath + next.szCab;
        if (nextFull == ccab.szCabPath + ccab.szCab ||
            std::find(written.begin(), written.end(), nextFull) != written.end())
            throw ESTCabinet(true, fci::kCabFile, EEXIST);
        return next;
    }

    // Writes the cabinet being filled; with a successor, asks for it first
    // so that the header can name it.
    std::optional<TCCAB> finishCabinet(bool withSuccessor) {
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (cur && parts[i].folder == cur->id) folderStatus(i, *cur);
        cab.files = entries();
        cab.setID = ccab.setID;
        cab.iCabinet = static_cast<std::uint16_t>(ccab.iCab);
        cab.reserveHeader = ccab.cbReserveCFHeader;
        cab.reserveFolder = ccab.cbReserveCFFolder;
        cab.reserveData = ccab.cbReserveCFData;

        std::optional<TCCAB> next;
        std::uint32_t estimate = 0;
        if (withSuccessor) {
            const TCCAB planned = nextParameters();
            cab.hasNext = true;
            cab.nextCabinet = planned.szCab;
            cab.nextDisk = planned.szDisk;
            estimate = static_cast<std::uint32_t>(cabinetSize(cab));
            next = askNextCabinet(estimate);
            cab.nextCabinet = next->szCab;
            cab.nextDisk = next->szDisk;
        }
        for (const CabFileEntry& e : cab.files) {
            if (w.OnFilePlaced && !w.OnFilePlaced(ccab, e.name, e.cbFile, continuedFromPrev(e.iFolder))) abortRun();
        }
        const std::string full = ccab.szCabPath + ccab.szCab;
        platform::FileReplacement out(full);
        out.write(cabinetHead(cab));
        for (const CabFolderPart& folder : cab.folders)
            for (const CabDataBlock& b : folder.blocks) out.write(dataBlockBytes(b, cab.reserveData));
        if (const int error = out.commit(); error != 0) throw ESTCabinet(true, fci::kCabFile, error);
        written.push_back(full);

        std::uint32_t desired = 0;
        fileCountPerCabinet = 0;
        fileCountPerFolder = 0;
        if (w.OnCabinetStatus && !w.OnCabinetStatus(estimate, static_cast<std::uint32_t>(cabinetSize(cab)), desired))
            abortRun();
        return next;
    }

    // Begins the cabinet after the one just written; a folder that runs on
    // begins it, from `runOnFrom`.
    void beginCabinet(const TCCAB& next, std::optional<std::uint32_t> runOnFrom) {
        prepareCabinetFile(next);
        CabinetContent fresh;
        fresh.hasPrev = true;
        fresh.prevCabinet = ccab.szCab;
        fresh.prevDisk = ccab.szDisk;
        ccab = next;
        cab = std::move(fresh);
        parts.clear();
        blockBytes = 0;
        std::erase_if(files, [](const FileRec& f) { return f.entered && !f.continues; });
        entryBytes = 0;
        for (const FileRec& f : files) entryBytes += entrySize(f.name);
        fileCountPerCabinet = 0;
        fileCountPerFolder = 0;
        if (runOnFrom) curPart(*runOnFrom);
    }

    void nextCabinet() { beginCabinet(*finishCabinet(true), std::nullopt); }

    // The cabinet ends in the first piece of block `b`: its folder runs on
    // into the next cabinet, up to the end of the last file with bytes in
    // the block. Files after that wait in a folder of their own, and so do
    // empty files past the block's start, which have no bytes to run on.
    void runOn(const Block& b) {
        if (!curEndAt) {
            std::uint32_t e = b.end;
            for (const FileRec& f : files)
                if (f.folder == cur->id && f.size > 0 && f.offset < b.end && f.end() > b.start)
                    e = std::max(e, f.end());
            for (FileRec& f : files) {
                if (f.folder != cur->id || (f.size > 0 && f.offset < e) || (f.size == 0 && f.offset <= b.start))
                    continue;
                if (!queued) queued = newFolder();
                f.offset = f.offset >= e ? f.offset - e : 0;
                f.folder = queued->id;
                queued->length = std::max(queued->length, f.end());
            }
            cur->length = e;
            curEndAt = e;
        }
        beginCabinet(*finishCabinet(true), b.start);
    }

    // ---- files --------------------------------------------------------

    // The folder a new file joins, made when there is none.
    Folder& folderForNewFile() {
        if (queued) return *queued;
        if (!cur) {
            cur = newFolder();
            pendingStart = 0;
        }
        return *cur;
    }

    // A folder's blocks so far, and its bytes still waiting for a block.
    std::uint64_t folderSize(const Folder& f) const {
        if (cur && &f == &*cur) {
            const std::uint64_t waiting =
                curEndAt ? std::min<std::uint64_t>(pending.size(), *curEndAt - pendingStart) : pending.size();
            return f.compressed + waiting;
        }
        return f.compressed + f.length;
    }

    void startNewFolderNow() {
        flushFolders();
        fileCountPerFolder = 0;
    }

    void startNewCabinetNow() {
        flushFolders();
        startNewCabinet = true;
        fileCountPerCabinet = 0;
        fileCountPerFolder = 0;
    }

    // The file counts and the folder size decide where a new file goes.
    void applyThresholds(std::uint64_t size) {
        if (w.CabinetFileCountThreshold != 0 && fileCountPerCabinet >= w.CabinetFileCountThreshold)
            startNewCabinetNow();
        else if (w.FolderFileCountThreshold != 0 && fileCountPerFolder >= w.FolderFileCountThreshold)
            startNewFolderNow();
        const std::uint64_t folderThreshold = ccab.cbFolderThresh == 0 ? kNoLimit : ccab.cbFolderThresh;
        const Folder* joined = queued ? &*queued : (cur ? &*cur : nullptr);
        if (joined && (folderSize(*joined) >= folderThreshold || joined->length + size > kMaxFolderBytes))
            startNewFolderNow();
        if (startNewCabinet) {
            startNewCabinet = false;
            if (cabinetHoldsAnything()) nextCabinet();
        }
    }

    // Room for the entry of a new file and a first block of one byte; a full
    // cabinet is written first.
    void makeRoomForEntry(const std::string& name) {
        const std::size_t oneByte = w.m_cabComp == kCompressMsZip ? mszipBound(1) : 1;
        const std::uint64_t needed = entrySize(name) + blockSize(oneByte, ccab.cbReserveCFData);
        if (needed <= roomLeft()) return;
        flushFolders();
        if (!cabinetHoldsAnything()) throw ESTCabinet(true, fci::kFormatLimit);
        nextCabinet();
        if (needed > roomLeft()) throw ESTCabinet(true, fci::kFormatLimit);
    }

    void add(platform::File& source, const std::string& name, std::uint32_t size, std::uint16_t date,
             std::uint16_t time, std::uint16_t attribs) {
        applyThresholds(size);
        makeRoomForEntry(name);
        Folder& folder = folderForNewFile();
        FileRec f;
        f.name = name;
        f.size = size;
        f.date = date;
        f.time = time;
        f.attribs = attribs;
        f.folder = folder.id;
        f.offset = folder.length;
        folder.length += size;
        files.push_back(std::move(f));
        entryBytes += entrySize(name);
        if (cur && &folder == &*cur) curPart(pendingStart);
        ++fileCountPerCabinet;
        ++fileCountPerFolder;

        std::uint32_t left = size;
        while (left > 0) {
            const std::size_t n = std::min<std::size_t>(left, kReadChunk);
            const std::size_t at = pending.size();
            pending.resize(at + n);
            if (!source.readExact(std::span<std::uint8_t>(pending.data() + at, n)))
                throw ESTCabinet(true, fci::kReadSrc, source.errorCode());
            left -= static_cast<std::uint32_t>(n);
            pump(false);
        }
    }
};

TSTCabWriter::TSTCabWriter() { m_cabComp = compressionCode(m_compressionType, m_lzxLevel); }

TSTCabWriter::~TSTCabWriter() {
    try {
        Close(false);
    } catch (...) {
    }
}

bool TSTCabWriter::IsOpen() const { return m_impl != nullptr; }

void TSTCabWriter::SetCompressionType(TSTCabCompressionType t) {
    m_compressionType = t;
    m_cabComp = compressionCode(m_compressionType, m_lzxLevel);
}

void TSTCabWriter::SetCompressionLzxLevel(int level) {
    m_lzxLevel = level;
    m_cabComp = compressionCode(m_compressionType, m_lzxLevel);
}

void TSTCabWriter::Open(const std::string& aFileName) {
    Close(false);
    std::error_code ec;
    m_fileName = fs::absolute(aFileName, ec).string();
    if (ec) m_fileName = aFileName;
    if (ReservePerCabinetSize > kMaxHeaderReserve || ReservePerFolderSize > kMaxFolderReserve ||
        ReservePerDataSize > kMaxDataReserve)
        throw ESTCabinet(true, fci::kFormatLimit);

    auto impl = std::make_unique<Impl>(*this);
    const std::string name = platform::baseName(m_fileName);
    const std::string folder = withSeparator(platform::dirName(m_fileName));
    impl->labelTemplate = DiskLabelTemplate.empty() ? "Disk*" : DiskLabelTemplate;
    impl->nameTemplate = CabinetNameTemplate.empty() ? defaultNameTemplate(name) : CabinetNameTemplate;
    impl->pathTemplate = CabinetPathTemplate.empty() ? folder : CabinetPathTemplate;

    TCCAB& c = impl->ccab;
    c.cb = CabinetSizeThreshold == 0 ? kNoLimit : CabinetSizeThreshold;
    c.cbFolderThresh = FolderSizeThreshold == 0 ? kNoLimit : FolderSizeThreshold;
    c.cbReserveCFHeader = ReservePerCabinetSize;
    c.cbReserveCFFolder = ReservePerFolderSize;
    c.cbReserveCFData = ReservePerDataSize;
    c.iDisk = 1;
    c.setID = SetID;
    c.szDisk = numbered(impl->labelTemplate, 1);
    c.szCab = name;
    c.szCabPath = folder;
    if (OnGetNextCabinet && !OnGetNextCabinet(c, 0)) return;  // aborted: the writer stays closed
    c.szCabPath = withSeparator(c.szCabPath);
    if (c.cbReserveCFHeader > kMaxHeaderReserve || c.cbReserveCFFolder > kMaxFolderReserve ||
        c.cbReserveCFData > kMaxDataReserve || c.szCab.empty())
        throw ESTCabinet(true, fci::kFormatLimit);
    impl->prepareCabinetFile(c);
    impl->original = c;
    m_impl = std::move(impl);
}

void TSTCabWriter::AddFile(const std::string& aSrcFileName, const std::string& aDstFileName,
                           TSTCabAddFileOptions anOptions) {
    if (!m_impl) throw ESTCabinet(true);
    if (OnBeforeFileAdd && !OnBeforeFileAdd(aSrcFileName)) return;
    if (m_cabComp != 0 && m_cabComp != 1) throw ESTCabinet(true, fci::kBadCompression);

    std::string name = aDstFileName;
    if (!name.empty() && name.front() == '\\') name.erase(0, 1);
    if (name.empty() || name.size() > kMaxNameLength) throw ESTCabinet(true, fci::kFormatLimit);

    // What can fail before anything is added leaves the writer open.
    int err = 0;
    const auto stamp = platform::fileStamp(aSrcFileName, &err);
    if (!stamp) throw ESTCabinet(true, fci::kOpenSrc, err);
    platform::File source = platform::File::open(aSrcFileName, "rb");
    if (!source.isOpen()) throw ESTCabinet(true, fci::kOpenSrc, source.errorCode());
    const std::int64_t size = source.size();
    if (size < 0) throw ESTCabinet(true, fci::kReadSrc, source.errorCode());
    if (static_cast<std::uint64_t>(size) > kMaxFolderBytes) throw ESTCabinet(true, fci::kFormatLimit);

    // Linux keeps no hidden, system or archive flag; a written file counts
    // as changed since its last backup, as on Windows.
    std::uint16_t attributes = kAttrArchive;
    if (stamp->readOnly) attributes |= kAttrReadOnly;
    if (anOptions & cafoExecuteOnExtract) attributes |= kAttrRunAfterExtract;
    try {
        m_impl->add(source, name, static_cast<std::uint32_t>(size), dosDate(stamp->modified), dosTime(stamp->modified),
                    attributes);
    } catch (...) {
        // A run that failed half way (or was aborted) cannot go on.
        m_impl.reset();
        throw;
    }
}

void TSTCabWriter::AddFiles(const std::string& aSrcPath, const std::string& aDstPath, TSTCabAddFilesOptions anOptions) {
    const std::string folder = platform::dirName(aSrcPath);
    const std::string mask = platform::baseName(aSrcPath);
    const std::string listed = folder.empty() ? std::string(".") : folder;
    std::error_code ec;
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    for (fs::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        entries.emplace_back(it->path().filename().string(), it->is_directory(typeEc));
    }
    // A folder that does not exist lists no file, as the finder answers
    // "file not found"; any other failure is the system's.
    if (ec && ec != std::errc::no_such_file_or_directory) throw ESTCabinet(true, fci::kOpenSrc, ec.value());
    std::sort(entries.begin(), entries.end());
    // Joins cabinet path parts with exactly one backslash; an empty first
    // part gives the bare second one.
    auto joinCabPath = [](const std::string& a, const std::string& b) {
        if (a.empty()) return b;
        return a.back() == '\\' ? a + b : a + "\\" + b;
    };
    for (const auto& [name, isFolder] : entries) {
        // The Windows finder takes "*.*" for every name, with or without a dot.
        if (!isFolder && (mask == "*.*" || platform::matchesPattern(name, mask)))
            AddFile(platform::joinPath(listed, name), joinCabPath(aDstPath, name));
    }
    if (anOptions & cafsoRecurseSubdirs) {
        for (const auto& [name, isFolder] : entries) {
            if (isFolder)
                AddFiles(platform::joinPath(platform::joinPath(listed, name), mask), joinCabPath(aDstPath, name),
                         anOptions);
        }
    }
}

void TSTCabWriter::StartNewCabinet() {
    if (!m_impl) throw ESTCabinet(true);
    try {
        m_impl->startNewCabinetNow();
    } catch (...) {
        m_impl.reset();
        throw;
    }
}

void TSTCabWriter::StartNewFolder() {
    if (!m_impl) throw ESTCabinet(true);
    try {
        m_impl->startNewFolderNow();
    } catch (...) {
        m_impl.reset();
        throw;
    }
}

void TSTCabWriter::Close(bool aFlushCab) {
    if (!m_impl) return;
    std::unique_ptr<Impl> impl = std::move(m_impl);
    if (!aFlushCab) return;
    impl->flushFolders();
    impl->finishCabinet(false);
}

}  // namespace cabinet
