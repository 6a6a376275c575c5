#pragma once
// Changing the process environment (tests, benchmarks and the tools that
// point the suite at temporary data folders).
#include <string>

namespace platform {

// Sets (overwrites) an environment variable; false on failure.
bool setEnv(const char* name, const std::string& value);
bool unsetEnv(const char* name);

}  // namespace platform
