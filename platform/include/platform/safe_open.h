#pragma once
// Opening files whose names come from settings and the environment (logs,
// marker files, device files): a symbolic link planted under such a name
// must not redirect a write.
#include <string>
#include <string_view>

#include "platform/file.h"

namespace platform {

// As File::open, but a symbolic link as the last part of the path is
// refused (ELOOP) rather than followed, and a file the mode creates gets
// `permissions` (less the umask). `error` receives errno on failure.
File openNoFollow(const std::string& path, std::string_view mode, unsigned permissions = 0666, int* error = nullptr);

}  // namespace platform
