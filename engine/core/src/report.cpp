#include "engine/report.h"

#include "engine/engine.h"
#include "engine/report_channel.h"

namespace engine {

void VELA_STDCALL noEventFunc(const char*) {}

void setV32EventFunc(Engine& e, V32EventFunc callback) { e.report.eventFunc = callback ? callback : &noEventFunc; }

// The callback first, then the same line as a trace datagram.
void reportLine(Engine& e, const std::string& text) {
    e.report.eventFunc(text.c_str());
    SendTraceDatagram(e, text);
}

}  // namespace engine
