/*
 * Runs a program to its end through SpawnedChild; a failed start gives a default ChildResult.
 */
#include "platform/child_process.h"

#include "platform/spawned_child.h"

namespace platform {

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    SpawnedChild child;
    if (!child.start(argv, options)) return {};
    return child.wait(options.timeoutMs);
}

}  // namespace platform
