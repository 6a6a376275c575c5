#pragma once
// A program started with an argument vector (never through a shell) that
// the caller watches while it runs: its output as it comes, a break signal
// sent to it, and its end under a deadline. Tests drive programs with it
// where runChild's run-to-the-end is not enough.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/signals.h"

namespace platform {

class SpawnedChild {
public:
    SpawnedChild() = default;
    // Kills a child that still runs and reaps it.
    ~SpawnedChild();
    SpawnedChild(const SpawnedChild&) = delete;
    SpawnedChild& operator=(const SpawnedChild&) = delete;

    // Starts argv[0] with the working folder and environment of `options`
    // (its timeoutMs is not used here). False when it cannot be started.
    bool start(const std::vector<std::string>& argv, const ChildOptions& options = {});
    int pid() const { return m_pid; }
    bool running() const { return m_pid > 0; }

    // Reads output until `text` has appeared in it or timeoutMs has passed;
    // true when it appeared.
    bool waitForOutput(const std::string& text, std::uint32_t timeoutMs);
    // Standard output and standard error so far.
    const std::string& output() const { return m_output; }

    void sendBreak(BreakSignal signal);
    // Waits up to timeoutMs for the end (killing the child after that) and
    // collects the rest of its output.
    ChildResult wait(std::uint32_t timeoutMs);

private:
    bool readSome(int timeoutMs);
    // Waits up to timeoutMs for the child's end, or less.
    void awaitEnd(int timeoutMs);
    int m_pid = -1;
    int m_outFd = -1;
    int m_pidFd = -1;  // the child as a descriptor, when the system has them
    std::string m_output;
};

}  // namespace platform
