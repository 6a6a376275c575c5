/*
 * Finds the running executable through /proc and ends the process by one route, which lets a
 * replaceable hook run first.
 */
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/paths.h"

namespace platform {
namespace {
ExitHook& exitHook() {
    static ExitHook hook;
    return hook;
}
}  // namespace

std::string programPath() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string programFolder() { return dirName(programPath()); }
std::string programName() { return baseName(programPath()); }
const char* executableSuffix() { return ""; }

// Flushing comes first so that buffered output is out even if the hook ends the process itself. An
// empty hook is skipped.
void exitProcess(int code) {
    std::fflush(stdout);
    if (auto& hook = exitHook()) hook(code);
    std::exit(code);
}

void setExitHook(ExitHook hook) { exitHook() = std::move(hook); }

// With the signal ignored, a write past the limit fails with EFBIG instead of ending the process.
void keepRunningPastFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

std::string getEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace platform
