#pragma once
// The dispatcher's option chain, in the order the options are sought.
#include <span>

#include "engine/command.h"

namespace engine {

std::span<const Option> optionTable();

// Test support only (never exported): one option that stands in for the
// table row of the same keyword, or is sought after the table when no row
// has it, so tests can run a handler inside the full command frame.
void setExtraOptionForTests(const Option* option);
const Option* extraOptionForTests();

}  // namespace engine
