// A window program started where no window can be shown says why and ends,
// instead of being ended by Qt.
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

namespace {

platform::ChildResult runShots(std::vector<std::pair<std::string, std::string>> env, const std::string& out) {
    platform::ChildOptions options;
    options.env = std::move(env);
    options.timeoutMs = 60'000;
    return platform::runChild({SHOTS_PROGRAM, out}, options);
}

TEST(NoDisplay, TheProgramSaysSoAndEnds) {
    vela_testing::TempDir out;
    struct Case {
        const char* display;
        const char* expected;
    };
    for (const Case& c : {Case{"", "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
                          Case{":987654", "the display :987654 cannot be reached"}}) {
        const auto r = runShots({{"QT_QPA_PLATFORM", ""}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}}, out.path());
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output, std::string("Cannot show the window: ") + c.expected +
                                " (on a machine without a screen QT_QPA_PLATFORM=offscreen draws it in memory)\n");
    }
}

TEST(NoDisplay, OffscreenDrawsTheWindows) {
    vela_testing::TempDir out;
    // fontconfig keeps a font pattern of its cache until the process ends,
    // unfreed: the leak checker of a sanitized build is told so.
    const std::string suppressions = out.file("lsan.supp");
    ASSERT_TRUE(platform::writeFile(suppressions, "leak:libfontconfig.so\n"));
    const auto r =
        runShots({{"QT_QPA_PLATFORM", "offscreen"}, {"LSAN_OPTIONS", "suppressions=" + suppressions}}, out.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"vl2config-general.png", "vl2config-direct.png", "baseconfig.png", "baseconfig-sister.png",
                             "components.png"}) {
        const auto bytes = platform::readFile(out.file(name));
        ASSERT_TRUE(bytes) << name;
        EXPECT_EQ(bytes->substr(1, 3), "PNG") << name;
    }
}

}  // namespace
