#pragma once
// Writing files below one folder that no name can lead out of. Unpacking an
// archive takes its file names from the archive, which is outside input: a
// name must not climb out of the destination, and a symbolic link planted
// inside the destination (or in one of its subfolders) must not redirect a
// write. Every step below the root is taken relative to an open folder
// handle and never follows a link, so the file lands where its name says,
// below the root, or nowhere.
//
// A new file is written under a temporary name beside its target and only
// renamed over the target once it is complete, so an unpacking that fails
// half way leaves an existing file as it was and no half-written one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace platform {

// What a file keeps besides its bytes: its last write as local time and
// whether it is read-only (no one may write it).
struct FileStamp {
    LocalTime modified;
    bool readOnly = false;
};

// The stamp of an existing file; nullopt (with errno in `error`) when the
// file cannot be examined.
std::optional<FileStamp> fileStamp(const std::string& path, int* error = nullptr);

// Seconds since 1970 of a local calendar time (the inverse of toLocalTime;
// the time zone decides about daylight-saving time).
std::int64_t fromLocalTime(const LocalTime& t);

class ContainedFile {
public:
    ContainedFile() = default;
    ~ContainedFile();
    ContainedFile(ContainedFile&& o) noexcept;
    ContainedFile& operator=(ContainedFile&& o) noexcept;
    ContainedFile(const ContainedFile&) = delete;
    ContainedFile& operator=(const ContainedFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // False on any failure or short write; error() tells why.
    bool write(std::span<const std::uint8_t> data);
    // Sets the stamp and renames the bytes over the target (a file of that
    // name is replaced, a link of that name is replaced, not followed).
    // 0 on success, else the system's error number; after a failure the
    // target is as it was.
    int commit(const FileStamp& stamp);
    int error() const { return m_error; }

private:
    friend class ContainedFolder;
    void discard();

    int m_dirFd = -1;
    int m_fd = -1;
    std::string m_temp;
    std::string m_name;
    int m_error = 0;
};

class ContainedFolder {
public:
    ContainedFolder() = default;
    ~ContainedFolder();
    ContainedFolder(ContainedFolder&& o) noexcept;
    ContainedFolder& operator=(ContainedFolder&& o) noexcept;
    ContainedFolder(const ContainedFolder&) = delete;
    ContainedFolder& operator=(const ContainedFolder&) = delete;

    // Opens `path` (created with its parents when missing) as the root. The
    // root itself is the caller's choice and is taken as given.
    static ContainedFolder open(const std::string& path, int* error = nullptr);
    bool valid() const { return m_fd >= 0; }

    // True when a file exists at `parts` below the root and is read-only.
    bool isReadOnlyFile(const std::vector<std::string>& parts) const;

    // Starts a new file at `parts` below the root: every part is a plain
    // name (not empty, not "." or "..", without '/'), all but the last are
    // folders and are created when missing. A link anywhere on the way is
    // refused (ELOOP), a bad part too (EINVAL). The result is not open on
    // failure; `error` receives errno.
    ContainedFile create(const std::vector<std::string>& parts, int* error = nullptr) const;

private:
    // A handle on the folder that holds the last part; -1 with errno.
    int openParent(const std::vector<std::string>& parts, bool createFolders) const;
    int m_fd = -1;
};

}  // namespace platform
