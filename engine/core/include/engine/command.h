#pragma once
// The command dispatcher's option chain. Each command family adds its
// handlers to the table in option_table.cpp; the dispatcher itself never
// changes for a new option.
#include <cstdint>
#include <string>

namespace engine {

struct Engine;

// A handler gets the engine, the whole command text (it reads its value at
// the keyword's length from the start) and the table's `mode`, the argument
// of handlers shared by several options. It leaves its answer in the
// engine's response.
using OptionHandler = void (*)(Engine& e, const std::string& command, int mode);

enum class Gate {
    Always,      // -
    Level1,      // FunctionMode >= 1
    Level3,      // FunctionMode >= 3
    Level4Only,  // FunctionMode == 4
};

struct Option {
    const char* keyword;
    Gate gate;
    OptionHandler handler;  // nullptr: not built, the option never matches
    int mode;
};

}  // namespace engine
