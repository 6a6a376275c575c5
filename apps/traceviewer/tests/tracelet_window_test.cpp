// The trace window offscreen against real datagrams on loopback: lines sent
// by the engine's report channel, two senders, clearing, saving, and a port
// that someone else holds; and the program where no display is. Each test
// listens at an address of its own, so the tests of the process can run
// side by side.
#include "tracelet_window.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "engine/engine.h"
#include "engine/report_channel.h"
#include "gui_testing/test_app.h"
#include "gui_testing/text_room.h"
#include "platform/bytes.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/net.h"
#include "vela_testing/temp_dir.h"

using tracelet::TFrmDebug;
using tracelet::TraceletSettings;

namespace {

class TraceletWindow : public ::testing::Test {
protected:
    TraceletWindow() { gui_testing::app(); }

    TraceletSettings settingsAt(const char* address, quint16 port = tracelet::kTracePort) {
        TraceletSettings s;
        s.address = QHostAddress(QString(address));
        s.port = port;
        s.logFile = QString::fromStdString(dir.file("Tracelet.Log"));
        return s;
    }
    // Waits (processing events, never longer than 5 s) until the view holds n lines.
    static bool waitForLines(const TFrmDebug& w, std::size_t n) {
        return QTest::qWaitFor([&] { return w.lines().size() >= n; }, 5000);
    }

    vela_testing::TempDir dir;
};

}  // namespace

TEST_F(TraceletWindow, OpensWithItsCaptionLineAndPanels) {
    TFrmDebug w(settingsAt("127.77.102.1"));
    EXPECT_EQ(w.windowTitle(), "Tracelet V100R000 2010.05.28");
    EXPECT_EQ(w.lines(), std::vector<std::string>{"MemDebug"});
    EXPECT_EQ(w.ALStatusBar->panelCount(), 2);
    EXPECT_EQ(w.ToolBtnDebugExit->text(), "Exit");
    EXPECT_EQ(w.ToolBtnDebugClear->text(), "Clear Debug Text");
    EXPECT_EQ(w.ToolBtnDebugSave->text(), "Save Debug Text");
    EXPECT_FALSE(w.serverActive());  // inactive until shown
    w.show();
    EXPECT_TRUE(w.serverActive());
}

// The window's client area, tool bar and status bar included, is 442 x 246
// pixels.
TEST_F(TraceletWindow, TheClientAreaIs442By246) {
    TFrmDebug w(settingsAt("127.77.102.41"));
    w.show();
    EXPECT_EQ(w.size(), QSize(442, 246));
    EXPECT_EQ(w.ToolBar1->geometry().top(), 0);
    EXPECT_EQ(w.ALStatusBar->geometry().bottom(), 245);
    EXPECT_GT(w.MemDebug->height(), 0);
}

// The longest sender address shows whole in panel 0.
TEST_F(TraceletWindow, TheLongestSenderShowsWhole) {
    TFrmDebug w(settingsAt("127.77.102.40"));
    w.show();
    w.ALStatusBar->setPanelText(0, "Remote IP : 255.255.255.255");
    QApplication::processEvents();
    const QLabel& sender = *w.ALStatusBar->panel(0);
    EXPECT_GE(gui_testing::labelTextRoom(sender), gui_testing::textWidth(sender, sender.text()));
}

TEST_F(TraceletWindow, LinesOfTheEnginesReportChannelAppear) {
    TFrmDebug w(settingsAt("127.77.102.2"));
    w.show();
    ASSERT_TRUE(w.serverActive());
    engine::Engine eng;
    eng.config.data_folder = dir.path();
    engine::OpenReportChannel(eng, "127.77.102.2");
    engine::SendTraceDatagram(eng, "-OPENTCP=FDEFAULT");
    engine::SendTraceDatagram(eng, "Abt 1 \xC4nderung");  // code page 1252: A umlaut
    engine::SendTraceDatagram(eng, "two\r\nlines");
    ASSERT_TRUE(waitForLines(w, 5));
    EXPECT_EQ(w.lines(),
              (std::vector<std::string>{"MemDebug", "-OPENTCP=FDEFAULT", "Abt 1 \xC4nderung", "two", "lines"}));
    EXPECT_EQ(w.MemDebug->toPlainText(),
              QString::fromUtf8("MemDebug\n-OPENTCP=FDEFAULT\nAbt 1 \xC3\x84nderung\ntwo\nlines"));
    EXPECT_EQ(w.ALStatusBar->panelText(0), "Remote IP : 127.0.0.1");
}

TEST_F(TraceletWindow, PanelZeroNamesTheLastOfTwoAlternatingSenders) {
    TFrmDebug w(settingsAt("127.77.102.3"));
    w.show();
    ASSERT_TRUE(w.serverActive());
    const platform::Endpoint viewer{platform::makeIpv4(127, 77, 102, 3), tracelet::kTracePort};
    platform::UdpPort first = platform::UdpPort::open({platform::makeIpv4(127, 77, 102, 31), 0});
    platform::UdpPort second = platform::UdpPort::open({platform::makeIpv4(127, 77, 102, 32), 0});
    ASSERT_TRUE(first.valid() && second.valid());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(first.sendTo(platform::asBytes("from first"), viewer).ok());
        ASSERT_TRUE(waitForLines(w, 2 + 2 * round));
        EXPECT_EQ(w.ALStatusBar->panelText(0), "Remote IP : 127.77.102.31");
        ASSERT_TRUE(second.sendTo(platform::asBytes("from second"), viewer).ok());
        ASSERT_TRUE(waitForLines(w, 3 + 2 * round));
        EXPECT_EQ(w.ALStatusBar->panelText(0), "Remote IP : 127.77.102.32");
    }
}

TEST_F(TraceletWindow, ClearRemovesTheFirstLineToo) {
    TFrmDebug w(settingsAt("127.77.102.4"));
    QTest::mouseClick(w.ToolBtnDebugClear, Qt::LeftButton);
    EXPECT_TRUE(w.lines().empty());
    EXPECT_TRUE(w.MemDebug->toPlainText().isEmpty());
}

TEST_F(TraceletWindow, SaveWritesTheReceivedBytesLineByLine) {
    TFrmDebug w(settingsAt("127.77.102.5"));
    const std::string path = dir.file("Tracelet.Log");
    ASSERT_TRUE(platform::writeFile(path, "an older log that is replaced"));
    w.addDatagram("Abt \xC4\x80\x9F\xFF", QHostAddress("127.0.0.1"));
    w.addDatagram("a\r\nb\nc", QHostAddress("127.0.0.1"));
    QTest::mouseClick(w.ToolBtnDebugSave, Qt::LeftButton);
    EXPECT_EQ(*platform::readFile(path), "MemDebug\r\nAbt \xC4\x80\x9F\xFF\r\na\r\nb\r\nc\r\n");

    QTest::mouseClick(w.ToolBtnDebugClear, Qt::LeftButton);
    QTest::mouseClick(w.ToolBtnDebugSave, Qt::LeftButton);
    EXPECT_EQ(*platform::readFile(path), "");
}

// The log lies where others may plant a link: the save refuses to write
// through it and says so.
TEST_F(TraceletWindow, SaveNeverWritesThroughAPlantedLink) {
    TFrmDebug w(settingsAt("127.77.102.8"));
    vela_testing::TempDir elsewhere;
    ASSERT_TRUE(platform::writeFile(elsewhere.file("victim"), "kept"));
    const std::string path = dir.file("Tracelet.Log");
    std::filesystem::create_symlink(elsewhere.file("victim"), path);
    // The warning is modal: it is closed as soon as it shows.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    QTest::mouseClick(w.ToolBtnDebugSave, Qt::LeftButton);
    EXPECT_EQ(w.ALStatusBar->panelText(0).toStdString(), "Cannot save " + path + ": Too many levels of symbolic links");
    EXPECT_EQ(*platform::readFile(elsewhere.file("victim")), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

TEST_F(TraceletWindow, APortInUseShowsTheBindError) {
    platform::UdpPort holder = platform::UdpPort::open({platform::makeIpv4(127, 77, 102, 6), tracelet::kTracePort});
    ASSERT_TRUE(holder.valid());
    TFrmDebug w(settingsAt("127.77.102.6"));
    w.show();
    EXPECT_FALSE(w.serverActive());
    EXPECT_TRUE(w.ALStatusBar->panelText(0).startsWith("Cannot listen on UDP port 1781 at 127.77.102.6: "))
        << w.ALStatusBar->panelText(0).toStdString();
    auto* box = w.findChild<QMessageBox*>("BindError");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), w.ALStatusBar->panelText(0));
    EXPECT_TRUE(box->isVisible());
}

TEST_F(TraceletWindow, ExitStopsTheServerAndClosesTheWindow) {
    TFrmDebug w(settingsAt("127.77.102.7"));
    w.show();
    ASSERT_TRUE(w.serverActive());
    QTest::mouseClick(w.ToolBtnDebugExit, Qt::LeftButton);
    EXPECT_FALSE(w.serverActive());
    EXPECT_FALSE(w.isVisible());
}

// Started where no window can be shown, the program says why in one line
// and ends, instead of being ended by Qt.
TEST(TraceletProgram, WithoutADisplayItSaysSoAndEnds) {
    platform::ChildOptions options;
    options.env = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    options.timeoutMs = 60'000;
    const platform::ChildResult r = platform::runChild({TRACELET_PROGRAM}, options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output,
              "Cannot show the window: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
              " (on a machine without a screen QT_QPA_PLATFORM=offscreen draws it in memory)\n");
}
