// The reader over libmspack. libmspack reads the cabinet files through the
// file functions handed to it (platform files here) and writes each
// extracted file into the ContainedFile that the reader opened for it, so
// every byte it writes lands below the destination folder.
#include <mspack.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <system_error>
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

// A next cabinet is only ever taken as a bare name beside the current one.
bool bareName(const char* name) {
    if (name == nullptr || *name == 0) return false;
    const std::string_view n(name);
    return n != "." && n != ".." && n.find_first_of("/\\:") == std::string_view::npos;
}

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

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
    CabInfo info;
    if (!IsCabinet(aFileName, info)) return false;
    const auto bytes = platform::readFile(aFileName);
    if (!bytes) throw ESTCabinet(false, fdi::kCabinetNotFound, errno);
    const auto all = platform::asBytes(*bytes);
    if (info.coffFiles > all.size()) throw std::runtime_error("Failure setting file stream position");
    std::size_t pos = info.coffFiles;
    for (unsigned i = 0; i < info.cFiles; ++i) {
        const auto entry = parseFileEntry(all.subspan(pos));
        if (!entry) throw ESTCabinet(false, fdi::kCorruptCabinet);
        pos += entry->second;
        if (!aCallback(entry->first)) break;
    }
    return true;
}

void TSTCabReader::ExtractFiles(const std::string& aFileName, const std::string& aDstPath,
                                TSTCabExtractFilesOptions anOptions) {
    if (!m_impl) m_impl = std::make_unique<Impl>();
    if (!m_impl->decompressor) throw ESTCabinet(false, fdi::kAllocFail);
    mscab_decompressor* d = m_impl->decompressor;

    std::error_code ec;
    m_fileName = fs::absolute(aFileName, ec).string();
    if (ec) m_fileName = aFileName;
    m_dstPath = withSlash(aDstPath);

    // The cabinets of the set, each opened once; libmspack joins them so
    // that a file split across two reads whole.
    // libmspack keeps the name it opened a cabinet by, so the names live as
    // long as the cabinets. Joined cabinets are one set, closed as one
    // through its first cabinet.
    struct Chain {
        mscab_decompressor* d;
        std::vector<mscabd_cabinet*> cabs;
        std::list<std::string> names;
        ~Chain() {
            if (!cabs.empty()) d->close(d, cabs.front());
        }
    } chain{d, {}, {}};
    std::string current = m_fileName;
    while (!current.empty()) {
        m_currentFileName = current;
        t_io.lastError = 0;
        chain.names.push_back(current);
        mscabd_cabinet* cab = d->open(d, chain.names.back().c_str());
        if (cab == nullptr) m_impl->fail(d->last_error(d));
        if (!chain.cabs.empty() && d->append(d, chain.cabs.back(), cab) != MSPACK_ERR_OK) {
            d->close(d, cab);
            throw ESTCabinet(false, fdi::kWrongCabinet);
        }
        chain.cabs.push_back(cab);

        const std::string folder = withSlash(fs::path(current).parent_path().string());
        const bool hasNext = (cab->flags & MSCAB_HDR_NEXTCAB) != 0 && bareName(cab->nextname);
        m_nextFileName = hasNext ? folder + cab->nextname : std::string();
        m_nextDiskName = (cab->flags & MSCAB_HDR_NEXTCAB) != 0 && cab->nextinfo ? cab->nextinfo : "";
        if (OnCabinetInfo && !OnCabinetInfo(m_nextFileName, m_nextDiskName, folder, cab->set_id, cab->set_index))
            throw ESTCabinet(false, fdi::kUserAbort);

        // The set ends at a cabinet that is missing or was read already,
        // however long the loop back to it is.
        current.clear();
        if (!hasNext || (anOptions & cefsoProcessOnlyOneVolume) || !fs::is_regular_file(m_nextFileName, ec)) break;
        bool seen = false;
        for (const std::string& v : chain.names) seen = seen || fs::equivalent(v, m_nextFileName, ec);
        if (!seen) current = m_nextFileName;
    }

    // Every name is checked before the first byte is written, so a hostile
    // cabinet leaves nothing behind. The cabinets of a joined set share one
    // file list, in which a file split across two shows once.
    struct Planned {
        mscabd_file* file;
        std::vector<std::string> parts;
    };
    std::vector<Planned> planned;
    for (mscabd_file* f = chain.cabs.front()->files; f != nullptr; f = f->next) {
        auto parts = nameParts(f->filename ? f->filename : "");
        if (!parts) throw ESTCabinet(false, fdi::kCorruptCabinet);
        planned.push_back({f, std::move(*parts)});
    }

    int err = 0;
    platform::ContainedFolder destination = platform::ContainedFolder::open(m_dstPath, &err);
    if (!destination.valid()) throw ESTCabinet(false, fdi::kTargetFile, err);
    for (Planned& p : planned) {
        mscabd_file* f = p.file;
        CabFileEntry entry;
        entry.cbFile = f->length;
        entry.uoffFolderStart = f->offset;
        entry.date = static_cast<std::uint16_t>(((f->date_y - 1980) << 9) | (f->date_m << 5) | f->date_d);
        entry.time = static_cast<std::uint16_t>((f->time_h << 11) | (f->time_m << 5) | (f->time_s / 2));
        entry.attribs = static_cast<std::uint16_t>(f->attribs);
        entry.name = f->filename;
        std::string target = m_dstPath;
        for (std::size_t i = 0; i < p.parts.size(); ++i) target += (i ? "/" : "") + p.parts[i];
        if (OnCopyFile && !OnCopyFile(entry, target)) throw ESTCabinet(false, fdi::kUserAbort);
        if ((Options & croDontOverwriteReadOnlyFiles) && destination.isReadOnlyFile(p.parts)) continue;

        platform::ContainedFile out = destination.create(p.parts, &err);
        if (!out.isOpen()) throw ESTCabinet(false, fdi::kTargetFile, err);
        t_io = {&out, 0};
        const int result = d->extract(d, f, target.c_str());
        t_io = {};
        if (result != MSPACK_ERR_OK) m_impl->fail(result);
        const platform::FileStamp stamp{fromDos(entry.date, entry.time), (entry.attribs & kAttrReadOnly) != 0};
        if (const int e = out.commit(stamp); e != 0) throw ESTCabinet(false, fdi::kTargetFile, e);

        // Running what a cabinet marks to be run would let any cabinet start
        // a program; the request is noted and nothing is run.
        if ((entry.attribs & kAttrRunAfterExtract) && (Options & croExecuteOnExtract) && OnLog)
            OnLog("Not opened after extraction: " + target);
    }
}

}  // namespace cabinet
