#pragma once
// The program's own identity and the one way the suite ends a process.
#include <functional>
#include <string>

namespace platform {

// Full path of the running program (/proc/self/exe).
std::string programPath();
// Folder of the running program, without a trailing separator.
std::string programFolder();
// File name of the running program.
std::string programName();
// The platform's executable file suffix ("" here, ".exe" on Windows).
const char* executableSuffix();

// Ends the process with `code` after flushing standard output. A hook that a
// test installs runs first and may observe (or, by throwing, intercept) it.
[[noreturn]] void exitProcess(int code);
using ExitHook = std::function<void(int code)>;
void setExitHook(ExitHook hook);

// A write past the process's file-size limit (ulimit -f) fails with an
// error instead of ending the process, so that the program can say which
// file it could not write.
void keepRunningPastFileSizeLimit();

// Reads an environment variable; empty when unset.
std::string getEnv(const char* name);

}  // namespace platform
