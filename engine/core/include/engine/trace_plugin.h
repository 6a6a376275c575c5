#pragma once
// The optional trace plug-in kQTraceLog, loaded around each engine call at
// log_level 5 or more, only from the engine library's own folder.
#include <cstdint>
#include <span>

#include "platform/dynlib.h"
#include "platform/export.h"

namespace engine {

struct Engine;

// xLogMsg(record type, 511-byte record) of the plug-in.
using LogMsgFunc = std::int32_t(VELA_STDCALL*)(std::int32_t recordType, const std::uint8_t* record);

struct TracePluginState {
    platform::Library library;
    LogMsgFunc logMsg = nullptr;
    void* getVersion = nullptr;  // resolved, never called
};

// mode 1 loads, 0 unloads; returns 1 when the plug-in is loaded afterwards.
int loadTracePlugin(Engine& e, int mode);
// Hands a 511-byte request or answer record (record type: its byte 6, the
// Flag byte) to the plug-in, the secret fields of a record that holds
// secrets starred out; -1 when no plug-in is loaded.
std::int32_t traceRequest(Engine& e, std::span<const std::uint8_t> record);

}  // namespace engine
