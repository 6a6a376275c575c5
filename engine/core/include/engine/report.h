#pragma once
// The caller's progress callback and the report lines that reach it.
#include <string>

#include "platform/export.h"

namespace engine {

using V32EventFunc = void(VELA_STDCALL*)(const char* text);

// A null callback installs the built-in no-op.
void setV32EventFunc(V32EventFunc callback);
V32EventFunc v32EventFunc();

// Hands one report line to the callback.
void reportLine(const std::string& text);

}  // namespace engine
