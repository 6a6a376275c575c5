/*
 * Sets, overwrites and removes environment variables, with failure reported as false.
 */
#include "platform/env.h"

#include <stdlib.h>

namespace platform {

bool setEnv(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }

bool unsetEnv(const char* name) { return ::unsetenv(name) == 0; }

}  // namespace platform
