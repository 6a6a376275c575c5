#pragma once
// Runs a program with an argument vector (never through a shell) and
// collects its standard output and exit code, under a deadline. Used by
// tests and tools that drive the suite's programs as a user would.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ChildOptions {
    std::string workingFolder;                             // empty: inherit
    std::vector<std::pair<std::string, std::string>> env;  // set (or override) in the child
    std::uint32_t timeoutMs = 30'000;                      // killed when it runs longer
    std::int64_t fileSizeLimit = -1;  // bytes a file of the child may grow to (ulimit -f); -1: inherited
};

struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;   // 0..255 as the system reports it; -1 when killed by a signal
    std::string output;  // standard output and standard error, interleaved
    // The most memory the child held at once (resident KiB); -1 unknown. It
    // counts from the fork, so a parent's own pages before the exec count.
    std::int64_t peakMemoryKb = -1;
};

// argv[0] is the program path; the program is started as given.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace platform
