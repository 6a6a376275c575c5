#pragma once
// The command dispatcher's option chain. Each command family adds its
// handlers to the table in option_table.cpp; the dispatcher itself never
// changes for a new option.
#include <cstdint>
#include <string>

namespace engine {

// The answer being built by the running command handler (ResponseText).
std::string& responseText();

// A handler gets the whole command text and reads its value at the keyword's
// length from the start; `mode` is the table's argument for handlers shared
// by several options.
using OptionHandler = void (*)(const std::string& command, int mode);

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
