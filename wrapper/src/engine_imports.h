#pragma once
// What kQVela imports from the engine kQVelaBase (resolved by the linker).
#include <cstdint>

extern "C" {
const char* QkQVelaCmd(const char* command);
std::int32_t QkQVelaSendFile(const char* commandFile, const char* responseFile, const char* workFolder,
                             const char* address);
std::int32_t QVLETHNET(const char* commandLine);
void QkQSetV32EventFunc(void (*func)(const char* line));
}
