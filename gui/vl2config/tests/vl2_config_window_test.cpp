// The VL2 link settings window offscreen: its pages, the bytes of
// VelaL2.ini after "Save Configuration", and the line test through the
// fake Vl2kQCom that lies beside this test program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "gui_testing/test_app.h"
#include "gui_testing/text_room.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"
#include "vl2config/vl2_config_window.h"

namespace {

using vl2config::TFrmVL2Config;

// A fixed list in place of the machine's own ports, so that the direct page's pick list is the
// same everywhere.
std::vector<std::string> twoPorts() { return {"COM1", "/dev/ttyUSB0"}; }

class Vl2WindowTest : public ::testing::Test {
protected:
    // Empties the settings folder, so each test starts without an INI file and without a log.
    void SetUp() override {
        m_folder = vl2config::GetVl2DataFolder();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // Only the path is set here; the file appears when the fake library records a call, so its
        // absence shows that nothing was called.
        m_callLog = m_dir.file("vl2.log");
        ::setenv("VELA_FAKE_VL2_LOG", m_callLog.c_str(), 1);
        // The variable above is set first, so that it is there whenever the fake library comes to
        // read it.
        m_tools.ZnManToolsInit();
        ASSERT_TRUE(m_tools.vl2Loaded());
    }
    // An empty folder name stands for the fixture's own folder.
    std::unique_ptr<TFrmVL2Config> window(std::string folder = {}) {
        auto w = std::make_unique<TFrmVL2Config>(m_tools, folder.empty() ? m_folder : folder, twoPorts);
        // Must come before show, which loads the settings and may already report an error. The
        // default box is modal and would stop the test.
        w->setErrorBox([this](QWidget*, const QString& text) { m_errors << text; });
        w->show();
        return w;
    }
    // The marker keeps a file that does not exist apart from one that is empty.
    std::string ini() const { return platform::readFile(vl2config::settingsFile(m_folder)).value_or("<missing>"); }
    std::vector<QString> values(const TFrmVL2Config& w) const {
        std::vector<QString> v;
        for (int row = 1; row <= w.rowCount(); ++row) v.push_back(w.rowValue(row));
        return v;
    }

    // Members are built in this order and destroyed in reverse, so m_app is there before the
    // others and outlives them. The windows are locals of the tests and are gone before m_tools,
    // to which they hold a reference.
    gui_testing::AppFirst m_app;
    vela_testing::TempDir m_dir;
    std::string m_folder;
    std::string m_callLog;
    binding::ZnManTools m_tools;
    QStringList m_errors;
};

// The whole file as a first save of untouched defaults writes it, byte for byte: CRLF line ends
// and the key order of writeSettings. Only the log path varies.
std::string defaultFile(const std::string& logPath) {
    return "[init]\r\ndevicetype=0\r\ndevice=COM1\r\nbaudrate=9600\r\nstopbits=1\r\ndatabits=8\r\nparity=none\r\n"
           "timeout=60\r\n[tapi]\r\ndevice=\r\ndial=\r\ntimeout=60\r\n[modem]\r\ninit=ATM0L0\r\ndial=ATDT\r\n"
           "hangup=ATH\r\ntimeout=90\r\n[logfile]\r\nfile=" +
           logPath + "\r\nmaxlogsize=2\r\nactive=OFF\r\n[redundancycheck]\r\nredundancycheck=0\r\n";
}

TEST_F(Vl2WindowTest, MissingFileShowsTheDefaults) {
    auto w = window();
    EXPECT_EQ(w->windowTitle(), "VelaL2 kQCom Configuration V300R000 2015.06.03 32 Bit");
    EXPECT_EQ(w->FliLastMode(), TFrmVL2Config::kGeneralPage);
    EXPECT_EQ(w->PanelVls->text(), "Velal2 General Options");
    EXPECT_EQ(w->ALStatusBar->panelText(1), "ConfigMode = 1");
    EXPECT_EQ(w->ALStatusBar->panelText(0), QString::fromStdString(vl2config::settingsFile(m_folder)));
    // The first two values are texts made from the numbers 0 and 0; the other three are the stored
    // strings themselves.
    EXPECT_EQ(values(*w), (std::vector<QString>{"Direct", "BCC (Procedure 0 and 1)", "60", "OFF", "2"}));
    EXPECT_EQ(w->rowKey(3), "Timeot");
    EXPECT_EQ(w->rowPickList(1), (QStringList{"Direct", "Modem", "Tapi"}));
    EXPECT_EQ(w->rowPickList(5), (QStringList{"2", "4", "8", "16"}));
    // The log file is made empty; the settings file only by a save.
    EXPECT_EQ(platform::readFile(vl2config::logFile(m_folder)), std::optional<std::string>(""));
    EXPECT_EQ(ini(), "<missing>");

    w->ShowDirectPage();
    EXPECT_EQ(w->PanelVls->text(), "Velal2 Direct Options");
    EXPECT_EQ(values(*w), (std::vector<QString>{"COM1", "9600", "8", "none", "1"}));
    EXPECT_EQ(w->rowPickList(1), (QStringList{"COM1", "/dev/ttyUSB0"}));
    w->ShowTapiPage();
    EXPECT_EQ(w->rowKey(3), "Timeout ");
    EXPECT_EQ(w->ALStatusBar->panelText(1), "ConfigMode = 4");
}

// One click runs the whole chain: file, port settings, line test, reload.
TEST_F(Vl2WindowTest, SaveWritesEveryKeyThenTestsTheLine) {
    auto w = window();
    QTest::mouseClick(w->ToolBtnVlsTest, Qt::LeftButton);
    EXPECT_EQ(ini(), defaultFile(vl2config::logFile(m_folder)));
    EXPECT_EQ(w->MemCfg->toPlainText(),
              "ComPort settings : COM1:9600,none\nTesting communication line.. \nLine state OK");
    // The scalenet answer is kept in its raw bytes, unlike the memo's text, which is converted for
    // display. It does not appear in the memo above.
    EXPECT_EQ(w->Scalenet(), "Scalenet 1;2;K\xE4se");
    // The order of the calls counts: the port settings are asked for first, then the two commands
    // of TestVl2Line.
    EXPECT_EQ(platform::readFile(m_callLog), std::optional<std::string>("GetComSettings\n-SCALENET\n-NETSTATE\n"));
    EXPECT_EQ(w->FliLastMode(), TFrmVL2Config::kGeneralPage);
    EXPECT_TRUE(m_errors.isEmpty());
}

// The type 7 matches no connection text, so the row is empty. Leaving the page stores that empty
// text, which again matches nothing, and 7 goes back into the file.
TEST_F(Vl2WindowTest, OtherKeysStayAndAnUnknownDeviceTypeIsKept) {
    ASSERT_TRUE(platform::writeFile(vl2config::settingsFile(m_folder),
                                    "[init]\r\ndevicetype=7\r\ncomment=K\xE4se\r\nbaudrate=4800\r\n[own]\r\nx=1\r\n"));
    auto w = window();
    EXPECT_EQ(w->rowValue(1), "");
    w->ShowDirectPage();
    EXPECT_EQ(w->rowValue(2), "4800");
    w->ToolBtnVlsTestClick();
    const std::string bytes = ini();
    // The lines that were there keep their order, the foreign comment key among them; the keys
    // that were lacking come after them.
    EXPECT_EQ(bytes.rfind("[init]\r\ndevicetype=7\r\ncomment=K\xE4se\r\nbaudrate=4800\r\n", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("[own]\r\nx=1\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("redundancycheck=0"), std::string::npos);
}

// A page change moves edits from the grid to the settings and back again, but not to the file.
TEST_F(Vl2WindowTest, PagesKeepTheirEditsUntilTheWindowCloses) {
    auto w = window();
    w->ShowDirectPage();
    w->setRowValue(2, "19200");
    w->ShowModemPage();
    EXPECT_EQ(values(*w), (std::vector<QString>{"ATM0L0", "ATDT", "ATH", "90"}));
    w->ShowDirectPage();
    EXPECT_EQ(w->rowValue(2), "19200");
    QTest::mouseClick(w->ToolBtnExit, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    // Leaving by the Exit button discards the edit: no settings file was ever made.
    EXPECT_EQ(ini(), "<missing>");
}

// The comparison is case-sensitive, and every other text, the empty one included, counts as the
// block check character.
TEST_F(Vl2WindowTest, CommunicationModeCountsOnlyTheExactText) {
    struct Case {
        const char* text;
        const char* stored;
    };
    // The cases share one file. The first leaves redundancycheck=1, so the second, differing only
    // in case, must really turn it back to 0.
    for (const Case& c : {Case{"CRC32 (Procedure 10 and 11)", "redundancycheck=1"},
                          Case{"crc32 (procedure 10 and 11)", "redundancycheck=0"}, Case{"", "redundancycheck=0"}}) {
        // A new window each time, so that it starts from what the case before it saved.
        auto w = window();
        w->setRowValue(2, c.text);
        w->setRowValue(1, "Tapi");
        ASSERT_TRUE(w->WriteVl2Ini());
        EXPECT_NE(ini().find(std::string("devicetype=2\r\n")), std::string::npos);
        EXPECT_NE(ini().find(std::string("[redundancycheck]\r\n") + c.stored), std::string::npos) << c.text;
    }
    // Opened once more to read back the last case: device type 2 returns as "Tapi" and check 0 as
    // the BCC text.
    auto w = window();
    EXPECT_EQ(w->rowValue(1), "Tapi");
    EXPECT_EQ(w->rowValue(2), "BCC (Procedure 0 and 1)");
}

// Goes through the tree's own signal, not the Show methods, and so checks the page numbers stored
// in the nodes.
TEST_F(Vl2WindowTest, TheTreeSelectsThePage) {
    auto w = window();
    QTreeWidgetItem* root = w->TreeView1->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_TRUE(root->isExpanded());
    w->TreeView1->setCurrentItem(root->child(2));
    EXPECT_EQ(w->FliLastMode(), TFrmVL2Config::kModemPage);
    // The root carries page 0, which the switch ignores, so the modem page stays.
    w->TreeView1->setCurrentItem(root);
    EXPECT_EQ(w->FliLastMode(), TFrmVL2Config::kModemPage);
    w->TreeView1->setCurrentItem(root->child(1));
    EXPECT_EQ(w->PanelVls->text(), "Velal2 Direct Options");
    w->TreeView1->setCurrentItem(root->child(3));
    EXPECT_EQ(w->PanelVls->text(), "Velal2 Tapi Options");
}

// The tree's nodes, every page's keys, values and pick lists, and the
// page's status panel show whole in the window's font.
TEST_F(Vl2WindowTest, NodesKeysValuesAndPanelsShowWhole) {
    auto w = window();
    QApplication::processEvents();  // laid out as on the screen
    QTreeWidgetItem* root = w->TreeView1->topLevelItem(0);
    for (QTreeWidgetItem* node : {root, root->child(0), root->child(1), root->child(2), root->child(3)})
        EXPECT_GE(gui_testing::itemTextRoom(*w->TreeView1, node), gui_testing::textWidth(*w->TreeView1, node->text(0)))
            << node->text(0).toStdString();
    // The same grid widget serves all pages and only its rows are replaced, so this reference
    // holds through the loop.
    const QTableWidget& grid = *w->VLEVls;
    for (QTreeWidgetItem* page : {root->child(0), root->child(1), root->child(2), root->child(3)}) {
        w->TreeView1->setCurrentItem(page);
        // Lets the layout settle for the new page's rows before their texts are measured.
        QApplication::processEvents();
        EXPECT_EQ(gui_testing::cutRowTexts(grid), QStringList()) << page->text(0).toStdString();
        const QLabel& mode = *w->ALStatusBar->panel(1);
        EXPECT_GE(gui_testing::labelTextRoom(mode), gui_testing::textWidth(mode, mode.text()))
            << mode.text().toStdString();
    }
}

// The tree highlights the page shown, also when the window shows one by
// itself: on opening and after "Save Configuration", the general page.
TEST_F(Vl2WindowTest, TheTreeHighlightsThePageShown) {
    auto w = window();
    QTreeWidgetItem* root = w->TreeView1->topLevelItem(0);
    EXPECT_EQ(w->TreeView1->currentItem(), root->child(0));
    w->TreeView1->setCurrentItem(root->child(2));
    EXPECT_EQ(w->PanelVls->text(), "Velal2 Modem Options");
    // Saved from the modem page: the reload must move both the page and the highlight back to the
    // general one.
    w->ToolBtnVlsTestClick();
    EXPECT_EQ(w->FliLastMode(), TFrmVL2Config::kGeneralPage);
    EXPECT_EQ(w->TreeView1->currentItem(), root->child(0));
    EXPECT_TRUE(root->child(0)->isSelected());
    EXPECT_FALSE(root->child(2)->isSelected());
    w->ShowTapiPage();
    EXPECT_EQ(w->TreeView1->currentItem(), root->child(3));
    // The tree still changes the page after the window moved its highlight.
    w->TreeView1->setCurrentItem(root->child(0));
    EXPECT_EQ(w->PanelVls->text(), "Velal2 General Options");
}

// Without a library both the port settings and the commands answer with empty text. The file is
// still written, as saving does not depend on the library.
TEST_F(Vl2WindowTest, WithoutTheLinkLibraryTheTestSaysNothing) {
    m_tools.BindVl2Lib(0);
    auto w = window();
    w->ToolBtnVlsTestClick();
    // The line end after the second text comes from the empty line state, which is appended as a
    // line of its own.
    EXPECT_EQ(w->MemCfg->toPlainText(), "ComPort settings : \nTesting communication line.. \n");
    EXPECT_EQ(w->Scalenet(), "");
    EXPECT_EQ(ini(), defaultFile(vl2config::logFile(m_folder)));
}

// Both ways to fail in one window: opening cannot create the log, and saving cannot write the
// settings.
TEST_F(Vl2WindowTest, AMissingFolderIsShownAndNothingIsTested) {
    const std::string missing = m_dir.file("no/such/folder");
    auto w = window(missing);
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_EQ(m_errors[0],
              QString::fromStdString("Cannot create " + missing + "/VelaL2.log: No such file or directory"));
    // The page is shown with the defaults although the load failed.
    EXPECT_EQ(w->rowValue(1), "Direct");
    w->ToolBtnVlsTestClick();
    // Exactly one more error: a failed save returns before the reload, which would have reported
    // the log a second time.
    ASSERT_EQ(m_errors.size(), 2);
    EXPECT_TRUE(m_errors[1].startsWith(QString::fromStdString("Cannot write " + missing + "/VelaL2.ini: ")));
    EXPECT_EQ(w->MemCfg->toPlainText(), "");
    EXPECT_FALSE(platform::readFile(m_callLog).has_value());
}

// The log is created where others may plant a link: never through it.
TEST_F(Vl2WindowTest, ALinkPlantedAtTheLogIsNotWrittenThrough) {
    const std::string log = vl2config::logFile(m_folder);
    // The link's target does not exist, so following the link would create it, which the check for
    // "created" below would notice.
    std::filesystem::create_symlink(m_dir.file("created"), log);
    auto w = window();
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_EQ(m_errors[0], QString::fromStdString("Cannot create " + log + ": Too many levels of symbolic links"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("created")));
    EXPECT_TRUE(std::filesystem::is_symlink(log));
}

// The file holds single bytes of the Windows-1252 code page: A7 and E4 show as the section sign
// and a-umlaut, and a typed euro sign is stored as the byte 80.
TEST_F(Vl2WindowTest, TextsShowInTheAnsiCodePageAndKeepTheirBytes) {
    ASSERT_TRUE(platform::writeFile(vl2config::settingsFile(m_folder), "[modem]\r\ninit=AT\xA7\xE4\r\n"));
    auto w = window();
    w->ShowModemPage();
    EXPECT_EQ(w->rowValue(1), QString::fromUtf8("AT\u00a7\u00e4"));
    w->setRowValue(2, QString::fromUtf8("ATD\u20ac"));
    ASSERT_TRUE(w->WriteVl2Ini());
    // The file had no dial key; it is added right behind init, inside the modem section.
    EXPECT_NE(ini().find("init=AT\xA7\xE4\r\ndial=ATD\x80\r\n"), std::string::npos) << ini();
}

}  // namespace
