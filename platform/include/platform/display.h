#pragma once
// Whether this process can reach a window system. Qt ends the process when
// the platform it is asked for cannot start, so the windows library asks
// here first and says why it shows nothing instead.
#include <string>

namespace platform {

// Empty when windows can be shown; otherwise one line saying why not. Reads
// QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR; a local X
// display (":N", "unix:N") must have its socket, a Wayland display its
// socket; a display on another host is taken as reachable (nothing is sent
// to find out). A platform without a screen (offscreen, minimal, vnc, ...)
// needs no display.
std::string windowSystemProblem();

// The one line a program prints when it cannot show its window for `problem`.
std::string noWindowMessage(const std::string& problem);

}  // namespace platform
