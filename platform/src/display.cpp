/*
 * Finds out before a window is opened whether there is a display to show it on, and words the
 * reason when there is not. The platform named in QT_QPA_PLATFORM decides which display is looked
 * at; without one, WAYLAND_DISPLAY and DISPLAY do. A display counts as present when its local
 * socket exists, as nothing connects to it. An empty result means no problem was found.
 */
#include "platform/display.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "platform/process.h"

namespace platform {
namespace {

bool isSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The X display's problem: its local socket must be there.
std::string xProblem(const std::string& display) {
    if (display.empty()) return "no display: DISPLAY is not set";
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return "the display \"" + display + "\" is not a display name";
    const std::string host = display.substr(0, colon);
    // A host before the colon has no local socket to look for, so such a display passes untested.
    if (!host.empty() && host != "unix") return {};
    std::string number = display.substr(colon + 1);
    // Drops the screen: ":0.1" leaves "0" and so the socket X0.
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return "the display \"" + display + "\" is not a display name";
    if (!isSocket("/tmp/.X11-unix/X" + number)) return "the display " + display + " cannot be reached";
    return {};
}

std::string waylandProblem(const std::string& display) {
    if (display.empty()) return "no display: WAYLAND_DISPLAY is not set";
    std::string path = display;
    // An absolute path is the socket itself; a bare name lies in XDG_RUNTIME_DIR.
    if (path.front() != '/') {
        const std::string runtime = getEnv("XDG_RUNTIME_DIR");
        if (runtime.empty()) return "the Wayland display cannot be found: XDG_RUNTIME_DIR is not set";
        path = runtime + "/" + display;
    }
    if (!isSocket(path)) return "the Wayland display " + display + " cannot be reached";
    return {};
}

// Qt's platforms that draw into memory, a file or a framebuffer.
constexpr std::array<std::string_view, 7> kNoDisplayNeeded = {"offscreen", "minimal", "minimalegl",  "vnc",
                                                              "linuxfb",   "eglfs",   "vkkhrdisplay"};

}  // namespace

std::string windowSystemProblem() {
    std::string platformName = getEnv("QT_QPA_PLATFORM");
    // Keeps the first choice of a list, then drops its options: "vnc:size=800x600;xcb" becomes
    // "vnc".
    platformName = platformName.substr(0, platformName.find(';'));
    platformName = platformName.substr(0, platformName.find(':'));
    if (!platformName.empty()) {
        for (std::string_view name : kNoDisplayNeeded)
            if (platformName == name) return {};
        if (platformName == "xcb") return xProblem(getEnv("DISPLAY"));
        if (platformName.rfind("wayland", 0) == 0) return waylandProblem(getEnv("WAYLAND_DISPLAY"));
        return {};  // a platform we do not know: Qt has the last word
    }
    const std::string wayland = getEnv("WAYLAND_DISPLAY");
    const std::string x = getEnv("DISPLAY");
    if (wayland.empty() && x.empty()) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    // A reachable Wayland display settles it. If it fails and DISPLAY is set too, the answer is
    // X's alone.
    if (!wayland.empty() && waylandProblem(wayland).empty()) return {};
    return x.empty() ? waylandProblem(wayland) : xProblem(x);
}

std::string noWindowMessage(const std::string& problem) {
    return "Cannot show the window: " + problem +
           " (on a machine without a screen QT_QPA_PLATFORM=offscreen draws it in memory)";
}

}  // namespace platform
