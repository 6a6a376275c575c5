#pragma once
// Lock files between processes: created in one atomic step, and owned by a
// process id that can be tested for life.
#include <string>
#include <string_view>

namespace platform {

int currentProcessId();
// True while a process with this id exists (whoever owns it).
bool processExists(int pid);

enum class CreateResult {
    Created,
    Exists,  // a file or a link of that name is already there
    Failed,
};
// Creates `path` with `content` only when nothing of that name exists:
// O_CREAT|O_EXCL|O_NOFOLLOW, so two processes never both succeed and a
// planted link is never followed. `error` receives errno.
CreateResult createExclusiveFile(const std::string& path, std::string_view content, unsigned permissions = 0644,
                                 int* error = nullptr);

}  // namespace platform
