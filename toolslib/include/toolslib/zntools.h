#pragma once
// Exports of ZnToolsLib: the shared log file VelaX.Log and two time-out timers.
#include <cstdint>

#include "platform/export.h"

// Appends one entry to <folder>/VelaX.Log, rotating the file above
// 2,048,000 bytes. 0 when written, -1 when the log cannot be opened or the
// entry cannot be written (a full disk, for instance); errno then tells
// why. A symbolic link standing at the log's name is never followed: the
// entry is refused (ELOOP).
VELA_EXPORT int VELA_STDCALL FmWriteLog(std::int32_t logId, const char* module, const char* text, const char* folder);
// Timer 1 / timer 2: mode 0 starts the timer (answer 0); mode 1 polls it
// (1 running, 2 limit exceeded). Only the low byte of the mode counts.
VELA_EXPORT std::uint8_t VELA_STDCALL Get_Timeout_Win(std::int32_t mode);
VELA_EXPORT std::uint8_t VELA_STDCALL UGet_Timeout_Win(std::int32_t mode);
// Limits of timer 1 / timer 2 in seconds; each returns the value given.
VELA_EXPORT std::int32_t VELA_STDCALL Set_Timeout_Win(std::int32_t seconds);
VELA_EXPORT std::int32_t VELA_STDCALL Set_R8xxTimeout_Win(std::int32_t seconds);
