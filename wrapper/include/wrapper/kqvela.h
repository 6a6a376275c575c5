#pragma once
// Exports of kQVela, the public interface of the suite: one command text in
// and one answer text out, a file send, a send-only command line and the
// progress callback. Each call goes to the engine kQVelaBase or, in DMS
// mode, to the DMS driver kQVelaDms.
//
// An answer text belongs to the wrapper (or the library it forwarded to)
// and stays valid until the caller's next call into the wrapper.
#include <cstdint>

#include "platform/export.h"

extern "C" {
using V32EventFunc = void(VELA_STDCALL*)(const char* line);
}

VELA_EXPORT void VELA_STDCALL kQSetV32EventFunc(V32EventFunc func);
VELA_EXPORT std::int32_t VELA_STDCALL VLETHNET(const char* commandLine);
VELA_EXPORT std::int32_t VELA_STDCALL kQVelaSendFile(const char* commandFile, const char* responseFile,
                                                     const char* workFolder, const char* address);
VELA_EXPORT const char* VELA_STDCALL kQVelaCmd(const char* command);
