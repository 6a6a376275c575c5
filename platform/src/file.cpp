/*
 * Reads and writes files through descriptors, and replaces whole files by way of a temporary one.
 * File buffers only its reading: m_buf holds bytes read ahead, m_bufPos the next one to hand out,
 * and m_fdOffset where the descriptor stands, with -1 for unknown. Writes go to the kernel at once
 * and first bring the descriptor back to the caller's position where needed. Text mode turns "\n"
 * into "\r\n" on disk and back. FileReplacement collects new contents beside the target, and
 * commit renames them over it.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {

// Counts down the matching writes until one fails; 0 or less means that no fault is set.
int g_writeFaultCountdown = 0;
std::string g_writeFaultFile;

// The file's own name (the last part of its path) matches the pattern.
bool namesFile(const std::string& path, const std::string& pattern) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// True when the write about to happen must fail (fault injection).
bool injectWriteFault(const std::string& path) {
    if (g_writeFaultCountdown <= 0) return false;
    if (!g_writeFaultFile.empty() && !namesFile(path, g_writeFaultFile)) return false;
    // With a countdown of 3 two matching writes pass and the third fails. The countdown is then 0,
    // so later writes pass again.
    return --g_writeFaultCountdown == 0;
}

constexpr std::size_t kChunk = 8192;

}  // namespace

void setWriteFaultAfter(int n, std::string_view fileName) {
    g_writeFaultCountdown = n;
    g_writeFaultFile = fileName;
}

File::File(File&& o) noexcept { *this = std::move(o); }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close();
        m_fd = o.m_fd;
        m_path = std::move(o.m_path);
        m_text = o.m_text;
        m_append = o.m_append;
        m_errno = o.m_errno;
        m_buf = std::move(o.m_buf);
        m_bufPos = o.m_bufPos;
        m_bufOffset = o.m_bufOffset;
        m_fdOffset = o.m_fdOffset;
        o.m_fd = -1;
        // Empties the source's buffer along with its position, so that m_bufPos cannot point past
        // the end of whatever the move left behind.
        o.m_buf.clear();
        o.m_bufPos = 0;
    }
    return *this;
}

// The first letter of the mode picks the flags, and "+" adds the other direction: "rb+" opens for
// reading and writing without creating. Without a "b" the file is in text mode. An empty or
// unknown mode gives a closed file with no error code set.
File File::open(const std::string& path, std::string_view mode) {
    File f;
    if (mode.empty()) return f;
    bool plus = mode.find('+') != std::string_view::npos;
    int flags = 0;
    switch (mode[0]) {
        case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: return f;
    }
    f.m_fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (f.m_fd < 0) {
        f.m_errno = errno;
        return f;
    }
    f.m_path = path;
    f.m_text = mode.find('b') == std::string_view::npos;
    f.m_append = mode[0] == 'a';
    // O_APPEND moves the descriptor to the end at each write, so its place is left unknown and
    // asked for when needed.
    f.m_fdOffset = f.m_append ? -1 : 0;
    return f;
}

File File::createUnique(const std::string& folder, std::string_view prefix, std::string& path) {
    File f;
    std::string name = folder;
    if (!name.empty() && name.back() != '/') name += '/';
    name += prefix;
    name += "XXXXXX";
    // mkostemp writes the chosen letters over the X's in place, so name holds the real path only
    // after this call.
    f.m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (f.m_fd < 0) {
        f.m_errno = errno;
        path.clear();
        return f;
    }
    path = name;
    f.m_path = name;
    f.m_fdOffset = 0;
    return f;
}

// Gives -1 for a file that is not open as well as for a failed close. The descriptor is given up
// either way, as a second close could hit a number already in use again.
int File::close() {
    if (m_fd < 0) return -1;
    int rc = ::close(m_fd);
    m_fd = -1;
    m_buf.clear();
    m_bufPos = 0;
    m_fdOffset = -1;
    return rc == 0 ? 0 : -1;
}

// Asks the kernel only while the offset is unknown. On a pipe lseek fails, so it stays -1 and the
// next call asks again.
std::int64_t File::descriptorOffset() {
    if (m_fdOffset < 0) {
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
        m_fdOffset = at < 0 ? -1 : static_cast<std::int64_t>(at);
    }
    return m_fdOffset;
}

// Moves the descriptor back from the end of the read-ahead to the byte the caller would read next.
// With 8192 bytes read from offset 0 and 10 handed out, it goes to 10. If the buffer's offset is
// unknown, it steps back by the unread count instead. Without this, a write would land after bytes
// the caller has not seen.
void File::dropReadAhead() {
    if (m_bufPos < m_buf.size()) {
        const off_t at =
            m_bufOffset >= 0
                ? ::lseek(m_fd, static_cast<off_t>(m_bufOffset + static_cast<std::int64_t>(m_bufPos)), SEEK_SET)
                : ::lseek(m_fd, -static_cast<off_t>(m_buf.size() - m_bufPos), SEEK_CUR);
        m_fdOffset = at < 0 ? -1 : static_cast<std::int64_t>(at);
    }
    m_buf.clear();
    m_bufPos = 0;
}

bool File::writeAllAt(const std::uint8_t* p, std::size_t n, std::int64_t offset) {
    while (n > 0) {
        // pwrite may take fewer bytes than asked, hence the loop, and it leaves the descriptor's
        // own offset alone, which the read-ahead relies on.
        const ssize_t w = ::pwrite(m_fd, p, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            m_errno = errno;
            return false;
        }
        // No progress counts as an error, or the loop would never end.
        if (w == 0) {
            m_errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

bool File::rawWrite(const std::uint8_t* p, std::size_t n) {
    if (m_fd < 0) return false;
    // Bytes that land wholly inside the read-ahead go to their place on
    // disk and into the read-ahead alike, which then stays good.
    const bool insideReadAhead =
        !m_append && m_bufOffset >= 0 && m_bufPos < m_buf.size() && n <= m_buf.size() - m_bufPos;
    // With 100 bytes buffered from offset 0 and 10 handed out, a write of 5 bytes fits and goes to
    // offset 10 by pwrite. One of 95 does not fit the 90 left, so the buffer goes and the
    // descriptor moves to 10.
    if (!insideReadAhead) dropReadAhead();
    if (injectWriteFault(m_path)) {
        m_errno = EIO;
        return false;
    }
    if (insideReadAhead) {
        if (!writeAllAt(p, n, m_bufOffset + static_cast<std::int64_t>(m_bufPos))) return false;
        std::copy_n(p, n, m_buf.begin() + static_cast<std::ptrdiff_t>(m_bufPos));
        m_bufPos += n;
        return true;
    }
    while (n > 0) {
        ssize_t w = ::write(m_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            m_errno = errno;
            // Part of the data may have been written, so the offset is asked for anew next time.
            m_fdOffset = -1;
            return false;
        }
        if (w == 0) {
            m_errno = EIO;
            m_fdOffset = -1;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        if (m_fdOffset >= 0) m_fdOffset += w;
    }
    // A file opened to append stands at its end, wherever that is now.
    if (m_append) m_fdOffset = -1;
    return true;
}

// Writes at a fixed offset without moving the read position and without text translation. Files
// opened to append are refused, since on Linux pwrite ignores the offset under O_APPEND and adds
// at the end.
bool File::writeAt(std::int64_t offset, std::span<const std::uint8_t> data) {
    if (m_fd < 0 || m_append || offset < 0) return false;
    if (injectWriteFault(m_path)) {
        m_errno = EIO;
        return false;
    }
    if (!writeAllAt(data.data(), data.size(), offset)) return false;
    // The read-ahead holds the new bytes where it covers them.
    const std::int64_t bufEnd = m_bufOffset + static_cast<std::int64_t>(m_buf.size());
    // The overlap of the write and the buffer: with bytes 100 to 199 buffered, 50 bytes written at
    // 180 give from 180 and to 200, so the first 20 are copied.
    const std::int64_t from = std::max(offset, m_bufOffset);
    const std::int64_t to = std::min(offset + static_cast<std::int64_t>(data.size()), bufEnd);
    if (!m_buf.empty() && m_bufOffset >= 0 && from < to)
        std::copy_n(data.data() + (from - offset), to - from, m_buf.begin() + (from - m_bufOffset));
    return true;
}

bool File::write(std::string_view data) {
    if (!m_text) return rawWrite(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    // Translated before the write, so the file advances by more bytes than data holds when there
    // are newlines.
    std::string disk = toDiskText(data);
    return rawWrite(reinterpret_cast<const std::uint8_t*>(disk.data()), disk.size());
}

bool File::write(std::span<const std::uint8_t> data) {
    return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Makes sure at least one unread byte is buffered and returns 1, or 0 at the end and on an error.
// Only an error sets m_errno, which is how the two differ.
int File::fillBuffer() {
    if (m_bufPos < m_buf.size()) return 1;
    m_buf.resize(kChunk);
    m_bufPos = 0;
    // Must come before the read, which moves the descriptor: this is the file offset of the
    // buffer's first byte.
    m_bufOffset = descriptorOffset();
    for (;;) {
        ssize_t r = ::read(m_fd, m_buf.data(), kChunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r < 0) m_errno = errno;
            m_buf.clear();
            return 0;
        }
        m_buf.resize(static_cast<std::size_t>(r));
        if (m_fdOffset >= 0) m_fdOffset += r;
        return 1;
    }
}

// In text mode n counts characters after translation: from "a\r\nb", read(2) gives "a\n" and uses
// up three bytes. A result shorter than n means the end or an error.
std::string File::read(std::size_t n) {
    std::string out;
    if (m_fd < 0) return out;
    while (out.size() < n && fillBuffer()) {
        if (!m_text) {
            // Binary bytes go over a buffer at a time.
            const std::size_t k = std::min(n - out.size(), m_buf.size() - m_bufPos);
            out.append(m_buf.data() + m_bufPos, k);
            m_bufPos += k;
            continue;
        }
        char c = m_buf[m_bufPos++];
        if (c == '\r') {
            // The '\r' may be the last byte of a chunk, so the next one is loaded before looking
            // for '\n'. That overwrites the buffer, which is why c was copied out first. A lone
            // '\r' stays as it is.
            if (fillBuffer() && m_buf[m_bufPos] == '\n') {
                ++m_bufPos;
                c = '\n';
            }
        }
        out.push_back(c);
    }
    return out;
}

// Fills out completely or returns false, in which case the front of it may already be overwritten.
// The bytes come untranslated, in text mode too.
bool File::readExact(std::span<std::uint8_t> out) {
    if (m_fd < 0) return false;
    std::size_t got = 0;
    while (got < out.size()) {
        // Once the read-ahead is used up, the rest of a read of a chunk or
        // more goes straight into the caller's bytes: the read-ahead would
        // only cut it into chunks and copy it once more.
        if (m_bufPos == m_buf.size() && out.size() - got >= kChunk) return readDirect(out.subspan(got));
        if (!fillBuffer()) return false;
        std::size_t k = std::min(out.size() - got, m_buf.size() - m_bufPos);
        std::copy_n(m_buf.data() + m_bufPos, k, reinterpret_cast<char*>(out.data()) + got);
        m_bufPos += k;
        got += k;
    }
    return true;
}

// Only for use once the read-ahead is used up: it reads from where the descriptor stands and would
// skip bytes still waiting in the buffer.
bool File::readDirect(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t r = ::read(m_fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r < 0) m_errno = errno;
            return false;
        }
        got += static_cast<std::size_t>(r);
        if (m_fdOffset >= 0) m_fdOffset += r;
    }
    return true;
}

// The limit works as with fgets, with one place kept for a terminator: maxChars 10 gives at most 9
// characters. The newline stays in the result, so a line without one was cut by the limit or by
// the end of the data. Nothing read gives nullopt.
std::optional<std::string> File::gets(std::size_t maxChars) {
    if (m_fd < 0 || maxChars < 2) return std::nullopt;
    std::string out;
    while (out.size() < maxChars - 1 && fillBuffer()) {
        char c = m_buf[m_bufPos++];
        if (m_text && c == '\r') {
            if (fillBuffer() && m_buf[m_bufPos] == '\n') {
                ++m_bufPos;
                c = '\n';
            }
        }
        out.push_back(c);
        if (c == '\n') break;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string File::readAll() {
    std::string out;
    for (;;) {
        // Only an empty part ends the loop. A read error looks the same as the end here, and what
        // came before it is returned.
        std::string part = read(1 << 16);
        if (part.empty()) break;
        out += part;
    }
    return out;
}

std::int64_t File::tell() {
    if (m_fd < 0) return -1;
    // The descriptor is already past the unread bytes, so the caller's position comes from the
    // buffer: offset 0 with 10 bytes handed out gives 10, not 8192.
    if (m_bufPos < m_buf.size()) return m_bufOffset < 0 ? -1 : m_bufOffset + static_cast<std::int64_t>(m_bufPos);
    return descriptorOffset();
}

std::int64_t File::size() {
    if (m_fd < 0) return -1;
    struct stat st {};
    // Writes are not held back in memory, so the size the kernel gives includes them.
    if (::fstat(m_fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool File::seekInReadAhead(std::int64_t offset) {
    if (m_fd < 0) return false;
    if (!m_buf.empty() && m_bufOffset >= 0 && offset >= m_bufOffset &&
        offset < m_bufOffset + static_cast<std::int64_t>(m_buf.size())) {
        m_bufPos = static_cast<std::size_t>(offset - m_bufOffset);
        return true;
    }
    return seek(offset);
}

bool File::seek(std::int64_t offset) {
    if (m_fd < 0) return false;
    m_buf.clear();
    m_bufPos = 0;
    // Saves the system call when the descriptor is already there. The test for a negative offset
    // keeps -1 from matching the mark for unknown.
    if (offset >= 0 && offset == m_fdOffset) return true;
    const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET);
    m_fdOffset = at < 0 ? -1 : static_cast<std::int64_t>(at);
    return at >= 0;
}

bool File::seekEnd() {
    if (m_fd < 0) return false;
    m_buf.clear();
    m_bufPos = 0;
    const off_t at = ::lseek(m_fd, 0, SEEK_END);
    m_fdOffset = at < 0 ? -1 : static_cast<std::int64_t>(at);
    return at >= 0;
}

bool File::truncate(std::int64_t size) {
    if (m_fd < 0) return false;
    // The buffer may hold bytes that are about to be cut off. ftruncate does not move the
    // descriptor, so the caller's position is restored here.
    dropReadAhead();
    if (injectWriteFault(m_path)) {
        m_errno = EIO;
        return false;
    }
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        m_errno = errno;
        return false;
    }
    return true;
}

// There is nothing to pass on, as each write has gone to the kernel already; getting the data onto
// the disk is the work of sync.
bool File::flush() { return m_fd >= 0; }

bool File::sync() {
    if (m_fd < 0) return false;
    while (::fsync(m_fd) != 0) {
        if (errno == EINTR) continue;
        m_errno = errno;
        return false;
    }
    return true;
}

namespace {

bool isLink(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, where stat would describe the file behind it.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file a path names when its link is to be followed: the link stays
// and the file it points to is replaced.
std::string replacedFile(const std::string& path, AtLink atLink) {
    if (atLink != AtLink::Follow || !isLink(path)) return path;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target.string();
}

// A fresh name beside the target. It does not contain the target's name,
// so that a file left behind by a crash never matches a pattern that looks
// for the real files (store files, exchange requests).
int createTemporary(const std::string& folder, std::string& name, int access = O_WRONLY) {
    // The process id keeps processes apart and the shared counter keeps threads apart.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/.vela-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".tmp";
        const int fd = ::open(name.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL refuses a name that is taken, such as one left by an earlier process with the
        // same id, and the next number is tried. Other errors would only repeat, so they go back
        // at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string folderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "a.txt" has an empty parent, which would put the temporary file in "/".
    return folder.empty() ? "." : folder;
}

// A replacement keeps the old file's permissions (and, where the process
// may, its owner).
void takePermissions(int fd, const struct stat& old) {
    ::fchmod(fd, old.st_mode & 07777);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
}

}  // namespace

// Creates the file in the folder of the real target, so that a later rename stays within one
// folder. The caller owns the name in path and has to pass it to replaceFile or remove it.
File File::createBeside(const std::string& target, std::string& path) {
    File f;
    const std::string replaced = replacedFile(target, AtLink::Follow);
    f.m_fd = createTemporary(folderOf(replaced), path, O_RDWR);
    if (f.m_fd < 0) {
        f.m_errno = errno;
        path.clear();
        return f;
    }
    struct stat old {};
    if (::stat(replaced.c_str(), &old) == 0 && S_ISREG(old.st_mode)) takePermissions(f.m_fd, old);
    // Fault patterns are matched against the target's name, not the temporary one.
    f.m_path = replaced;
    return f;
}

// Follows a link just as createBeside does, so both mean the same file. Returns 0 or the errno of
// the rename.
int replaceFile(const std::string& fresh, const std::string& target) {
    return ::rename(fresh.c_str(), replacedFile(target, AtLink::Follow).c_str()) == 0 ? 0 : errno;
}

FileReplacement::FileReplacement(const std::string& path, bool text, AtLink atLink)
    : m_target(replacedFile(path, atLink)) {
    m_file.m_text = text;
    m_file.m_path = m_target;
    // A link planted after this test is replaced by the rename, never
    // followed: the check is here to refuse and say so.
    if (atLink == AtLink::Refuse && isLink(m_target)) {
        fail(ELOOP);
        // Nothing was opened or created, so there is nothing to clean up, and commit just returns
        // the error.
        m_done = true;
        return;
    }
    struct stat old {};
    const bool exists = ::stat(m_target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe has no old bytes to keep.
        const int noFollow = atLink == AtLink::Refuse ? O_NOFOLLOW : 0;
        // m_temp stays empty on this path, which tells commit to leave out the sync and the
        // rename. Writes reach the device at once and cannot be taken back.
        m_file.m_fd = ::open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | noFollow);
        if (m_file.m_fd < 0) fail(errno);
        return;
    }
    m_file.m_fd = createTemporary(folderOf(m_target), m_temp);
    if (m_file.m_fd < 0) {
        // The last name tried may belong to another process's file, and discard would unlink it.
        m_temp.clear();
        fail(errno);
        return;
    }
    if (exists) takePermissions(m_file.m_fd, old);
}

FileReplacement::~FileReplacement() {
    // Without a commit the temporary file goes away and a regular target keeps its old contents.
    if (!m_done) discard();
}

void FileReplacement::fail(int error) {
    // The first error stays, since later ones mostly follow from it, and an unknown one becomes
    // EIO so that failure is never read as 0.
    if (m_error == 0) m_error = error != 0 ? error : EIO;
}

void FileReplacement::discard() {
    m_file.close();
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_done = true;
}

bool FileReplacement::write(std::string_view data) {
    // After one failure nothing more is written and commit reports that error, so a file with a
    // gap in it never replaces the target.
    if (m_error != 0 || m_done) return false;
    if (!m_file.write(data)) fail(m_file.errorCode());
    return m_error == 0;
}

bool FileReplacement::write(std::span<const std::uint8_t> data) {
    return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

int FileReplacement::commit() {
    // A second commit after a successful one gives EINVAL; after a failed one it repeats the
    // error.
    if (m_done) return m_error != 0 ? m_error : EINVAL;
    // The sync has to come before the rename, or a crash could leave the target's name on contents
    // that never reached the disk.
    if (m_error == 0 && !m_temp.empty() && !m_file.sync()) fail(m_file.errorCode());
    if (m_error == 0 && ::close(m_file.m_fd) != 0) fail(errno);
    m_file.m_fd = -1;
    // rename swaps the name in one step: whoever opens the target gets the whole old file or the
    // whole new one.
    if (m_error == 0 && !m_temp.empty() && ::rename(m_temp.c_str(), m_target.c_str()) != 0) fail(errno);
    if (m_error != 0) {
        discard();
        return m_error;
    }
    m_done = true;
    return 0;
}

std::optional<std::string> readFile(const std::string& path, bool text) {
    if (text) {
        File f = File::open(path, "rt");
        if (!f.isOpen()) return std::nullopt;
        return f.readAll();
    }
    // Bytes as they are: the size first, then one read of all of them (more
    // only when the file grew meanwhile).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string out;
    std::size_t got = 0;
    // One byte more than the size: a file of 1000 bytes gets room for 1001, so the read stops
    // short and proves the end without a second call. An unknown or zero size starts with 4096.
    out.resize(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    for (;;) {
        // Keeps room for the next read, since one of zero bytes would return 0 and pass for the
        // end.
        if (got == out.size()) out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            // A read that stopped short of the room left is the end of a
            // regular file.
            if (S_ISREG(st.st_mode) && got < out.size()) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // the end, or a handle that reads nothing (a folder): what came so far
    }
    ::close(fd);
    out.resize(got);
    return out;
}

WriteStatus writeFile(const std::string& path, std::string_view data, bool text, AtLink atLink) {
    FileReplacement file(path, text, atLink);
    // The result can be ignored, as commit returns the first error.
    file.write(data);
    return WriteStatus{file.commit()};
}

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns its text, which need not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string toDiskText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (char c : text) {
        // Each '\n' gets a '\r', even after one already there: "\r\n" becomes "\r\r\n".
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string fromDiskText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Drops only the '\r' directly before a '\n', so "\r\r\n" gives "\r\n" again and
        // toDiskText is undone exactly.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out.push_back(bytes[i]);
    }
    return out;
}

}  // namespace platform
