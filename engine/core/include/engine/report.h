#pragma once
// The caller's progress callback and the report lines that reach it.
#include <string>

#include "platform/export.h"
#include "platform/net.h"

namespace engine {

struct Engine;

using V32EventFunc = void(VELA_STDCALL*)(const char* text);

void VELA_STDCALL noEventFunc(const char* text);

// The caller's callback and the trace datagrams of the report lines.
struct ReportState {
    V32EventFunc eventFunc = &noEventFunc;
    platform::UdpPort socket;
    platform::Endpoint destination;
    bool lastSendOk = false;  // kept, read by nothing
};

// A null callback installs the built-in no-op.
void setV32EventFunc(Engine& e, V32EventFunc callback);

// Hands one report line to the callback, then to the report channel.
void reportLine(Engine& e, const std::string& text);

}  // namespace engine
