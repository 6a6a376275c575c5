// The no-follow opening of File, kept apart from the rest of the file
// layer: names of log, marker and device files come from settings and the
// environment, and a link planted under such a name must not redirect a
// write.
#include <fcntl.h>

#include <cerrno>

#include "platform/file.h"

namespace platform {

File File::openNoFollow(const std::string& path, std::string_view mode, unsigned permissions) {
    File f;
    if (mode.empty()) return f;
    const bool plus = mode.find('+') != std::string_view::npos;
    int flags = 0;
    switch (mode[0]) {
        case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: return f;
    }
    f.m_fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(permissions));
    if (f.m_fd < 0) {
        f.m_errno = errno;
        return f;
    }
    f.m_text = mode.find('b') == std::string_view::npos;
    f.m_append = mode[0] == 'a';
    return f;
}

}  // namespace platform
