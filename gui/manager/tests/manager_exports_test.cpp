// ZnManCmd and VlsRunView as a host program reaches them: libZnBase.so
// loaded by its path, the exports by name. This test program lies where no
// kQVela is, so every engine answer is "-1" here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <functional>

#include "gui_testing/test_app.h"
#include "platform/dynlib.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

namespace {

using gui_testing::whileModal;

using ManCmdFn = const char* (*)(std::int32_t, const char*);
using RunViewFn = void (*)(std::int32_t, const char*, const char*);

// Each test loads the library again and calls the exports through the signatures declared above.
// The lookup goes by name alone, so if an export's parameters change, these types must change with
// it; nothing here would catch the mismatch.
class ManagerExports : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null pointer.
        ASSERT_TRUE(m_lib.isLoaded());
        m_manCmd = reinterpret_cast<ManCmdFn>(m_lib.symbol("ZnManCmd"));
        m_runView = reinterpret_cast<RunViewFn>(m_lib.symbol("VlsRunView"));
        ASSERT_TRUE(m_manCmd && m_runView);
    }
    // Declared before m_lib, so it is constructed before the library loads and destroyed after the
    // library object.
    gui_testing::AppFirst m_app;
    platform::Library m_lib = platform::Library::load(ZNBASE_LIBRARY);
    ManCmdFn m_manCmd = nullptr;
    RunViewFn m_runView = nullptr;
};

TEST_F(ManagerExports, ZnManCmdAnswersTheVersionAndShowsTheManager) {
    // The text is longer than "-VERSION" and is still answered: a matching start is enough.
    EXPECT_STREQ(m_manCmd(0, "-VERSIONS"), "V112R000 2015.11.03 Win32 Bit");
    // "-RUN" is too short to open the manager, so no modal window comes up and whileModal returns
    // false.
    EXPECT_FALSE(whileModal([&] { EXPECT_STREQ(m_manCmd(0, "-RUN"), ""); }, [](QWidget&) {}));
    EXPECT_STREQ(m_manCmd(0, nullptr), "");
    QString title, version;
    EXPECT_TRUE(whileModal([&] { EXPECT_STREQ(m_manCmd(0, "-RunManager"), ""); },
                           [&](QWidget& w) {
                               // Copied out here because the window is looked at while its modal
                               // call is still running.
                               title = w.windowTitle();
                               version = w.findChild<QLabel*>("LblVelaVersion")->text();
                           }));
    EXPECT_EQ(title, "VelaX Universal Base Manager V112R000 2015.11.03 Win32 Bit");
    EXPECT_EQ(version, "kQVela Lib : -1");
}

TEST_F(ManagerExports, VlsRunViewShowsTheFileAlone) {
    vela_testing::TempDir dir;
    ASSERT_TRUE(platform::writeFile(dir.file("Rsp207out.kqf"), "0002070001 K\x84se\r\n0002070002\r\n"));
    QString text;
    bool commandMemo = true, menu = true;
    // The temporary path string lives until the call returns, so the pointer stays valid for as
    // long as the window is open.
    EXPECT_TRUE(whileModal([&] { m_runView(0, "", dir.file("Rsp207out.kqf").c_str()); },
                           [&](QWidget& w) {
                               text = w.findChild<QPlainTextEdit*>("MemRsp")->toPlainText();
                               commandMemo = w.findChild<QPlainTextEdit*>("MemCmd")->isVisible();
                               menu = w.findChild<QMenuBar*>("MainMenu")->actions().front()->isVisible();
                           }));
    // The OEM byte 0x84 is shown as the letter 0xE4 of ANSI, and the closing CR LF adds no third
    // line.
    EXPECT_EQ(text, QString::fromUtf8("0002070001 K\xC3\xA4se\n0002070002"));
    EXPECT_FALSE(commandMemo);
    EXPECT_FALSE(menu);
    // No file name at all: the window shows, empty.
    EXPECT_TRUE(whileModal([&] { m_runView(1, nullptr, nullptr); }, [](QWidget&) {}));
}

}  // namespace
