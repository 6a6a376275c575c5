#pragma once
// Helpers for the engine's tests: a fresh engine for every test, a ready
// data folder, file bytes, and an exit hook that turns the engine's process
// exit into an exception.
#include <stdexcept>
#include <string>

#include "engine/engine.h"

namespace engine_testing {

// The engine of the running test: made anew when each test starts (its
// log lines go to the process's temporary folder until a data folder is
// set up) and gone when the test ends.
engine::Engine& eng();

// <PROGRAMDATA>/Garrow/VelakQ_Win32 (kelso: Kelso/VelaTz_Win32).
std::string standardFolder(bool kelso = false);
std::string standardIni(bool kelso = false);

// Disarms a write fault and creates both brands' data folders anew with a
// default kQVela.ini, so that a command runs instead of ending the process
// on first start.
void installDefaultIni();
// Writes one key of the standard kQVela.ini.
void setIniKey(const std::string& section, const std::string& key, const std::string& value, bool kelso = false);

// Closes the engine's connections on a fake clock of its own, so the
// closing waits end at once.
void closeConnectionsAtOnce();

// The file's bytes ("" when missing).
std::string fileBytes(const std::string& path);
// Creates or empties the file with these exact bytes.
void writeBytes(const std::string& path, const std::string& bytes);

// Thrown by the exit hook that ExitIntercept installs.
struct ProcessExit : std::runtime_error {
    explicit ProcessExit(int c) : std::runtime_error("process exit"), code(c) {}
    int code;
};

class ExitIntercept {
public:
    ExitIntercept();
    ~ExitIntercept();
    ExitIntercept(const ExitIntercept&) = delete;
    ExitIntercept& operator=(const ExitIntercept&) = delete;
};

}  // namespace engine_testing
