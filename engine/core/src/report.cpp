#include "engine/report.h"

namespace engine {
namespace {

void VELA_STDCALL noEventFunc(const char*) {}

V32EventFunc g_eventFunc = &noEventFunc;

}  // namespace

void setV32EventFunc(V32EventFunc callback) { g_eventFunc = callback ? callback : &noEventFunc; }

V32EventFunc v32EventFunc() { return g_eventFunc; }

void reportLine(const std::string& text) { g_eventFunc(text.c_str()); }

}  // namespace engine
