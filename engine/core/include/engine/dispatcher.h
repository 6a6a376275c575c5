#pragma once
// The engine's command entry: QkQVelaCmd's body and the dispatcher.
#include <cstdint>
#include <string>

namespace engine {

struct Engine;

// Commands of this many characters or more are refused.
inline constexpr std::size_t kMaxCommandChars = 2048;

// The body of QkQVelaCmd: "-KELSOMODE=" first, then the dispatcher. A null
// command is an empty command. The answer stays valid until the next call.
const char* kqVelaCmd(Engine& e, const char* command);
// The dispatcher: one command text in, the answer's characters out.
const char* xESendCmd(Engine& e, const std::string& command);

// RequestedFunctionMode and FunctionMode := n (5 means 4 with the OEM/ANSI
// conversion on; any other value turns it off).
void setFunctionMode(Engine& e, std::int32_t n);
// n = 1: sister brand on and level 0; anything else: sister brand off.
void setKelsoMode(Engine& e, std::int32_t n);

// Entry i of the bug-fix list; the list ends at the entry "0".
const char* bugFixEntry(int i);

}  // namespace engine
