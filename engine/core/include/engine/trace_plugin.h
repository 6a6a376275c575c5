#pragma once
// The optional trace plug-in kQTraceLog, loaded around each engine call at
// log_level 5 or more, only from the engine library's own folder.
#include <cstdint>
#include <span>

namespace engine {

// mode 1 loads, 0 unloads; returns 1 when the plug-in is loaded afterwards.
int loadTracePlugin(int mode);
// Hands a 511-byte request or answer record (record type: its byte 6, the
// Flag byte) to the plug-in; -1 when no plug-in is loaded.
std::int32_t traceRequest(std::span<const std::uint8_t> record);

}  // namespace engine
