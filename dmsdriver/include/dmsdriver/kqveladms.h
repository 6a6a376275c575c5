#pragma once
// Exports of the DMS file-exchange driver kQVelaDms. The wrapper kQVela
// links against them and uses them in place of the engine in DMS mode.
#include <cstdint>

#include "platform/export.h"

extern "C" {
using DmsEventFunc = void(VELA_STDCALL*)(const char* line);
}

// Remembers the folder part (up to and including the last separator) of a
// UTF-16 path. Kept for the callers' sake; the exchange does not read it.
VELA_EXPORT void VELA_STDCALL DmsSetDataPath(const char16_t* path);
// Accepted and ignored: the driver reports no progress.
VELA_EXPORT void VELA_STDCALL DmsSetV32EventFunc(DmsEventFunc func);
// Returns 14 for every text.
VELA_EXPORT std::int32_t VELA_STDCALL DmsVLETHNET(const char* commandLine);
// Hands the request file to the DMS service and copies its response:
// 0 response copied, -1 request not read or not published, -4 no response.
VELA_EXPORT std::int32_t VELA_STDCALL DmsVelaSendFile(const char* request, const char* response, const char* workFolder,
                                                      const char* address);
// "-VERSION" exactly answers the driver's version line, everything else "OK".
VELA_EXPORT const char* VELA_STDCALL DmsVelaCmd(const char* command);
