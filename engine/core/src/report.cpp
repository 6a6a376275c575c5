#include "engine/report.h"

#include "engine/report_channel.h"

namespace engine {
namespace {

void VELA_STDCALL noEventFunc(const char*) {}

V32EventFunc g_eventFunc = &noEventFunc;

}  // namespace

void setV32EventFunc(V32EventFunc callback) { g_eventFunc = callback ? callback : &noEventFunc; }

V32EventFunc v32EventFunc() { return g_eventFunc; }

// The callback first, then the same line as a trace datagram.
void reportLine(const std::string& text) {
    g_eventFunc(text.c_str());
    SendTraceDatagram(text);
}

}  // namespace engine
