#include "platform/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A handle on the name itself that never follows a link; -1 with errno.
int pathHandle(const std::string& path) { return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }

}  // namespace

File openNoFollow(const std::string& path, std::string_view mode, unsigned permissions, int* error) {
    auto fail = [error](int e) {
        if (error) *error = e;
        return File();
    };
    if (mode.empty()) return fail(EINVAL);
    const bool creates = mode[0] == 'w' || mode[0] == 'a';
    int handle = pathHandle(path);
    if (handle < 0 && errno == ENOENT && creates) {
        const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   static_cast<mode_t>(permissions));
        if (created >= 0) {
            ::close(created);
        } else if (errno != EEXIST) {
            return fail(errno);
        }
        handle = pathHandle(path);
    }
    if (handle < 0) return fail(errno);
    struct stat st {};
    if (::fstat(handle, &st) != 0 || S_ISLNK(st.st_mode)) {
        const int e = S_ISLNK(st.st_mode) ? ELOOP : errno;
        ::close(handle);
        return fail(e);
    }
    // Reopening through the handle reaches the very file that was checked,
    // whatever happens to its name meanwhile.
    File file = File::open("/proc/self/fd/" + std::to_string(handle), mode);
    const int e = file.isOpen() ? 0 : file.errorCode();
    ::close(handle);
    // Writes are known (and fault-injected) by the name the caller gave.
    file.m_path = path;
    if (error) *error = e;
    return file;
}

}  // namespace platform
