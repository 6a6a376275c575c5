/*
 * Creates a file only if nothing holds its path yet, and tells whether a process id is in use.
 */
#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int currentProcessId() { return static_cast<int>(::getpid()); }

bool processExists(int pid) {
    // Ids of 0 and below must not reach kill, which takes them as process groups. Signal 0
    // delivers nothing and only runs the checks.
    if (pid <= 0) return false;
    // EPERM: it exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

CreateResult createExclusiveFile(const std::string& path, std::string_view content, unsigned permissions, int* error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (fd < 0) {
        if (error) *error = errno;
        return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The error is saved before close and unlink can change errno. The partly written file
            // is removed so that it doesn't make later calls return Exists.
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            if (error) *error = e;
            return CreateResult::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (error) *error = 0;
    return CreateResult::Created;
}

}  // namespace platform
