#pragma once
// Files with the C run time's modes, including Windows text mode: in text
// mode LF is written as CR LF and CR LF reads as LF, so files keep their
// Windows bytes on disk. Sizes and offsets count bytes on disk.
//
// Every write goes through one point, so tests can make the N-th write fail
// (see setWriteFaultAfter) and prove that stored data survives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class File {
public:
    File() = default;
    ~File() { close(); }
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // mode as fopen: "r", "w", "a", optional "+", optional "b" (binary) or
    // "t" (text); without "b" the file is in text mode, as on Windows.
    static File open(const std::string& path, std::string_view mode);

    // A new binary file for reading and writing ("wb+") with a name of its
    // own in `folder` (mkstemp: never an existing file, mode 0600, so no
    // other user can read what it holds); `path` receives its name.
    static File createUnique(const std::string& folder, std::string_view prefix, std::string& path);
    // A new binary file ("wb+") that is to take the place of `target` once
    // what it holds is good: a name of its own in the target's folder
    // (`path` receives it; empty on failure) and, when the target exists,
    // the target's permissions and, where the process may, its owner. A
    // symbolic link is followed (AtLink::Follow: the table files it serves
    // keep their link), and the writes count as the target's for
    // setWriteFaultAfter. Rename it over the target, or remove it.
    static File createBeside(const std::string& target, std::string& path);
    bool isOpen() const { return m_fd >= 0; }
    bool textMode() const { return m_text; }
    // 0 on success, -1 on failure (the C run time's fclose result).
    int close();

    // Writes the bytes (text mode: LF becomes CR LF). False on any failure
    // or short write. A write that lies wholly inside the read-ahead keeps
    // it (the read-ahead takes the new bytes too), so a reader that patches
    // what it has just read goes on reading without reading again.
    bool write(std::string_view data);
    bool write(std::span<const std::uint8_t> data);
    // Writes raw bytes at `offset` and leaves the position where it was
    // (one system call). Not for files opened to append.
    bool writeAt(std::int64_t offset, std::span<const std::uint8_t> data);
    // Reads up to n bytes (text mode: CR LF becomes LF).
    std::string read(std::size_t n);
    // Reads exactly n raw bytes; false on a short read. A read of 8 KiB or
    // more goes to the system in one piece, past the read-ahead.
    bool readExact(std::span<std::uint8_t> out);
    // fgets: at most maxChars-1 characters, up to and including LF; nullopt
    // at the end of the file.
    std::optional<std::string> gets(std::size_t maxChars);
    // The rest of the file (text mode converted).
    std::string readAll();

    std::int64_t size();
    std::int64_t tell();
    // Drops the read-ahead, so what another handle wrote meanwhile is read;
    // a seek to where the descriptor already stands asks nothing of the
    // system.
    bool seek(std::int64_t offset);
    // As seek, but a position inside the read-ahead keeps it: no system
    // call and no read again. For a file that no other handle writes while
    // this one reads it (an answer file, a status file being filled in).
    bool seekInReadAhead(std::int64_t offset);
    bool seekEnd();
    bool truncate(std::int64_t size);
    bool flush();
    // Forces what was written onto the disk (fsync); false when the system
    // reports that it could not be stored.
    bool sync();
    int errorCode() const { return m_errno; }

private:
    friend class FileReplacement;
    // Opens through a handle, and keeps the path as its caller knows it.
    friend File openNoFollow(const std::string& path, std::string_view mode, unsigned permissions, int* error);
    bool rawWrite(const std::uint8_t* p, std::size_t n);
    // Writes all n bytes at `offset` (pwrite); the position stays.
    bool writeAllAt(const std::uint8_t* p, std::size_t n, std::int64_t offset);
    int fillBuffer();
    // Reads all of `out` with no read-ahead; false on a short read.
    bool readDirect(std::span<std::uint8_t> out);
    // Drops the read-ahead so that the descriptor stands at the position.
    void dropReadAhead();
    // The descriptor's offset, asked of the system when it is not known.
    std::int64_t descriptorOffset();
    int m_fd = -1;
    std::string m_path;  // the file as its writer knows it (for fault injection)
    bool m_text = false;
    bool m_append = false;
    int m_errno = 0;
    // Read-ahead buffer for gets/read: the bytes from m_bufOffset on, of
    // which m_bufPos are used.
    std::string m_buf;
    std::size_t m_bufPos = 0;
    std::int64_t m_bufOffset = 0;
    // Where the descriptor stands (behind the read-ahead); -1 when unknown
    // (a file opened to append moves with every write).
    std::int64_t m_fdOffset = -1;
};

// What a write does about a symbolic link standing at the name it writes.
// The one rule for every file the suite writes: outputs and logs (list and
// result files, logs, traces, downloads, exchange files) lie in folders
// that others may share, so a link planted there must never redirect them;
// only a configuration file that an administrator may link into place
// keeps its link. Stream opens follow the same rule through openNoFollow
// (safe_open.h).
enum class AtLink {
    Refuse,  // the write fails with ELOOP and nothing is written
    Follow,  // the file the link points to is written; the link stays
};

// A whole-file rewrite that never leaves a file half written: the new
// bytes go to a temporary file in the same folder, are flushed to the disk
// and only then renamed over the file. Until commit() succeeds the file
// keeps its old bytes, whatever fails on the way (a full disk, a file-size
// limit, an injected fault, a refused link); a replacement dropped without
// commit() removes its temporary file.
//
// The new file keeps the permissions of the one it replaces. A symbolic
// link at the name is refused, or with AtLink::Follow keeps its place while
// the file it points to is replaced. A target that is no regular file (a
// device, a pipe) cannot be replaced and is written in place.
class FileReplacement {
public:
    // Starts the replacement of `path`; in text mode LF is written as CR LF.
    explicit FileReplacement(const std::string& path, bool text = false, AtLink atLink = AtLink::Refuse);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False on any failure; the failure is kept for commit().
    bool write(std::string_view data);
    bool write(std::span<const std::uint8_t> data);
    // Flushes the new bytes to the disk and renames them over the file. 0 on
    // success, else the system's error number of the first step that failed
    // (an earlier write included); after a failure the file is unchanged.
    int commit();
    // The first failure so far (0 when there was none).
    int error() const { return m_error; }
    // The file that is being replaced.
    const std::string& target() const { return m_target; }

private:
    void fail(int error);
    void discard();

    std::string m_target;
    std::string m_temp;  // empty when the target is written in place
    File m_file;
    int m_error = 0;
    bool m_done = false;
};

// Renames a file made by File::createBeside over its target (a symbolic
// link followed as there): 0, or the system's error number.
int replaceFile(const std::string& fresh, const std::string& target);

// The result of a whole-file write.
struct WriteStatus {
    int error = 0;  // the system's error number of the step that failed, 0 on success
    // True on success, so that callers that only need to know keep reading
    // the result as a bool.
    operator bool() const { return error == 0; }
};

// Reads a whole file; nullopt when it cannot be opened. Text mode converts CR LF.
std::optional<std::string> readFile(const std::string& path, bool text = false);
// Replaces the file's content by `data` through a FileReplacement: on
// failure the file keeps its old bytes.
WriteStatus writeFile(const std::string& path, std::string_view data, bool text = false,
                      AtLink atLink = AtLink::Refuse);

// The system's text for an error number ("No space left on device").
std::string errorText(int error);

// Text-mode byte conversions, the one place that knows about CR LF.
std::string toDiskText(std::string_view text);
std::string fromDiskText(std::string_view bytes);

// Fault injection for tests: the n-th write (or truncate) from now fails
// (1 = the next one); 0 switches it off. With a file name (a shell pattern
// such as "Rsp*doc.csv"), only the writes to files of that name count (a
// replacement counts as its target), so a test can fail one writer's write
// whatever else is written before it.
void setWriteFaultAfter(int n, std::string_view fileName = {});

}  // namespace platform
