/*
 * Writes files below one root folder without following symbolic links beneath it, and lets a file
 * appear under its name only when complete. ContainedFolder holds the root's descriptor and walks
 * the parts of a name one folder at a time. create() hands out a ContainedFile that writes to a
 * temporary name in the target folder. commit() then stamps and renames it, while destroying an
 * uncommitted file removes the temporary.
 */
#include "platform/contained_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform {
namespace {

// Refuses names that could leave the folder or span several levels, since O_NOFOLLOW guards only
// the last component of a path.
bool plainName(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Opens the folder `name` inside `dirFd` without following a link; with
// `create` a missing folder is made first.
int openSubfolder(int dirFd, const std::string& name, bool create) {
    // EEXIST is fine here: the open below decides whether what exists is a real folder.
    if (create && ::mkdirat(dirFd, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR) {
        // A link to a folder reads as "not a folder" with O_NOFOLLOW on
        // some systems; name the real reason.
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
    }
    return fd;
}

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path, int* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    FileStamp s;
    s.modified = toLocalTime(static_cast<std::int64_t>(st.st_mtime));
    // Read-only means that no class of user has a write bit: 0444 counts, 0464 does not.
    s.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return s;
}

std::int64_t fromLocalTime(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // -1 lets mktime decide whether daylight saving applies on that date; a fixed 0 would shift
    // summer times by the daylight-saving offset.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

// --- ContainedFile ---

ContainedFile::~ContainedFile() { discard(); }

ContainedFile::ContainedFile(ContainedFile&& o) noexcept
    : m_dirFd(std::exchange(o.m_dirFd, -1)),
      m_fd(std::exchange(o.m_fd, -1)),
      m_temp(std::move(o.m_temp)),
      m_name(std::move(o.m_name)),
      m_error(o.m_error) {}

ContainedFile& ContainedFile::operator=(ContainedFile&& o) noexcept {
    if (this != &o) {
        discard();
        m_dirFd = std::exchange(o.m_dirFd, -1);
        m_fd = std::exchange(o.m_fd, -1);
        m_temp = std::move(o.m_temp);
        m_name = std::move(o.m_name);
        m_error = o.m_error;
    }
    return *this;
}

// An open m_fd marks an unfinished temporary. After a commit it is -1, so the finished file stays.
// The unlink needs m_dirFd, which is therefore closed last.
void ContainedFile::discard() {
    if (m_fd >= 0) {
        closeFd(m_fd);
        ::unlinkat(m_dirFd, m_temp.c_str(), 0);
    }
    closeFd(m_dirFd);
}

// Loops because a write may take only part of the data. The first error is kept in m_error, which
// refuses later writes and makes commit() fail, so a truncated file never replaces the target.
bool ContainedFile::write(std::span<const std::uint8_t> data) {
    if (m_fd < 0 || m_error != 0) return false;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Times and permissions are set through the descriptor before the rename, so the target name never
// shows a half-stamped file. Any failure removes the temporary and leaves an existing target as it
// was. Returns 0 or the first errno, and a second call after success gives EBADF.
int ContainedFile::commit(const FileStamp& stamp) {
    if (m_fd < 0) return m_error != 0 ? m_error : EBADF;
    if (m_error == 0) {
        const timespec times[2] = {{static_cast<time_t>(fromLocalTime(stamp.modified)), 0},
                                   {static_cast<time_t>(fromLocalTime(stamp.modified)), 0}};
        struct stat st {};
        if (::futimens(m_fd, times) != 0 || ::fstat(m_fd, &st) != 0) {
            m_error = errno;
        } else if (stamp.readOnly &&
                   ::fchmod(m_fd, st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
            m_error = errno;
        }
    }
    // m_fd is cleared before the result is known, so a failed close is not followed by a second
    // close of the same number.
    if (m_error == 0 && ::close(std::exchange(m_fd, -1)) != 0) m_error = errno;
    if (m_error == 0 && ::renameat(m_dirFd, m_temp.c_str(), m_dirFd, m_name.c_str()) != 0) m_error = errno;
    if (m_error != 0) {
        closeFd(m_fd);
        ::unlinkat(m_dirFd, m_temp.c_str(), 0);
    }
    closeFd(m_dirFd);
    return m_error;
}

// --- ContainedFolder ---

ContainedFolder::~ContainedFolder() { closeFd(m_fd); }

ContainedFolder::ContainedFolder(ContainedFolder&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}

ContainedFolder& ContainedFolder::operator=(ContainedFolder&& o) noexcept {
    if (this != &o) {
        closeFd(m_fd);
        m_fd = std::exchange(o.m_fd, -1);
    }
    return *this;
}

// A failure to create the folders is not reported by itself; the open below then fails and
// supplies errno. Links in the root path itself are followed.
ContainedFolder ContainedFolder::open(const std::string& path, int* error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    ContainedFolder folder;
    folder.m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.m_fd < 0 && error) *error = errno;
    return folder;
}

// Returns a descriptor the caller must close, or -1 with errno set. For the parts "a", "b",
// "f.txt" it is the folder a/b; the last part is only checked, not opened.
int ContainedFolder::openParent(const std::vector<std::string>& parts, bool createFolders) const {
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (parts.empty()) {
        errno = EINVAL;
        return -1;
    }
    // All parts are checked before the walk, so a bad name late in the list leaves no new folders
    // behind.
    for (const std::string& part : parts) {
        if (!plainName(part)) {
            errno = EINVAL;
            return -1;
        }
    }
    // The walk closes each folder it leaves, so it starts from a duplicate to keep m_fd open.
    int dirFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    for (std::size_t i = 0; dirFd >= 0 && i + 1 < parts.size(); ++i) {
        const int next = openSubfolder(dirFd, parts[i], createFolders);
        // close() may change errno, and the caller needs the reason the open failed.
        const int e = errno;
        ::close(dirFd);
        dirFd = next;
        errno = e;
    }
    return dirFd;
}

bool ContainedFolder::isReadOnlyFile(const std::vector<std::string>& parts) const {
    const int dirFd = openParent(parts, false);
    if (dirFd < 0) return false;
    struct stat st {};
    const bool found = ::fstatat(dirFd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dirFd);
    // A symbolic link is not a regular file here, so it gives false whatever it points to.
    return found && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

ContainedFile ContainedFolder::create(const std::vector<std::string>& parts, int* error) const {
    ContainedFile file;
    const int dirFd = openParent(parts, true);
    if (dirFd < 0) {
        if (error) *error = errno;
        return file;
    }
    file.m_dirFd = dirFd;
    file.m_name = parts.back();
    // A hidden name beside the target, unique by the process and a counter;
    // O_EXCL never takes over a file or link someone else put there.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && file.m_fd < 0; ++attempt) {
        // The cut at 200 characters leaves room for the additions within the usual 255-byte name
        // limit. "a.txt" in process 412 with counter 7 becomes ".a.txt.412.7.part".
        file.m_temp = "." + file.m_name.substr(0, 200) + "." + std::to_string(::getpid()) + "." +
                      std::to_string(++counter) + ".part";
        file.m_fd = ::openat(dirFd, file.m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try with the next counter; other errors would
        // repeat.
        if (file.m_fd < 0 && errno != EEXIST) break;
    }
    if (file.m_fd < 0) {
        // errno is read before discard(), whose close could overwrite it. With m_fd still -1,
        // discard() unlinks nothing, so a file already holding the last name tried is left alone.
        if (error) *error = errno;
        file.discard();
        return ContainedFile();
    }
    if (error) *error = 0;
    return file;
}

}  // namespace platform
