// The exports of ZnToolsLib.
#include <cstdint>

#include "log_file.h"
#include "platform/clock.h"
#include "toolslib/zntools.h"

namespace {

// Two process-wide timers counting whole seconds of the C run time's clock.
struct TimeoutTimer {
    std::int32_t start = 0;
    std::int32_t limit = 0;
};

TimeoutTimer g_timer1;
TimeoutTimer g_timer2;

std::uint8_t pollTimer(TimeoutTimer& t, std::int32_t mode) {
    const auto now = static_cast<std::int32_t>(platform::clock().seconds());
    switch (mode & 0xFF) {
        case 0: t.start = now; return 0;
        case 1:
            // A clock set back restarts the timer instead of giving a
            // negative elapsed time.
            if (now < t.start) t.start = now;
            return (static_cast<std::int64_t>(now) - t.start > t.limit) ? 2 : 1;
        default: return 0;  // no caller passes another mode; the timer stays as it is
    }
}

}  // namespace

VELA_EXPORT int VELA_STDCALL FmWriteLog(std::int32_t logId, const char* module, const char* text, const char* folder) {
    return platform::guarded([&] { return toolslib::writeLogLine(logId, module, text, folder); }, -1);
}

VELA_EXPORT std::uint8_t VELA_STDCALL Get_Timeout_Win(std::int32_t mode) { return pollTimer(g_timer1, mode); }
VELA_EXPORT std::uint8_t VELA_STDCALL UGet_Timeout_Win(std::int32_t mode) { return pollTimer(g_timer2, mode); }

VELA_EXPORT std::int32_t VELA_STDCALL Set_Timeout_Win(std::int32_t seconds) {
    g_timer1.limit = seconds;
    return seconds;
}

VELA_EXPORT std::int32_t VELA_STDCALL Set_R8xxTimeout_Win(std::int32_t seconds) {
    g_timer2.limit = seconds;
    return seconds;
}
