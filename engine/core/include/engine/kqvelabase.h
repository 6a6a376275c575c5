#pragma once
// The exports of the engine library kQVelaBase, for the programs and
// libraries that link or load it.
#include <cstdint>

#include "platform/export.h"

extern "C" {
// Progress callback: one zero-terminated 8-bit text per report line.
typedef void(VELA_STDCALL* V32EventFunc)(const char* text);
}

// A null callback installs the built-in no-op.
VELA_EXPORT void VELA_STDCALL QkQSetV32EventFunc(V32EventFunc callback);
// One command text in, one answer text out; the answer stays valid until the
// next call into the library.
VELA_EXPORT const char* VELA_STDCALL QkQVelaCmd(const char* command);
VELA_EXPORT std::int32_t VELA_STDCALL QkQVelaSendFile(const char* commandFile, const char* responseFile,
                                                      const char* workFolder, const char* address);
// text: "-i<command file> -o<response file>".
VELA_EXPORT std::int32_t VELA_STDCALL QVLETHNET(const char* text);

// The same entries as the loader resolves them by name.
using QkQSetV32EventFuncPtr = decltype(&QkQSetV32EventFunc);
using QkQVelaCmdPtr = decltype(&QkQVelaCmd);
using QkQVelaSendFilePtr = decltype(&QkQVelaSendFile);
using QVLETHNETPtr = decltype(&QVLETHNET);
