// The reader over libmspack. libmspack reads the cabinet files through the
// file functions handed to it (platform files here) and writes each
// extracted file into the ContainedFile that the reader opened for it, so
// every byte it writes lands below the destination folder.
//
// The reader walks each cabinet's file entries itself, in the order the
// cabinet lists them, and raises its events on the way; libmspack unpacks.
// A folder that runs on into the next cabinet needs that cabinet joined to
// this one before libmspack unpacks any of its files (libmspack reads
// ahead), so the next cabinet is opened, and its information reported, when
// the first file of that folder is copied. When libmspack joins two
// cabinets it drops the second one's entries of the folder they share;
// those are the rest of files already written whole.
#include <mspack.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cabinet/cab_components.h"
#include "platform/bytes.h"
#include "platform/contained_folder.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace cabinet {
namespace {

// One open file of libmspack: a cabinet being read, or the file being extracted.
struct CabStream {
    platform::File in;
    platform::ContainedFile* out = nullptr;
};

// What the file functions share with the reader while it works: libmspack
// hands them copies of the function table, never the reader, so they find
// the file to write and report their failures here. One extraction runs on
// one thread at a time.
struct CabIo {
    platform::ContainedFile* out = nullptr;  // the file the next extraction writes
    int lastError = 0;                       // the system's error number of the last failure
};
thread_local CabIo t_io;

mspack_file* sysOpen(mspack_system*, const char* filename, int mode) {
    auto* stream = new CabStream;
    if (mode == MSPACK_SYS_OPEN_READ) {
        stream->in = platform::File::open(filename, "rb");
        if (!stream->in.isOpen()) {
            t_io.lastError = stream->in.errorCode() != 0 ? stream->in.errorCode() : ENOENT;
            delete stream;
            return nullptr;
        }
    } else if (mode == MSPACK_SYS_OPEN_WRITE && t_io.out != nullptr) {
        stream->out = t_io.out;
    } else {
        // Nothing but the prepared file is ever written.
        t_io.lastError = EACCES;
        delete stream;
        return nullptr;
    }
    return reinterpret_cast<mspack_file*>(stream);
}

void sysClose(mspack_file* file) { delete reinterpret_cast<CabStream*>(file); }

int sysRead(mspack_file* file, void* buffer, int bytes) {
    auto* stream = reinterpret_cast<CabStream*>(file);
    if (!stream->in.isOpen() || bytes < 0) return -1;
    const std::string data = stream->in.read(static_cast<std::size_t>(bytes));
    if (data.empty() && stream->in.errorCode() != 0) {
        t_io.lastError = stream->in.errorCode();
        return -1;
    }
    std::memcpy(buffer, data.data(), data.size());
    return static_cast<int>(data.size());
}

int sysWrite(mspack_file* file, void* buffer, int bytes) {
    auto* stream = reinterpret_cast<CabStream*>(file);
    if (stream->out == nullptr || bytes < 0) return -1;
    if (!stream->out->write({static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(bytes)})) {
        t_io.lastError = stream->out->error();
        return -1;
    }
    return bytes;
}

int sysSeek(mspack_file* file, off_t offset, int mode) {
    auto* stream = reinterpret_cast<CabStream*>(file);
    if (!stream->in.isOpen()) return -1;
    std::int64_t base = 0;
    if (mode == MSPACK_SYS_SEEK_CUR) base = stream->in.tell();
    if (mode == MSPACK_SYS_SEEK_END) base = stream->in.size();
    const std::int64_t target = base + offset;
    if (target < 0 || !stream->in.seek(target)) return -1;
    return 0;
}

off_t sysTell(mspack_file* file) {
    auto* stream = reinterpret_cast<CabStream*>(file);
    return stream->in.isOpen() ? static_cast<off_t>(stream->in.tell()) : 0;
}

void sysMessage(mspack_file*, const char*, ...) {}
void* sysAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void sysFree(void* p) { std::free(p); }
void sysCopy(void* src, void* dest, size_t bytes) { std::memmove(dest, src, bytes); }

// The reading code of a libmspack error.
int readingCode(int mspackError) {
    switch (mspackError) {
        case MSPACK_ERR_OPEN: return fdi::kCabinetNotFound;
        case MSPACK_ERR_SIGNATURE: return fdi::kNotACabinet;
        case MSPACK_ERR_NOMEMORY: return fdi::kAllocFail;
        case MSPACK_ERR_DECRUNCH: return fdi::kMdiFail;
        case MSPACK_ERR_WRITE: return fdi::kTargetFile;
        default: return fdi::kCorruptCabinet;  // a cut-off file, a bad checksum, a bad field
    }
}

// A next cabinet is only ever taken as a bare name beside the current one
// (or in the folder the program's own OnNextCabinet names).
bool bareName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\:") == std::string::npos;
}

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

[[noreturn]] void aborted() { throw ESTCabinet(false, fdi::kUserAbort); }

// A cabinet's header and file entries as they lie in the file.
struct CabListing {
    CabInfo info;
    std::vector<CabFileEntry> entries;
};

// nullopt when the file is no cabinet; a cut-off or damaged entry list throws.
std::optional<CabListing> readListing(const std::string& path) {
    platform::File f = platform::File::open(path, "rb");
    if (!f.isOpen()) throw ESTCabinet(false, fdi::kCabinetNotFound, f.errorCode());
    const std::string head = f.read(kHeaderSize);
    const auto info = parseHeader(platform::asBytes(head));
    if (!info) return std::nullopt;
    CabListing listing{*info, {}};
    if (info->coffFiles > f.size() || !f.seek(info->coffFiles))
        throw std::runtime_error("Failure setting file stream position");
    // Each entry is 16 bytes and a name of at most 256 bytes; read what the
    // entries can take, not the whole cabinet.
    const std::string bytes = f.read(static_cast<std::size_t>(info->cFiles) * (kFileEntrySize + 257));
    const auto all = platform::asBytes(bytes);
    std::size_t pos = 0;
    for (unsigned i = 0; i < info->cFiles; ++i) {
        const auto entry = parseFileEntry(all.subspan(pos));
        if (!entry) throw ESTCabinet(false, fdi::kCorruptCabinet);
        pos += entry->second;
        listing.entries.push_back(std::move(entry->first));
    }
    return listing;
}

// One cabinet of the run, opened by libmspack and listed by us.
struct RunCabinet {
    std::string fullName;
    std::string folder;  // with a trailing separator
    mscabd_cabinet* cab = nullptr;
    CabListing listing;
    std::vector<mscabd_file*> files;  // libmspack's entries, in the listing's order
    std::string nextFullName;         // empty without a usable next cabinet
    std::string nextName, nextDisk;
    bool joinedToPrevious = false;    // its first folder goes on from the cabinet before
    RunCabinet* following = nullptr;  // the cabinet joined after it
    bool runsOn() const { return hasEntry(kFolderContinuedToNext) || hasEntry(kFolderContinuedPrevAndNext); }
    bool hasEntry(std::uint16_t iFolder) const {
        for (const CabFileEntry& e : listing.entries)
            if (e.iFolder == iFolder) return true;
        return false;
    }
};

}  // namespace

struct TSTCabReader::Impl {
    mspack_system system{};
    mscab_decompressor* decompressor = nullptr;

    Impl() {
        system.open = sysOpen;
        system.close = sysClose;
        system.read = sysRead;
        system.write = sysWrite;
        system.seek = sysSeek;
        system.tell = sysTell;
        system.message = sysMessage;
        system.alloc = sysAlloc;
        system.free = sysFree;
        system.copy = sysCopy;
        decompressor = mspack_create_cab_decompressor(&system);
    }
    ~Impl() {
        if (decompressor) mspack_destroy_cab_decompressor(decompressor);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    [[noreturn]] static void fail(int mspackError) {
        const bool systemFailed =
            mspackError == MSPACK_ERR_OPEN || mspackError == MSPACK_ERR_READ || mspackError == MSPACK_ERR_WRITE;
        throw ESTCabinet(false, readingCode(mspackError), systemFailed ? t_io.lastError : 0);
    }
};

// One ExtractFiles call: the cabinets it opened (libmspack closes a joined
// set through any one of its cabinets, so once per chain), the files it
// wrote, and the destination folder once a file is written.
class ReaderRun {
public:
    ReaderRun(TSTCabReader& reader, mscab_decompressor* d, const std::string& dstPath)
        : m_reader(reader), m_d(d), m_dstPath(dstPath) {}
    ~ReaderRun() {
        for (mscabd_cabinet* head : m_chains) m_d->close(m_d, head);
    }
    ReaderRun(const ReaderRun&) = delete;
    ReaderRun& operator=(const ReaderRun&) = delete;

    // The first cabinet, or the next one of the set that does not go on
    // from the one before; nullptr when it is one the run has read already.
    RunCabinet* openStandalone(const std::string& fullName) {
        if (opened(fullName)) return nullptr;
        int error = 0;
        RunCabinet* c = open(fullName, error);
        if (!c) TSTCabReader::Impl::fail(error);
        m_chains.push_back(c->cab);
        refreshLive();
        cabinetInfo(*c);
        return c;
    }

    // Writes the files that begin in the cabinet, in its order.
    void process(RunCabinet& c);

    // The cabinet that a file running on was last continued in (empty when
    // none): the set goes on there.
    const std::string& continuation() const { return m_continuation; }
    RunCabinet* cabinetNamed(const std::string& fullName) {
        for (auto& c : m_cabinets)
            if (c->fullName == fullName) return c.get();
        return nullptr;
    }
    void startCabinet() { m_continuation.clear(); }

private:
    bool opened(const std::string& fullName) const {
        for (const auto& c : m_cabinets)
            if (sameFile(c->fullName, fullName)) return true;
        return false;
    }

    // Opens and lists a cabinet; nullptr with the libmspack error.
    RunCabinet* open(const std::string& fullName, int& mspackError);
    void refreshLive();
    void cabinetInfo(RunCabinet& c);
    // Joins the cabinets that hold the rest of a file that runs on from `c`.
    void joinFollowing(RunCabinet& c);
    RunCabinet* openFollowing(RunCabinet& at);
    int tryJoin(RunCabinet& at, const std::string& fullName, RunCabinet*& joined);
    void copyFile(RunCabinet& c, std::size_t i, const std::vector<std::string>& parts);
    std::optional<std::vector<std::string>> destinationParts(const std::string& destination) const;

    TSTCabReader& m_reader;
    mscab_decompressor* m_d;
    std::string m_dstPath;
    std::vector<std::unique_ptr<RunCabinet>> m_cabinets;
    std::vector<mscabd_cabinet*> m_chains;
    std::unordered_set<const mscabd_file*> m_live;
    std::map<std::string, std::string> m_written;  // name in the cabinet -> destination
    std::string m_continuation;
    std::optional<platform::ContainedFolder> m_destination;
};

RunCabinet* ReaderRun::open(const std::string& fullName, int& mspackError) {
    auto c = std::make_unique<RunCabinet>();
    c->fullName = fullName;
    c->folder = withSlash(fs::path(fullName).parent_path().string());
    t_io.lastError = 0;
    // libmspack keeps the name it was given as long as the cabinet is open.
    c->cab = m_d->open(m_d, c->fullName.c_str());
    if (!c->cab) {
        mspackError = m_d->last_error(m_d);
        return nullptr;
    }
    std::optional<CabListing> listing;
    try {
        listing = readListing(fullName);
    } catch (...) {
        m_d->close(m_d, c->cab);
        throw;
    }
    for (mscabd_file* f = c->cab->files; f != nullptr; f = f->next) c->files.push_back(f);
    bool matches = listing && listing->entries.size() == c->files.size();
    for (std::size_t i = 0; matches && i < c->files.size(); ++i)
        matches = c->files[i]->filename && listing->entries[i].name == c->files[i]->filename;
    if (!matches) {
        m_d->close(m_d, c->cab);
        mspackError = MSPACK_ERR_DATAFORMAT;
        return nullptr;
    }
    c->listing = std::move(*listing);
    if ((c->cab->flags & MSCAB_HDR_NEXTCAB) != 0) {
        c->nextName = c->cab->nextname ? c->cab->nextname : "";
        c->nextDisk = c->cab->nextinfo ? c->cab->nextinfo : "";
        if (bareName(c->nextName)) c->nextFullName = c->folder + c->nextName;
    }
    m_cabinets.push_back(std::move(c));
    return m_cabinets.back().get();
}

void ReaderRun::refreshLive() {
    m_live.clear();
    for (mscabd_cabinet* head : m_chains)
        for (const mscabd_file* f = head->files; f != nullptr; f = f->next) m_live.insert(f);
}

void ReaderRun::cabinetInfo(RunCabinet& c) {
    m_reader.m_nextFileName = c.nextFullName;
    m_reader.m_nextDiskName = c.nextDisk;
    if (m_reader.OnCabinetInfo &&
        !m_reader.OnCabinetInfo(c.nextFullName, c.nextDisk, c.folder, c.listing.info.setID, c.listing.info.iCabinet))
        aborted();
}

int ReaderRun::tryJoin(RunCabinet& at, const std::string& fullName, RunCabinet*& joined) {
    std::error_code ec;
    if (!fs::is_regular_file(fullName, ec)) return fdi::kCabinetNotFound;
    if (opened(fullName)) return fdi::kWrongCabinet;
    int error = 0;
    RunCabinet* c = open(fullName, error);
    if (!c) return readingCode(error);
    const CabInfo& was = at.listing.info;
    const CabInfo& is = c->listing.info;
    // The cabinet after `at` in the same set, and one libmspack can join.
    if (is.setID != was.setID || is.iCabinet != was.iCabinet + 1 || m_d->append(m_d, at.cab, c->cab) != MSPACK_ERR_OK) {
        m_d->close(m_d, c->cab);
        m_cabinets.pop_back();
        return fdi::kWrongCabinet;
    }
    c->joinedToPrevious = c->hasEntry(kFolderContinuedFromPrev) || c->hasEntry(kFolderContinuedPrevAndNext);
    at.following = c;
    refreshLive();
    joined = c;
    return 0;
}

RunCabinet* ReaderRun::openFollowing(RunCabinet& at) {
    if (at.following) return at.following;
    // The header must name the next cabinet by a bare name.
    if (!bareName(at.nextName)) throw ESTCabinet(false, fdi::kCorruptCabinet);
    std::string path = at.folder;
    int error = 0;
    for (;;) {
        if (m_reader.OnNextCabinet) {
            std::string asked = path;
            if (!m_reader.OnNextCabinet(at.nextName, at.nextDisk, asked, error)) aborted();
            asked = withSlash(asked);
            // The same folder again after a failure would fail again.
            if (error != 0 && asked == path) throw ESTCabinet(false, error, t_io.lastError);
            path = asked;
        } else if (error != 0) {
            throw ESTCabinet(false, error, t_io.lastError);
        }
        RunCabinet* joined = nullptr;
        error = tryJoin(at, path + at.nextName, joined);
        if (error == 0) {
            cabinetInfo(*joined);
            return joined;
        }
    }
}

void ReaderRun::joinFollowing(RunCabinet& c) {
    RunCabinet* at = &c;
    for (;;) {
        RunCabinet* next = openFollowing(*at);
        m_continuation = next->fullName;
        m_reader.m_isOnPartialFile = true;
        // A file that runs through the whole next cabinet goes on after it.
        if (!next->hasEntry(kFolderContinuedPrevAndNext)) return;
        at = next;
    }
}

std::optional<std::vector<std::string>> ReaderRun::destinationParts(const std::string& destination) const {
    if (destination.compare(0, m_dstPath.size(), m_dstPath) != 0) return std::nullopt;
    return nameParts(std::string_view(destination).substr(m_dstPath.size()));
}

void ReaderRun::copyFile(RunCabinet& c, std::size_t i, const std::vector<std::string>& parts) {
    const CabFileEntry& entry = c.listing.entries[i];
    std::string destination = m_dstPath;
    for (std::size_t p = 0; p < parts.size(); ++p) destination += (p ? "/" : "") + parts[p];
    if (m_reader.OnCopyFile && !m_reader.OnCopyFile(entry, destination)) aborted();
    if (destination.empty()) return;  // skipped by the program
    // A destination the program chose stays below the destination folder too.
    const auto target = destinationParts(destination);
    if (!target) throw ESTCabinet(false, fdi::kTargetFile, EINVAL);

    int err = 0;
    if (!m_destination) {
        m_destination = platform::ContainedFolder::open(m_dstPath, &err);
        if (!m_destination->valid()) throw ESTCabinet(false, fdi::kTargetFile, err);
    }
    if ((m_reader.Options & croDontOverwriteReadOnlyFiles) && m_destination->isReadOnlyFile(*target)) return;
    // libmspack reads ahead in a folder, so a folder that runs on needs its
    // next cabinets joined before any of its files is unpacked.
    const bool inLastFolder = continuedToNext(entry.iFolder) || entry.iFolder + 1 == c.listing.info.cFolders;
    if (inLastFolder && c.runsOn()) joinFollowing(c);

    // libmspack drops the entries of a folder it joined to the cabinet
    // before; one of those cannot be unpacked from here.
    mscabd_file* f = c.files[i];
    const bool inJoinedFolder =
        c.joinedToPrevious && (entry.iFolder == 0 || (continuedToNext(entry.iFolder) && c.listing.info.cFolders == 1));
    if (inJoinedFolder || m_live.count(f) == 0) throw ESTCabinet(false, fdi::kMdiFail);

    platform::ContainedFile out = m_destination->create(*target, &err);
    if (!out.isOpen()) throw ESTCabinet(false, fdi::kTargetFile, err);
    t_io = {&out, 0};
    const int result = m_d->extract(m_d, f, destination.c_str());
    t_io.out = nullptr;
    if (result != MSPACK_ERR_OK) TSTCabReader::Impl::fail(result);
    const platform::FileStamp stamp{fromDos(entry.date, entry.time), (entry.attribs & kAttrReadOnly) != 0};
    if (const int e = out.commit(stamp); e != 0) throw ESTCabinet(false, fdi::kTargetFile, e);
    m_written[entry.name] = destination;

    bool run = (entry.attribs & kAttrRunAfterExtract) != 0;
    if (m_reader.OnCloseFile && !m_reader.OnCloseFile(entry, destination, run)) aborted();
    // Running what a cabinet marks to be run would let any cabinet start a
    // program; the request is noted and nothing is run.
    if (run && (m_reader.Options & croExecuteOnExtract) && m_reader.OnLog)
        m_reader.OnLog("Not opened after extraction: " + destination);
}

void ReaderRun::process(RunCabinet& c) {
    // Every name of the cabinet is checked before the first of its files is
    // written, so a hostile cabinet leaves nothing of itself behind.
    std::vector<std::vector<std::string>> parts(c.listing.entries.size());
    for (std::size_t i = 0; i < c.listing.entries.size(); ++i) {
        if (continuedFromPrev(c.listing.entries[i].iFolder)) continue;
        auto p = nameParts(c.listing.entries[i].name);
        if (!p) throw ESTCabinet(false, fdi::kCorruptCabinet);
        parts[i] = std::move(*p);
    }
    for (std::size_t i = 0; i < c.listing.entries.size(); ++i) {
        const CabFileEntry& entry = c.listing.entries[i];
        if (continuedFromPrev(entry.iFolder)) {
            const auto written = m_written.find(entry.name);
            const std::string destination = written == m_written.end() ? std::string() : written->second;
            if (m_reader.OnCopyPartialFile && !m_reader.OnCopyPartialFile(entry, destination)) aborted();
            continue;
        }
        copyFile(c, i, parts[i]);
    }
    int answer = 0;
    if (m_reader.OnUnrecognizedNotify) m_reader.OnUnrecognizedNotify(fdintENUMERATE, answer);
    if (answer == -1) aborted();
}

TSTCabReader::TSTCabReader() = default;
TSTCabReader::~TSTCabReader() = default;

bool TSTCabReader::IsCabinet(const std::string& aFileName, CabInfo& aCabInfo) {
    platform::File f = platform::File::open(aFileName, "rb");
    if (!f.isOpen()) throw ESTCabinet(false, fdi::kCabinetNotFound, f.errorCode());
    const std::string head = f.read(kHeaderSize);
    const auto info = parseHeader(platform::asBytes(head));
    if (!info) return false;
    aCabInfo = *info;
    return true;
}

bool TSTCabReader::EnumFilesEntries(const std::string& aFileName,
                                    const std::function<bool(const CabFileEntry& entry)>& aCallback) {
    const auto listing = readListing(aFileName);
    if (!listing) return false;
    for (const CabFileEntry& e : listing->entries)
        if (!aCallback(e)) break;
    return true;
}

void TSTCabReader::ExtractFiles(const std::string& aFileName, const std::string& aDstPath,
                                TSTCabExtractFilesOptions anOptions) {
    if (!m_impl) m_impl = std::make_unique<Impl>();
    if (!m_impl->decompressor) throw ESTCabinet(false, fdi::kAllocFail);

    std::error_code ec;
    m_fileName = fs::absolute(aFileName, ec).string();
    if (ec) m_fileName = aFileName;
    m_dstPath = withSlash(aDstPath);

    ReaderRun run(*this, m_impl->decompressor, m_dstPath);
    std::string current = m_fileName;
    RunCabinet* cab = run.openStandalone(current);
    while (cab) {
        m_currentFileName = current;
        m_isOnPartialFile = false;
        run.startCabinet();
        run.process(*cab);

        // The set goes on in the cabinet a file ran on into, else in the
        // next cabinet the header names (unless that is this one again).
        if (anOptions & cefsoProcessOnlyOneVolume) break;
        if (!run.continuation().empty()) {
            current = run.continuation();
            cab = run.cabinetNamed(current);
            continue;
        }
        const std::string next = cab->nextFullName;
        if (next.empty() || upper(next) == upper(current) || !fs::is_regular_file(next, ec)) break;
        current = next;
        cab = run.openStandalone(current);
    }
}

}  // namespace cabinet
