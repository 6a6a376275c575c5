// The exports of libZnBase.so as a host program reaches them: the library
// is loaded by its path, its exports by name. This test program lies beside
// the fake Vl2kQCom and without kQVela, so the engine answers "-1" here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <vector>

#include "gui_testing/test_app.h"
#include "platform/dynlib.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using ConfigExFn = const char* (*)(std::int32_t);
using VersionFn = const char* (*)();
using EventFn = void (*)(const char*);
using RunxCabFn = std::int32_t (*)(std::int32_t, std::int32_t, EventFn, const char*, const char*);

// A plain function pointer carries no user data, so the callback leaves its lines in a global,
// which a test reads after RunxCab has returned.
std::vector<std::string> g_lines;
void recordLine(const char* line) { g_lines.emplace_back(line); }

// Looks the three exports up anew for a test and keeps them as typed pointers. The casts check
// nothing: the aliases above have to match the library's signatures, and the names its exports to
// the letter.
class ZnBaseExports : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        ASSERT_TRUE(m_lib.isLoaded());
        m_configEx = reinterpret_cast<ConfigExFn>(m_lib.symbol("VelakQConfigEx"));
        m_runxCab = reinterpret_cast<RunxCabFn>(m_lib.symbol("RunxCab"));
        m_version = reinterpret_cast<VersionFn>(m_lib.symbol("GetVersion"));
        // A fatal failure in SetUp makes googletest skip the test body, so no test calls through a
        // null pointer.
        ASSERT_TRUE(m_configEx && m_runxCab && m_version);
    }
    // Calls VelakQConfigEx(kind); `act` runs on the modal window once it is
    // up (it closes the window when it is done). The window's title and the
    // answer come back.
    std::pair<std::string, std::string> showAndClose(std::int32_t kind, std::function<void(QWidget&)> act) {
        std::string title, answer;
        gui_testing::whileModal([&] { answer = m_configEx(kind); },
                                [&](QWidget& modal) {
                                    // Read before `act` runs, since `act` may close the window.
                                    title = modal.windowTitle().toStdString();
                                    act(modal);
                                });
        return {title, answer};
    }

    // Members are built in this order and destroyed in reverse, so m_app exists before the library
    // is loaded and until after it is unloaded.
    gui_testing::AppFirst m_app;
    platform::Library m_lib = platform::Library::load(ZNBASE_LIBRARY);
    ConfigExFn m_configEx = nullptr;
    RunxCabFn m_runxCab = nullptr;
    VersionFn m_version = nullptr;
};

TEST_F(ZnBaseExports, VersionText) { EXPECT_STREQ(m_version(), "V112R000 2015.11.03 Win32 Bit"); }

TEST_F(ZnBaseExports, KindsWithoutAWindowAnswerEmptyAtOnce) {
    // The odd kinds beside the window kinds 0, 2 and 4, a negative one and one far out of range:
    // the answer is an empty text, not null.
    for (std::int32_t kind : {1, 3, 5, -1, 100}) {
        EXPECT_STREQ(m_configEx(kind), "") << kind;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(ZnBaseExports, KindsZeroAndTwoShowTheBaseConfigurationWindow) {
    auto [title, answer] = showAndClose(0, [](QWidget& w) {
        auto* panel = w.findChild<QLabel*>("PanelVls");
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->text(), "VelakQ Options");
    });
    EXPECT_EQ(title, "VelakQ SpckQ Configuration Manager V112R000 2015.11.03 Win32 Bit");
    EXPECT_EQ(answer, "");  // no scan, no network text

    // std::tie assigns to the two variables bound above; a second structured binding could not
    // reuse their names.
    std::tie(title, answer) =
        showAndClose(2, [](QWidget& w) { EXPECT_EQ(w.findChild<QLabel*>("PanelVls")->text(), "VelaTz Options"); });
    EXPECT_EQ(title, "VelaTz Da_Vade Configuration Manager V112R000 2015.11.03 Win32 Bit");
}

TEST_F(ZnBaseExports, KindFourShowsTheLinkSettingsAndAnswersTheLineTest) {
    // The folder of the link settings file; create_directories accepts one that is already there.
    std::filesystem::create_directories(platform::joinPath(platform::commonAppDataFolder(), "Garrow/VelaL2_Win32"));
    auto [title, answer] = showAndClose(4, [](QWidget& w) {
        auto* save = w.findChild<QToolButton*>("ToolBtnVlsTest");
        ASSERT_TRUE(save);
        save->click();
    });
    EXPECT_EQ(title, "VelaL2 kQCom Configuration V300R000 2015.06.03 32 Bit");
    // 0xE4 is the a-umlaut of code page 1252, so the byte has to arrive unchanged and not as
    // UTF-8.
    EXPECT_EQ(answer, "Scalenet 1;2;K\xE4se");  // the fake Vl2kQCom's
}

// The kind decides what the two paths mean. Kind 1 packs the pattern in the first into the second
// plus ".Cab" ("tree" gives "tree.Cab"), kind 2 unpacks the second into the folder named first,
// and kind 0 packs the one file named second.
TEST_F(ZnBaseExports, RunxCabPacksAndUnpacksThroughTheCallbackOfEachCall) {
    vela_testing::TempDir dir;
    std::filesystem::create_directories(dir.file("src/sub"));
    // Control bytes, 0xFF and a file in a subfolder show that contents and tree survive the round
    // trip.
    ASSERT_TRUE(platform::writeFile(dir.file("src/plu.csv"), "1;Apple;\x01\x02\xFF", false));
    ASSERT_TRUE(platform::writeFile(dir.file("src/sub/kase.txt"), std::string(5000, 'k'), false));

    EXPECT_EQ(m_runxCab(0, 1, recordLine, dir.file("src/*.*").c_str(), dir.file("tree").c_str()), 0);
    EXPECT_FALSE(g_lines.empty());
    // Emptied so that the check after the next call sees the lines of that call alone.
    g_lines.clear();
    // No callback: the last call's is not used again.
    EXPECT_EQ(m_runxCab(0, 2, nullptr, dir.file("out").c_str(), dir.file("tree.Cab").c_str()), 0);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(platform::readFile(dir.file("out/plu.csv"), false), platform::readFile(dir.file("src/plu.csv"), false));
    EXPECT_EQ(platform::readFile(dir.file("out/sub/kase.txt"), false), std::string(5000, 'k'));

    EXPECT_EQ(m_runxCab(0, 0, recordLine, "", dir.file("src/plu.csv").c_str()), 0);
    // The cabinet lies beside its source, with the extension replaced: plu.csv gives plu.Cab.
    EXPECT_TRUE(platform::isRegularFile(dir.file("src/plu.Cab")));
    EXPECT_EQ(m_runxCab(0, 0, nullptr, "", dir.file("src/none.csv").c_str()), -1);
}

TEST_F(ZnBaseExports, RunxCabRefusesOtherKindsAndMissingPaths) {
    // A refused call answers -1 without reporting a line, although a callback is given; g_lines is
    // checked at the end.
    for (std::int32_t kind : {3, -1, 9}) EXPECT_EQ(m_runxCab(0, kind, recordLine, "a", "b"), -1) << kind;
    EXPECT_EQ(m_runxCab(0, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(m_runxCab(0, 2, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(g_lines.empty());
}

}  // namespace
