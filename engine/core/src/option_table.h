#pragma once
// The dispatcher's option chain, in the order the options are sought.
#include <span>

#include "engine/command.h"

namespace engine {

// The engine's own chain; an engine seeks its commands in this one unless
// it was handed another (a test's chain with a probe).
std::span<const Option> optionTable();

}  // namespace engine
