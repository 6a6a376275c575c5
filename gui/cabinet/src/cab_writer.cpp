// The writer over libgcab. libgcab keeps the cabinet in memory until it is
// written: each folder is a GCabFolder with its compression, each file a
// GCabFile that is read from its source when the cabinet is written. The
// finished cabinet replaces the file whole, so a failure on the way never
// leaves half a cabinet behind.
#include <libgcab.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cabinet/cab_components.h"
#include "platform/contained_folder.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace cabinet {
namespace {

template <typename T>
struct GUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

struct GErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The making code of a libgcab failure: a source that cannot be opened, or
// one that cannot be read.
int sourceErrorCode(const GError* e) {
    if (e && e->domain == G_IO_ERROR &&
        (e->code == G_IO_ERROR_NOT_FOUND || e->code == G_IO_ERROR_PERMISSION_DENIED ||
         e->code == G_IO_ERROR_IS_DIRECTORY))
        return fci::kOpenSrc;
    return fci::kReadSrc;
}

// Joins cabinet path parts with exactly one backslash; an empty first part
// gives the bare second one.
std::string joinCabPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '\\') return a + b;
    return a + "\\" + b;
}

}  // namespace

struct TSTCabWriter::Impl {
    GPtr<GCabCabinet> cabinet;
    GPtr<GCabFolder> folder;  // the cabinet's one folder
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
    const fs::path folder = fs::path(m_fileName).parent_path();
    fs::create_directories(folder, ec);
    if (ec) throw ESTCabinet(true, fci::kCabFile, ec.value());
    fs::remove(m_fileName, ec);
    auto impl = std::make_unique<Impl>();
    impl->cabinet.reset(gcab_cabinet_new());
    // libgcab compresses with MSZIP or not at all; a cabinet of another kind
    // is refused when its first file is added.
    impl->folder.reset(gcab_folder_new(m_cabComp == 1 ? GCAB_COMPRESSION_MSZIP : GCAB_COMPRESSION_NONE));
    GError* raw = nullptr;
    if (!impl->cabinet || !impl->folder || !gcab_cabinet_add_folder(impl->cabinet.get(), impl->folder.get(), &raw)) {
        GErrorPtr e(raw);
        throw ESTCabinet(true, 3);
    }
    m_impl = std::move(impl);
}

void TSTCabWriter::AddFile(const std::string& aSrcFileName, const std::string& aDstFileName,
                           TSTCabAddFileOptions anOptions) {
    if (!m_impl) throw ESTCabinet(true);
    if (OnBeforeFileAdd && !OnBeforeFileAdd(aSrcFileName)) return;
    if (m_cabComp != 0 && m_cabComp != 1) throw ESTCabinet(true, fci::kBadCompression);

    std::string name = aDstFileName;
    if (!name.empty() && name.front() == '\\') name.erase(0, 1);

    int err = 0;
    const auto stamp = platform::fileStamp(aSrcFileName, &err);
    if (!stamp) throw ESTCabinet(true, fci::kOpenSrc, err);

    GPtr<GFile> source(g_file_new_for_path(aSrcFileName.c_str()));
    GPtr<GCabFile> file(gcab_file_new_with_file(name.c_str(), source.get()));
    GError* raw = nullptr;
    if (!gcab_folder_add_file(m_impl->folder.get(), file.get(), FALSE, nullptr, &raw)) {
        GErrorPtr e(raw);
        throw ESTCabinet(true, sourceErrorCode(e.get()));
    }
    // The time is the local calendar time of the last write, stored as it
    // reads on the clock, as DOS dates are.
    const platform::LocalTime& t = stamp->modified;
    GDateTime* when = g_date_time_new_utc(t.year, t.month, t.day, t.hour, t.minute, t.second);
    gcab_file_set_date_time(file.get(), when);
    g_date_time_unref(when);
    // Linux keeps no hidden, system or archive flag; a written file counts
    // as changed since its last backup, as on Windows.
    std::uint32_t attributes = kAttrArchive;
    if (stamp->readOnly) attributes |= kAttrReadOnly;
    if (anOptions & cafoExecuteOnExtract) attributes |= kAttrRunAfterExtract;
    gcab_file_set_attributes(file.get(), attributes);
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

void TSTCabWriter::Close(bool aFlushCab) {
    if (!m_impl) return;
    std::unique_ptr<Impl> impl = std::move(m_impl);
    if (!aFlushCab) return;

    GPtr<GOutputStream> out(g_memory_output_stream_new_resizable());
    GError* raw = nullptr;
    if (!gcab_cabinet_write_simple(impl->cabinet.get(), out.get(), nullptr, nullptr, nullptr, &raw)) {
        GErrorPtr e(raw);
        throw ESTCabinet(true, sourceErrorCode(e.get()));
    }
    g_output_stream_close(out.get(), nullptr, nullptr);
    auto* memory = G_MEMORY_OUTPUT_STREAM(out.get());
    const std::string_view bytes(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                 g_memory_output_stream_get_data_size(memory));
    const platform::WriteStatus status = platform::writeFile(m_fileName, bytes);
    if (!status) throw ESTCabinet(true, fci::kCabFile, status.error);
}

}  // namespace cabinet
