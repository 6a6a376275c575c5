// The display check, over the environments a program may start in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/display.h"
#include "vela_testing/temp_dir.h"

namespace {

// One row of the table: the four variables, where null means unset, and the expected answer.
struct Env {
    const char* qpa;
    const char* display;
    const char* wayland;
    const char* runtime;
    bool reachable;
    const char* problem;  // part of the problem text
};

// Saves the four variables that the display check depends on before a test and puts them back
// afterwards, since the environment belongs to the whole process and would reach later tests.
class DisplayCheck : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
            const char* v = ::getenv(name);
            // The value is copied, as a later setenv may invalidate the pointer from getenv. An
            // unset variable is kept apart from an empty one.
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    // Null removes the variable, as an empty value would be a different case.
    static void set(const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(DisplayCheck, SaysWhyNoWindowCanBeShown) {
    vela_testing::TempDir runtime;
    // A listening Wayland socket of our own.
    const std::string socketPath = runtime.file("wayland-test");
    // Binding creates the socket's file in the temporary folder; the descriptor stays open until
    // all cases have run.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array, and snprintf cuts a longer path off instead of writing past
    // it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The table holds pointers into this string, so it has to outlive the loop.
    const std::string rt = runtime.path();

    // Platforms that draw no real window need no display. A display on another host is not
    // reported as a problem, while a local one must answer. The last row shows that a usable
    // Wayland socket makes up for a dead DISPLAY.
    const Env cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"offscreen", nullptr, nullptr, nullptr, true, ""},
        {"minimal:enable_fonts", nullptr, nullptr, nullptr, true, ""},
        {"xcb", nullptr, nullptr, nullptr, false, "DISPLAY is not set"},
        {nullptr, ":987654", nullptr, nullptr, false, "the display :987654 cannot be reached"},
        {"xcb", "unix:987654.0", nullptr, nullptr, false, "cannot be reached"},
        {nullptr, "elsewhere.example:0", nullptr, nullptr, true, ""},
        {nullptr, "nonsense", nullptr, nullptr, false, "is not a display name"},
        {nullptr, nullptr, "wayland-test", rt.c_str(), true, ""},
        {"wayland", nullptr, "wayland-none", rt.c_str(), false, "wayland-none cannot be reached"},
        {nullptr, nullptr, "wayland-test", nullptr, false, "XDG_RUNTIME_DIR is not set"},
        {nullptr, ":987654", "wayland-test", rt.c_str(), true, ""},
    };
    // Each round sets or removes all four variables, so no row sees the values of the one before.
    for (const Env& c : cases) {
        set("QT_QPA_PLATFORM", c.qpa);
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.wayland);
        set("XDG_RUNTIME_DIR", c.runtime);
        const std::string problem = platform::windowSystemProblem();
        const std::string what = std::string(c.qpa ? c.qpa : "-") + " " + (c.display ? c.display : "-") + " " +
                                 (c.wayland ? c.wayland : "-");
        EXPECT_EQ(problem.empty(), c.reachable) << what << ": " << problem;
        // Searching for an empty text succeeds in any string, so for the reachable rows only the
        // check above decides.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << what << ": " << problem;
    }
    ::close(fd);
}

}  // namespace
