// The manager window offscreen: its menu items and buttons on a fake kQVela
// handed in through the binding's library calls, and end to end on the real
// wrapper and engine of the output folder against kqsim on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <map>

#include "gui_testing/engine_rig.h"
#include "gui_testing/test_app.h"
#include "gui_testing/text_room.h"
#include "kqsim/stores.h"
#include "manager/manager_window.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using gui_testing::whileModal;

using manager::TFrmZnMan;

// The fake wrapper: answers from a table, records every command and file
// send, and reports lines through the callback the window installed.
struct FakeWrapper {
    std::string programPath = "/opt/vela/VelakQ";
    // Keyed by the exact command text, case included. A command without an entry is answered "A:",
    // the command and a line feed.
    std::map<std::string, std::string> answers;
    // Commands stand here as sent; a file send is one entry, "SendFile|" and its four arguments
    // joined by "|".
    std::vector<std::string> calls;
    // Owns the text whose pointer fakeCmd returns, which therefore holds until the next command.
    std::string answer;
    // The callback set last; null means that reports are dropped.
    binding::V32EventFunc event = nullptr;
    // Every value passed to fakeSetEvent in order, nulls included, so tests can check when the
    // callback was installed and taken away.
    std::vector<binding::V32EventFunc> eventsSet;
    // Reported through the callback while a command or file send runs.
    std::vector<std::string> reports;
    // Runs inside every command, after its reports.
    std::function<void(const std::string&)> during;
    // What the file send writes as its response file; nullopt writes none.
    std::optional<std::string> responseBytes;
    // What the command file held when the send began.
    std::string commandFileBytes;
};
// Global because the binding takes plain function pointers, which cannot carry an object.
// ManagerWindowTest replaces it before each test.
FakeWrapper g;
// Its address serves as the library handle; the value is not used.
int g_wrapperTag;

// Shared by commands and file sends. `during` runs last, so what it does comes after the steps
// from the report lines.
void runReports(const std::string& command) {
    for (const std::string& line : g.reports)
        if (g.event) g.event(line.c_str());
    if (g.during) g.during(command);
}
// The call is recorded first, so `during` already finds it in g.calls. The answer is looked up
// after `during` has run; a command nested in there cannot leave its own text in g.answer for the
// outer one.
const char* fakeCmd(const char* command) {
    g.calls.push_back(command);
    runReports(command);
    auto it = g.answers.find(command);
    g.answer = it != g.answers.end() ? it->second : "A:" + std::string(command) + "\n";
    return g.answer.c_str();
}
// Keeps the engine's order: the command file is read, progress is reported, then the response is
// written. The result is 0 even when no response file is made.
std::int32_t fakeSendFile(const char* cmd, const char* rsp, const char* work, const char* address) {
    g.calls.push_back(std::string("SendFile|") + cmd + "|" + rsp + "|" + work + "|" + address);
    // The marker tells a file that was not there from one that is empty.
    g.commandFileBytes = platform::readFile(cmd).value_or("<missing>");
    runReports("SendFile");
    if (g.responseBytes) platform::writeFile(rsp, *g.responseBytes);
    return 0;
}
void fakeSetEvent(binding::V32EventFunc f) {
    g.event = f;
    g.eventsSet.push_back(f);
}
// Just the wrapper can be loaded; for another library the null handle stands for a failed load.
void* fakeLoad(const std::string& path) {
    return path.find("libkQVela.so") != std::string::npos ? &g_wrapperTag : nullptr;
}
void fakeFree(void*) {}
// Answers for the wrapper's handle alone, and with null for a name that has no fake.
void* fakeSymbol(void* handle, const char* name) {
    if (handle != &g_wrapperTag) return nullptr;
    const std::string n = name;
    if (n == "kQVelaCmd") return reinterpret_cast<void*>(fakeCmd);
    if (n == "kQVelaSendFile") return reinterpret_cast<void*>(fakeSendFile);
    if (n == "kQSetV32EventFunc") return reinterpret_cast<void*>(fakeSetEvent);
    return nullptr;
}
bool fakeExists(const std::string&) { return false; }
// Reads g at each call, so a test can change the program path after the tools were built.
std::string fakeProgramPath() { return g.programPath; }
const binding::LibraryCalls kFakes{fakeLoad, fakeFree, fakeSymbol, fakeExists, fakeProgramPath};

// Without any library: every answer is "-1".
void* noLoad(const std::string&) { return nullptr; }
// Differs from kFakes in the load call alone, so what a test sees with it comes from the wrapper
// being absent.
const binding::LibraryCalls kNoWrapper{noLoad, fakeFree, fakeSymbol, fakeExists, fakeProgramPath};

// One made-up adapter in place of the machine's own, so that the report is the same wherever the
// test runs. Earlier contents of `out` are replaced.
int fixedAdapters(std::vector<platform::NetAdapter>& out) {
    platform::NetAdapter eth;
    eth.name = "eth0";
    eth.index = 2;
    eth.ifType = 6;
    eth.hardwareAddress = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
    eth.ipv4 = {{"127.0.0.10", "255.255.255.0"}};
    out = {eth};
    return 0;
}

// Dialog answers and the messages shown.
struct FakeDialogs {
    // Returned by the file dialog; an empty name stands for a dialog that was cancelled.
    std::string openName, saveName;
    std::vector<QString> messages;
    // Both lambdas keep a pointer to this object, so it must outlive the window they are given to.
    // The names are read at the call, so a test may change them while the window is open.
    manager::TManagerDialogs dialogs() {
        return {[this](QWidget*, bool save) { return save ? saveName : openName; },
                [this](QWidget*, const QString& text) { messages.push_back(text); }};
    }
};

// An empty memo gives one empty string, not an empty list.
QStringList memoLines(const QPlainTextEdit* memo) { return memo->toPlainText().split('\n'); }

// Base for the tests on the fake wrapper. Each gets its own temporary folder as work folder and a
// fresh g; windows are locals of the test body and so are gone before the tools and dialogs they
// use.
class ManagerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g outlives a test, so answers and hooks of the one before must go first.
        g = FakeWrapper{};
        // Set before ZnManToolsInit so that the answer is there for it; a window being created
        // does not ask for this folder itself.
        g.answers["-DATADIR=COMMON"] = m_dir.path();
        g.answers["-DATADIR=STORECFG"] = m_dir.file("kQVela.ini");
        g.answers["-ZNVERSION"] = "V112R000 2015.10.03";
        g.answers["-GETCONFIG"] = "I127.0.0.100;R63;K1;M0\n";
        g.answers["-OPENTCP=FDEFAULT"] = "0";
        m_tools.ZnManToolsInit();
        // Drops whatever the initialisation sent, so that the tests count from zero.
        g.calls.clear();
    }
    // Makes and shows a window, then forgets its start commands, so g.calls holds just what the
    // test causes. Answers the window reads while it is created must be set before this call.
    std::unique_ptr<TFrmZnMan> window() {
        auto w = std::make_unique<TFrmZnMan>(m_tools, m_dialogs.dialogs(), fixedAdapters);
        w->show();
        g.calls.clear();
        return w;
    }
    // The menu item of the main menu at `path` (captions from the top).
    QAction* menuItem(TFrmZnMan& w, const QStringList& path) {
        QList<QAction*> actions = w.MainMenu->actions();
        QAction* found = nullptr;
        for (const QString& caption : path) {
            // Reset at each level; otherwise a caption not found would return the item of the
            // level above.
            found = nullptr;
            for (QAction* a : actions)
                if (a->text() == caption) found = a;
            if (!found) return nullptr;
            // An item without a submenu leaves an empty list, so a path that goes on below it ends
            // in null.
            actions = found->menu() ? found->menu()->actions() : QList<QAction*>{};
        }
        return found;
    }

    vela_testing::TempDir m_dir;
    gui_testing::AppFirst m_app;
    // Built before SetUp fills g, which is why ZnManToolsInit is called there and not at
    // construction.
    binding::ZnManTools m_tools{kFakes};
    FakeDialogs m_dialogs;
};

TEST_F(ManagerWindowTest, CreatingAsksTheEngineForItsStartValues) {
    // The window is made directly, not by window(), which would clear the very calls checked here.
    g.calls.clear();
    TFrmZnMan w(m_tools, m_dialogs.dialogs(), fixedAdapters);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-DATADIR=STORECFG", "-ZNVERSION", "-GETCONFIG"}));
    // The title carries 2015.11.03 while the engine answers 2015.10.03, which shows that it is the
    // manager's own version; the label below carries the engine's.
    EXPECT_EQ(w.windowTitle(), "VelaX Universal Base Manager V112R000 2015.11.03 Win32 Bit");
    EXPECT_EQ(w.FsExeName(), "/opt/vela/VelakQ");
    // The path keeps its closing slash, and so does the work path, so file names can be appended
    // directly.
    EXPECT_EQ(w.FsExePath(), "/opt/vela/");
    EXPECT_EQ(w.FsCfgFName(), m_dir.file("kQVela.ini"));
    EXPECT_EQ(w.FsWrkPath(), m_dir.path() + "/");
    EXPECT_EQ(w.FsCmdVkQFName(), m_dir.file("VlsManVkQCmd.kqf"));
    EXPECT_EQ(w.FsRspVkQFName(), m_dir.file("VlsManVkQRsp.kqf"));
    EXPECT_EQ(w.FsIpOffset(), "I127.0.0.100;R63;K1;M0\n");
    EXPECT_EQ(w.LblVelaVersion->text(), "kQVela Lib : V112R000 2015.10.03");
    EXPECT_EQ(w.LblIPOffset->text(), "IpOffset : 127.0.0.100");
    EXPECT_EQ(w.ALStatusBar->panelText(1), QString::fromStdString(m_dir.path() + "/"));
    EXPECT_FALSE(w.ALStatusBar->panelText(0).isEmpty());
    EXPECT_TRUE(w.MemCmd->toPlainText().isEmpty());
    EXPECT_EQ(w.ProgBar->maximum(), 300);
    // No callback is left installed outside a command.
    EXPECT_TRUE(g.eventsSet.empty());
}

// The maker's notice and the work folder show whole in the status bar.
TEST_F(ManagerWindowTest, StatusPanelsShowTheirTextsWhole) {
    auto w = window();
    for (int i : {0, 1}) {
        const QLabel& panel = *w->ALStatusBar->panel(i);
        // The room inside the label must be at least the width of its text, or the end would be
        // cut off. The work folder is a temporary path, so its length is not fixed.
        EXPECT_GE(gui_testing::labelTextRoom(panel), gui_testing::textWidth(panel, panel.text()))
            << panel.text().toStdString();
    }
}

struct OffsetCase {
    const char* name;
    const char* config;
    const char* label;
};
// Lets GoogleTest print the case by its name instead of dumping the bytes of the struct, which
// hold pointers.
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }
class ManagerIpOffset : public ManagerWindowTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(ManagerIpOffset, LabelShowsTheFirstItemsValue) {
    // Must come before window(), since the configuration is asked for while the window is created.
    g.answers["-GETCONFIG"] = GetParam().config;
    auto w = window();
    EXPECT_EQ(w->LblIPOffset->text(), GetParam().label);
}

// The value is what stands between the first character and the first semicolon. "I;R63" has
// nothing there, ";R63" has an empty first item, and "-1" has no semicolon at all; these three
// leave the label without an address. The case names become part of the test names, so they may
// hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(Answers, ManagerIpOffset,
                         ::testing::Values(OffsetCase{"Address", "I10.1.2.3;R63\n", "IpOffset : 10.1.2.3"},
                                           OffsetCase{"EmptyValue", "I;R63\n", "IpOffset : "},
                                           OffsetCase{"NoSemicolon", "-1", "IpOffset : "},
                                           OffsetCase{"SemicolonFirst", ";R63", "IpOffset : "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerWindowTest, ListItemSendsItsCommandFramedAndSavesTheList) {
    g.answers["-CSVL=210"] = "Ken;Nr;Bezeichnung\n210;1;K\x84se\n210;2;Obst\n";  // OEM text
    auto w = window();
    QAction* item = menuItem(*w, {"List Data", "Base data", "Article Groups"});
    ASSERT_TRUE(item);
    item->trigger();
    // A list is four commands: the mode, the open, the list itself and the close. Other tests rely
    // on the list being at index 2.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-FNCMODE=4", "-OPENTCP=FDEFAULT", "-CSVL=210", "-CLOSETCP"}));
    EXPECT_TRUE(w->CsvGrid->isVisible());
    EXPECT_FALSE(w->MemRsp->isVisible());
    EXPECT_FALSE(w->MemoBar->isVisible());
    // The caption line counts as row 0, so two records make three rows.
    ASSERT_EQ(w->CsvGrid->RowCount(), 3);
    // Cells takes the column first, then the row.
    EXPECT_EQ(w->CsvGrid->Cells(2, 0), "Bezeichnung");
    // The engine's byte 0x84 is OEM text; converted it is 0xE4 in ANSI, which the grid shows as
    // the same letter.
    EXPECT_EQ(w->CsvGrid->Cells(2, 1), QString::fromUtf8("K\xC3\xA4se"));
    // The file keeps the converted (ANSI) bytes, with CR LF line ends.
    EXPECT_EQ(platform::readFile(m_dir.file("Rsp210Out.csv")), "Ken;Nr;Bezeichnung\r\n210;1;K\xE4se\r\n210;2;Obst\r\n");
    // The callback was installed for the command only.
    ASSERT_GE(g.eventsSet.size(), 3u);
    // The callback is first cleared, then installed for the command, and cleared again at the end.
    EXPECT_EQ(g.eventsSet[0], nullptr);
    EXPECT_NE(g.eventsSet[1], nullptr);
    EXPECT_EQ(g.eventsSet.back(), nullptr);
}

TEST_F(ManagerWindowTest, EveryListItemSendsItsOwnCommand) {
    // Menu path below "List Data" and the command it must send. The same caption appears under two
    // submenus with different numbers, so the whole path is needed.
    const std::vector<std::pair<QStringList, std::string>> items = {{{"Base data", "Departments"}, "-CSVL=206"},
                                                                    {{"Base data", "Article Groups"}, "-CSVL=210"},
                                                                    {{"Base data", "Articles"}, "-CSVL=207"},
                                                                    {{"Base data", "Vendors"}, "-CSVL=204"},
                                                                    {{"Base data", "Vat"}, "-CSVL=218"},
                                                                    {{"Base data", "Tare"}, "-CSVL=215"},
                                                                    {{"Base data", "Barcode"}, "-CSVL=214"},
                                                                    {{"Turnover data", "Departments"}, "-CSVL=401"},
                                                                    {{"Turnover data", "Article Groups"}, "-CSVL=406"},
                                                                    {{"Turnover data", "Articles"}, "-CSVL=408"},
                                                                    {{"Turnover data", "Vendors"}, "-CSVL=404"},
                                                                    {{"Turnover data", "Day Time"}, "-CSVL=405"},
                                                                    {{"Taf data", "Tickets"}, "-CSVL=911"},
                                                                    {{"Taf data", "Taf"}, "-CSVL=914"}};
    auto w = window();
    for (const auto& [path, command] : items) {
        QAction* item = menuItem(*w, QStringList{"List Data"} + path);
        ASSERT_TRUE(item) << command;
        g.calls.clear();
        item->trigger();
        // Stops here if the command was not framed, as index 2 below would otherwise be out of
        // range.
        ASSERT_EQ(g.calls.size(), 4u) << command;
        EXPECT_EQ(g.calls[2], command);
        // substr(6) cuts off "-CSVL=", so "-CSVL=206" must leave "Rsp206Out.csv" in the work
        // folder.
        EXPECT_TRUE(platform::isRegularFile(m_dir.file("Rsp" + command.substr(6) + "Out.csv"))) << command;
    }
}

TEST_F(ManagerWindowTest, TypedCommandsGoToTheResponseMemo) {
    g.answers["-csvl=206"] = "a\nb\n";
    auto w = window();
    w->RunCommand(true, std::string("-CSVL=207"));  // the grid first, to see it hidden again
    w->LblEdtCmd->setText("-csvl=206");
    g.calls.clear();
    // The button takes its command from the edit; RunCommand with a text, as above, leaves the
    // edit alone.
    QTest::mouseClick(w->BitBtnSendCmd, Qt::LeftButton);
    // Lower case is no list: the response memo, after "-FNCMODE=0".
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-FNCMODE=0", "-OPENTCP=FDEFAULT", "-csvl=206", "-CLOSETCP"}));
    EXPECT_EQ(memoLines(w->MemRsp), (QStringList{"a", "b"}));
    EXPECT_TRUE(w->MemRsp->isVisible());
    EXPECT_TRUE(w->MemoBar->isVisible());
    EXPECT_FALSE(w->CsvGrid->isVisible());
    EXPECT_EQ(w->MemoBar->caption(), "Response: -csvl=206");
    EXPECT_FALSE(platform::pathExists(m_dir.file("Rspl=206Out.csv")));

    // Answers are appended; a local command is sent unframed.
    g.answers["-VERSION"] = "V\x81";  // OEM
    g.calls.clear();
    w->RunCommand(true, std::string("-VERSION"));
    // "-VERSION" still gets the mode command but no open and close around it.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-FNCMODE=0", "-VERSION"}));
    // The OEM byte 0x81 is converted as well, and the lines of the earlier answer stay above it.
    EXPECT_EQ(memoLines(w->MemRsp), (QStringList{"a", "b", QString::fromUtf8("V\xC3\xBC")}));
    // The caption names the edit's text even for a command given by the caller.
    EXPECT_EQ(w->MemoBar->caption(), "Response: -csvl=206");
}

TEST_F(ManagerWindowTest, RecordTemplatesGoToTheCommandMemo) {
    g.answers["-KIDL=207"] = "00020700000001\n00020700000002\n";
    auto w = window();
    // Old text to show that templates replace the memo, where answers in the response memo are
    // appended.
    w->MemCmd->setPlainText("old");
    w->RunCommand(true, std::string("-KIDL=207"));
    EXPECT_EQ(memoLines(w->MemCmd), (QStringList{"00020700000001", "00020700000002"}));
    EXPECT_TRUE(w->MemRsp->toPlainText().isEmpty());
}

TEST_F(ManagerWindowTest, AListWhoseIdLeadsOutOfTheWorkFolderWritesNoFile) {
    auto w = window();
    // Put into the file name, this id would give "Rsp/../xOut.csv", a path with folder steps in
    // it. The command is still sent and its answer shown; just the saving is left out.
    w->RunCommand(true, std::string("-CSVL=/../x"));
    EXPECT_EQ(g.calls[2], "-CSVL=/../x");
    EXPECT_TRUE(w->CsvGrid->isVisible());
    EXPECT_EQ(platform::listFolder(m_dir.path(), "Rsp*"), std::vector<std::string>{});
}

struct SplitCase {
    const char* name;
    std::string answer;
    std::vector<std::string> lines;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
class ManagerSplitAnswer : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ManagerSplitAnswer, Lines) {
    // Filled beforehand to show that SplitAnswer empties the vector and does not append.
    std::vector<std::string> lines{"left over"};
    TFrmZnMan::SplitAnswer(GetParam().answer, lines);
    EXPECT_EQ(lines, GetParam().lines);
}

// Each line feed ends a line, and what follows the last one counts if it has two characters or
// more: "a\nbc" gives "a" and "bc", "a\nb" and "a\n\r" give just "a". An answer without a line
// feed is one line whatever its length, so "" gives one empty line. A carriage return before a
// line feed stays in the line.
INSTANTIATE_TEST_SUITE_P(Answers, ManagerSplitAnswer,
                         ::testing::Values(SplitCase{"TwoLines", "a\nb\n", {"a", "b"}},
                                           SplitCase{"LoneCarriageReturnDropped", "a\n\r", {"a"}},
                                           SplitCase{"NoLineFeed", "-1", {"-1"}}, SplitCase{"Empty", "", {""}},
                                           SplitCase{"LastLineWithoutLineFeed", "a\nbc", {"a", "bc"}},
                                           SplitCase{"OneCharacterRestDropped", "a\nb", {"a"}},
                                           SplitCase{"EmptyLinesKept", "\n\nx\n", {"", "", "x"}},
                                           SplitCase{"CarriageReturnsStay", "a\r\nb\r\n", {"a\r", "b\r"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProgressCase {
    const char* name;
    const char* text;
    int steps;
    const char* label;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
class ManagerProgress : public ManagerWindowTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ManagerProgress, ReportLines) {
    auto w = window();
    // A known text, so that a line which must not touch the label can be told from one that clears
    // it.
    w->LblInfo->setText("before");
    w->ProgressEvent(GetParam().text);
    EXPECT_EQ(w->ProgBar->value(), GetParam().steps);
    EXPECT_EQ(w->LblInfo->text(), GetParam().label);
}

// A line holding "DATA" or "FLASH" in capitals steps the bar once and goes to the label; other
// lines change neither. The last two characters are cut off without a look at what they are:
// "FLASH 12%\r\n" becomes "FLASH 12%", but "DATA" becomes "DA".
INSTANTIATE_TEST_SUITE_P(Lines, ManagerProgress,
                         ::testing::Values(ProgressCase{"Data", "<DATA WRITE> Kennung: 207\r\n", 1,
                                                        "<DATA WRITE> Kennung: 207"},
                                           ProgressCase{"Flash", "FLASH 12%\r\n", 1, "FLASH 12%"},
                                           ProgressCase{"Other", "<OPEN> 127.0.0.1\r\n", 0, "before"},
                                           ProgressCase{"LowerCase", "<data write>\r\n", 0, "before"},
                                           ProgressCase{"ShortLine", "DATA", 1, "DA"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerWindowTest, TheProgressBarStartsAgainPastItsEnd) {
    auto w = window();
    // One step each, which brings the bar exactly to its maximum of 300.
    for (int i = 0; i < 300; ++i) w->ProgressEvent("DATA\r\n");
    EXPECT_EQ(w->ProgBar->value(), 300);
    w->ProgressEvent("DATA\r\n");
    // The step past the end sets the bar to 0, not to 1, so 301 lines leave it empty.
    EXPECT_EQ(w->ProgBar->value(), 0);
}

TEST_F(ManagerWindowTest, ReportsDuringACommandStepTheBarWhichEndsAtItsStart) {
    // The third line must not count: it is reported like the others but is no data line.
    g.reports = {"<DATA READS> Kennung: 206\r\n", "<DATA READS> Kennung: 206\r\n", "<OPEN>\r\n"};
    auto w = window();
    std::vector<int> seen;
    // Watched through the signal, because the bar is back at 0 by the time RunCommand returns.
    QObject::connect(w->ProgBar, &QProgressBar::valueChanged, [&](int v) { seen.push_back(v); });
    w->RunCommand(true, std::string("-CSVL=206"));
    // The steps add up over the whole frame, so the callback stays installed from the mode command
    // to the close.
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 2 * 4);  // four commands, two lines each
    EXPECT_EQ(w->ProgBar->value(), 0);
    // The label keeps the last data line; neither the "<OPEN>" report nor the end of the command
    // clears it.
    EXPECT_EQ(w->LblInfo->text(), "<DATA READS> Kennung: 206");
}

TEST_F(ManagerWindowTest, ASecondCommandWhileOneRunsIsRefusedNeverNested) {
    g.reports = {"<DATA READS> Kennung: 207\r\n"};
    auto w = window();
    int inside = 0;
    g.during = [&](const std::string& command) {
        // The hook runs for the framing commands too; without this test the clicks would be made
        // four times.
        if (command != "-CSVL=207") return;
        ++inside;
        EXPECT_TRUE(w->busy());
        // Clicks that arrive while the engine works: every one that would
        // send is refused with the message.
        w->ToolBtnNetmap->click();
        menuItem(*w, {"List Data", "Base data", "Vat"})->trigger();
        w->BitBtnSendCmd->click();
        // A file send with an empty memo is refused with another message. With text in it, being
        // busy is the one reason left.
        w->MemCmd->setPlainText("line");
        w->ToolBtnSendFile->click();
    };
    const std::size_t before = g.calls.size();
    w->RunCommand(true, std::string("-CSVL=207"));
    EXPECT_EQ(inside, 1);
    // The list must show exactly one frame. A nested command would stand between "-CSVL=207" and
    // "-CLOSETCP".
    EXPECT_EQ(std::vector<std::string>(g.calls.begin() + static_cast<std::ptrdiff_t>(before), g.calls.end()),
              (std::vector<std::string>{"-FNCMODE=4", "-OPENTCP=FDEFAULT", "-CSVL=207", "-CLOSETCP"}));
    // One message for each of the four clicks above.
    EXPECT_EQ(m_dialogs.messages, std::vector<QString>(4, manager::kBusyMessage));
    EXPECT_FALSE(w->busy());
    // Once it has ended, the next command runs.
    g.during = nullptr;
    w->ToolBtnNetmap->click();
    EXPECT_EQ(g.calls.back(), "-CLOSETCP");
    // The net map is sent between an open and a close, so it is the last call but one.
    EXPECT_EQ(g.calls[g.calls.size() - 2], "-NETMAP");
}

TEST_F(ManagerWindowTest, AfterAWindowMadeInsideACommandTheFirstTakesTheReportsAgain) {
    auto w = window();
    g.during = [&](const std::string& command) {
        if (command != "-CSVL=207") return;
        // As the engine's list view does: a second window, made and gone.
        { TFrmZnMan view(m_tools, m_dialogs.dialogs(), fixedAdapters); }
        // Called directly, as the engine would. The second window's making and closing must have
        // left a callback that reaches the first window's bar.
        g.event("<DATA READS> Kennung: 207\r\n");
    };
    std::vector<int> seen;
    QObject::connect(w->ProgBar, &QProgressBar::valueChanged, [&](int v) { seen.push_back(v); });
    w->RunCommand(true, std::string("-CSVL=207"));
    // One step from the report after the inner window had gone, then the return to the start.
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
}

TEST_F(ManagerWindowTest, NetmapsAreShownInTheGridWithoutConversion) {
    g.answers["-NETMAP"] = "State;Device\n2;K\x84se\n";
    g.answers["-EXTMAP"] = "State;Device;Ext\n2;1;x\n2;2;y\n";
    auto w = window();
    // Both memos get text so that it can be seen that the net map clears them.
    w->MemCmd->setPlainText("cmd");
    w->MemRsp->setPlainText("rsp");
    QTest::mouseClick(w->ToolBtnNetmap, Qt::LeftButton);
    // Three calls, not four: a net map is sent without "-FNCMODE".
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-OPENTCP=FDEFAULT", "-NETMAP", "-CLOSETCP"}));
    EXPECT_TRUE(w->MemCmd->toPlainText().isEmpty());
    EXPECT_TRUE(w->MemRsp->toPlainText().isEmpty());
    EXPECT_TRUE(w->CsvGrid->isVisible());
    // The byte as code page 1252 shows it, not the OEM letter.
    EXPECT_EQ(w->CsvGrid->Cells(1, 1), QString::fromUtf8("K\xE2\x80\x9Ese"));
    menuItem(*w, {"Netmap", "Extended Netmap"})->trigger();
    // With three calls for each net map, the first takes 0 to 2 and the extended one 3 to 5, its
    // command in the middle. The third is at 7 for the same reason.
    EXPECT_EQ(g.calls[4], "-EXTMAP");
    EXPECT_EQ(w->CsvGrid->RowCount(), 3);
    EXPECT_EQ(w->CsvGrid->ColCount(), 3);
    menuItem(*w, {"Netmap", "Standard Netmap"})->trigger();
    EXPECT_EQ(g.calls[7], "-NETMAP");
}

TEST_F(ManagerWindowTest, CommandFileIsSavedSentAndItsResponseShown) {
    g.reports = {"<DATA WRITE> Kennung: 207\r\n"};
    g.responseBytes = std::string("0002070000000100000000\r\n1002070002K\x84se\r\n");
    // A response file of an earlier send is removed first.
    ASSERT_TRUE(platform::writeFile(m_dir.file("VlsManVkQRsp.kqf"), "stale\r\n"));
    auto w = window();
    w->MemCmd->setPlainText(QString::fromUtf8("00020700000001 \xC3\xA4\n00020700000002"));
    std::vector<int> seen;
    QObject::connect(w->ProgBar, &QProgressBar::valueChanged, [&](int v) { seen.push_back(v); });
    menuItem(*w, {"Send Cmd File"})->trigger();
    // The file send stands alone, with no mode, open or close command around it.
    ASSERT_EQ(g.calls.size(), 1u);
    // The two closing bars mean that the work folder and the address are passed empty.
    EXPECT_EQ(g.calls[0], "SendFile|" + m_dir.file("VlsManVkQCmd.kqf") + "|" + m_dir.file("VlsManVkQRsp.kqf") + "||");
    // The memo is written in ANSI, the letter as 0xE4, and the last line gets a CR LF although the
    // memo has none there.
    EXPECT_EQ(g.commandFileBytes, "00020700000001 \xE4\r\n00020700000002\r\n");
    // The response is read as OEM text, 0x84 for the same letter, so the two files of one send use
    // different code pages.
    EXPECT_EQ(memoLines(w->MemRsp),
              (QStringList{"0002070000000100000000", QString::fromUtf8("1002070002K\xC3\xA4se")}));
    EXPECT_EQ(w->MemoBar->caption(), QString::fromStdString(m_dir.file("VlsManVkQRsp.kqf")));
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
    EXPECT_TRUE(w->MemRsp->isVisible());

    // No response file: its path and " not found"; the memo is appended to.
    g.responseBytes.reset();
    QTest::mouseClick(w->ToolBtnSendFile, Qt::LeftButton);
    EXPECT_EQ(memoLines(w->MemRsp).back(), QString::fromStdString(m_dir.file("VlsManVkQRsp.kqf") + " not found"));
    EXPECT_FALSE(platform::pathExists(m_dir.file("VlsManVkQRsp.kqf")));
}

TEST_F(ManagerWindowTest, AnEmptyCommandMemoSendsNothing) {
    auto w = window();
    w->RunCommandFile();
    EXPECT_TRUE(g.calls.empty());
    EXPECT_EQ(m_dialogs.messages, std::vector<QString>{"No command file exist"});
    // Creating a window sets no callback, so there is an entry to look at only because the refused
    // send touched it; the last one must be null.
    EXPECT_EQ(g.eventsSet.back(), nullptr);
}

TEST_F(ManagerWindowTest, CommandDataIsLoadedAndSavedWithItsBytes) {
    // Two bytes above 0x7F and a last line that ends in a bare line feed: the bytes must come back
    // unchanged, the line end as CR LF.
    const std::string bytes = "00020700000001 \xE4\xFF\r\n00020700000002\n";
    ASSERT_TRUE(platform::writeFile(m_dir.file("in.kqf"), bytes));
    auto w = window();
    m_dialogs.openName = m_dir.file("missing.kqf");
    w->MnFileLoadCmdData->trigger();
    EXPECT_EQ(m_dialogs.messages, std::vector<QString>{"No File selected"});
    // A cancelled open dialog gives the same message as a file that is missing.
    m_dialogs.openName.clear();
    w->MnFileLoadCmdData->trigger();
    EXPECT_EQ(m_dialogs.messages.size(), 2u);

    m_dialogs.openName = m_dir.file("in.kqf");
    w->MemCmd->setPlainText("replaced");
    w->MnFileLoadCmdData->trigger();
    EXPECT_EQ(memoLines(w->MemCmd).size(), 2);
    w->MnFileSaveCmdData->trigger();
    // Saving without a dialog goes to the command file that the file send uses.
    EXPECT_EQ(platform::readFile(m_dir.file("VlsManVkQCmd.kqf")), "00020700000001 \xE4\xFF\r\n00020700000002\r\n");

    // A cancelled save writes nothing and, as the count of three further down shows, gives no
    // message either.
    m_dialogs.saveName.clear();
    w->MnFileSaveCmdDataToFile->trigger();
    EXPECT_EQ(platform::listFolder(m_dir.path(), "out*"), std::vector<std::string>{});
    m_dialogs.saveName = m_dir.file("out.kqf");
    w->MnFileSaveCmdDataToFile->trigger();
    EXPECT_EQ(platform::readFile(m_dir.file("out.kqf")), "00020700000001 \xE4\xFF\r\n00020700000002\r\n");
    EXPECT_TRUE(g.calls.empty());

    // A file that cannot be written says so.
    m_dialogs.saveName = m_dir.file("no-folder/out.kqf");
    w->MnFileSaveCmdDataToFile->trigger();
    ASSERT_EQ(m_dialogs.messages.size(), 3u);
    EXPECT_TRUE(m_dialogs.messages.back().startsWith("Cannot write " + QString::fromStdString(m_dialogs.saveName)));
}

TEST_F(ManagerWindowTest, LogfileAndAdapterReport) {
    g.answers["-GETLOGFILE"] = "line 1\nline 2\n";
    auto w = window();
    w->MnFileViewVelakQLogfile->trigger();
    // The log file is asked for without opening a connection.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-FNCMODE=0", "-GETLOGFILE"}));
    EXPECT_EQ(memoLines(w->MemRsp), (QStringList{"line 1", "line 2"}));
    EXPECT_EQ(w->MemoBar->caption(), "VelakQ Logfile");

    // Puts the grid in front, so the checks below show that the report brings the memo back.
    w->RunCommand(true, std::string("-CSVL=207"));
    w->MnInfoAdapterInfo->trigger();
    std::vector<std::string> report;
    // Built from the same fixed adapters, so the memo must match it line for line.
    adapters::AdaptorReport(1, "", &report, fixedAdapters);
    ASSERT_FALSE(report.empty());
    QStringList expected;
    for (const std::string& line : report) expected << QString::fromStdString(line);
    EXPECT_EQ(memoLines(w->MemRsp), expected);  // replaced, not appended
    EXPECT_EQ(w->MemoBar->caption(), "Adapter(s) Info");
    EXPECT_TRUE(w->MemRsp->isVisible());
    EXPECT_FALSE(w->CsvGrid->isVisible());
}

TEST_F(ManagerWindowTest, DoubleClickClearsAMemo) {
    auto w = window();
    for (QPlainTextEdit* memo : {w->MemCmd, w->MemRsp}) {
        memo->setPlainText("text");
        // The viewport of a text edit is the widget that receives the mouse, so the click goes
        // there and not to the memo itself.
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton);
        EXPECT_TRUE(memo->toPlainText().isEmpty()) << memo->objectName().toStdString();
    }
}

TEST_F(ManagerWindowTest, ExitClosesTheWindow) {
    auto w = window();
    QTest::mouseClick(w->ToolBtnExit, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    // Closing does not destroy the window. It is shown again so that the menu item, too, starts
    // from a visible one.
    w->show();
    w->MnFileExit->trigger();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ManagerWindowTest, ViewModeLeavesOnlyTheResult) {
    ASSERT_TRUE(platform::writeFile(m_dir.file("Rsp207out.kqf"), "000207 K\x84se\r\n000207 2\r\n"));
    ASSERT_TRUE(platform::writeFile(m_dir.file("Rsp207out.csv"), "Ken;Name\r\n207;K\x84se\r\n"));
    auto w = window();
    // Mode 1 leaves the command memo in place; it is mode 2 that strips the window.
    w->SetViewMode(1);
    EXPECT_TRUE(w->MemCmd->isVisible());
    w->SetViewMode(2);
    QApplication::processEvents();  // the tool bar lays its buttons out again
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{w->MemCmd, w->ToolBtnSendFile, w->BitBtnSendCmd, w->LblEdtCmd,
                                         w->ToolBtnNetmap, w->LblInfo, w->LblVelaVersion, w->Splitter1->handle(1)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    // The memo is disabled as well as hidden.
    EXPECT_FALSE(w->MemCmd->isEnabled());
    EXPECT_FALSE(w->ToolButton1->isVisible());
    for (QAction* top : w->MainMenu->actions()) EXPECT_FALSE(top->isVisible()) << top->text().toStdString();
    EXPECT_TRUE(w->ToolBtnExit->isVisible());
    EXPECT_TRUE(w->LblIPOffset->isVisible());

    // Mode 0 puts a file into the response memo, mode 1 into the grid. Both convert from OEM text.
    w->ShowFile(0, m_dir.file("Rsp207out.kqf"));
    EXPECT_EQ(memoLines(w->MemRsp), (QStringList{QString::fromUtf8("000207 K\xC3\xA4se"), "000207 2"}));
    EXPECT_TRUE(w->MemRsp->isVisible());
    EXPECT_TRUE(w->MemoBar->isVisible());
    w->ShowFile(1, m_dir.file("Rsp207out.csv"));
    EXPECT_TRUE(w->CsvGrid->isVisible());
    EXPECT_FALSE(w->MemRsp->isVisible());
    EXPECT_EQ(w->CsvGrid->Cells(1, 1), QString::fromUtf8("K\xC3\xA4se"));
    // Another mode or a missing file: the memo shown again, nothing added.
    for (const auto& [mode, file] : {std::pair{2, m_dir.file("Rsp207out.kqf")}, std::pair{0, m_dir.file("none")}}) {
        // The memo still holds the two lines of the first file; the count of 2 below shows that
        // they are neither added to nor cleared.
        w->ShowFile(mode, file);
        EXPECT_TRUE(w->MemRsp->isVisible());
        EXPECT_FALSE(w->CsvGrid->isVisible());
        EXPECT_EQ(memoLines(w->MemRsp).size(), 2);
    }
    EXPECT_TRUE(g.calls.empty());
}

TEST_F(ManagerWindowTest, WithoutTheWrapperEveryAnswerIsMinusOne) {
    // The fixture's own tools have the fake wrapper, so this test needs a second set.
    binding::ZnManTools tools(kNoWrapper);
    tools.ZnManToolsInit();
    TFrmZnMan w(tools, m_dialogs.dialogs(), fixedAdapters);
    w.show();
    EXPECT_EQ(w.LblVelaVersion->text(), "kQVela Lib : -1");
    EXPECT_EQ(w.FsWrkPath(), "");
    w.RunCommand(true, std::string("-NETMAP"));
    // "-1" has no line feed and still makes a line of its own, which is how a failed answer stays
    // visible to the user.
    EXPECT_EQ(memoLines(w.MemRsp), QStringList{"-1"});
    w.RunCommand(true, std::string("-CSVL=207"));
    // In the grid the same answer is a single row with one cell of text, with no caption row above
    // it.
    EXPECT_EQ(w.CsvGrid->RowCount(), 1);
    EXPECT_EQ(w.CsvGrid->Cells(0, 0), "-1");
    // No work folder: no list file in the current folder.
    EXPECT_FALSE(platform::pathExists(platform::joinPath(platform::currentFolder(), "Rsp207Out.csv")));
}

// ZnManCmd's and VlsRunView's work, on the binding handed in.
TEST_F(ManagerWindowTest, ManagerCommandTexts) {
    EXPECT_EQ(manager::ZnManCmdText(m_tools, "-VERSION"), "V112R000 2015.11.03 Win32 Bit");
    // Case does not matter and further characters are ignored, but the command must be there in
    // full: "-VERS" gets an empty answer.
    EXPECT_EQ(manager::ZnManCmdText(m_tools, "-versionX"), "V112R000 2015.11.03 Win32 Bit");
    EXPECT_EQ(manager::ZnManCmdText(m_tools, "-VERS"), "");
    EXPECT_EQ(manager::ZnManCmdText(m_tools, "-RUNM"), "");
    EXPECT_EQ(manager::ZnManCmdText(m_tools, ""), "");
    EXPECT_TRUE(g.calls.empty());  // no window was made
    QString title;
    EXPECT_TRUE(whileModal([&] { EXPECT_EQ(manager::ZnManCmdText(m_tools, "-runmanager"), ""); },
                           [&](QWidget& w) {
                               title = w.windowTitle();
                               EXPECT_TRUE(w.findChild<QPlainTextEdit*>("MemCmd")->isVisible());
                           }));
    EXPECT_EQ(title, "VelaX Universal Base Manager V112R000 2015.11.03 Win32 Bit");
    // Just the start commands of a window: opening the manager sends nothing else to the engine.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-DATADIR=STORECFG", "-ZNVERSION", "-GETCONFIG"}));
}

TEST_F(ManagerWindowTest, RunViewShowsTheFileInViewMode) {
    ASSERT_TRUE(platform::writeFile(m_dir.file("Rsp207out.csv"), "Ken;Name\r\n207;K\x84se\r\n"));
    QString cell;
    bool menuShown = true;
    EXPECT_TRUE(whileModal([&] { manager::RunView(m_tools, 1, m_dir.file("Rsp207out.csv")); },
                           [&](QWidget& w) {
                               // The cast to a reference throws if the modal window is of another
                               // class, so a wrong window fails the test here.
                               auto& window = dynamic_cast<TFrmZnMan&>(w);
                               cell = window.CsvGrid->Cells(1, 1);
                               menuShown = window.MainMenu->actions().front()->isVisible();
                           }));
    EXPECT_EQ(cell, QString::fromUtf8("K\xC3\xA4se"));
    EXPECT_FALSE(menuShown);

    // In the sister brand's console the window is made and shows nothing.
    g.programPath = "/opt/vela/velatz";
    g.calls.clear();
    EXPECT_FALSE(whileModal([&] { manager::RunView(m_tools, 1, m_dir.file("Rsp207out.csv")); }, [](QWidget&) {}));
    // The start commands prove that the window was made, even though no modal window came up.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-DATADIR=STORECFG", "-ZNVERSION", "-GETCONFIG"}));
}

// The real kQVela and engine from the output folder and a loopback network
// of two scales.
class ManagerWithTheEngine : public ::testing::Test {
protected:
    // Goes from the ground up: application, data folder, scales on loopback, then the tools that
    // talk to them. A step that fails ends the set-up, as the ones after it depend on it.
    void SetUp() override {
        gui_testing::app();
        ASSERT_TRUE(gui_testing::prepareEngineDataFolder());
        m_options.scales = 2;
        m_net = gui_testing::startLoopbackScales(m_options, "21013");
        ASSERT_TRUE(m_net);
        kqsim::putArticles(*m_net, 1, 1, 3);
        binding::LibraryCalls calls = binding::systemLibraries();
        // Just the program path is replaced, so that the test counts as the program in the output
        // folder; the other calls stay those of the system.
        calls.programPath = [] { return std::string(VELA_BIN_DIR) + "/VelakQ"; };
        m_calls = calls;
        // Made here and not as a plain member, because the program path has to be set in the calls
        // first.
        m_tools = std::make_unique<binding::ZnManTools>(m_calls);
        m_tools->ZnManToolsInit();
        // Without the wrapper each answer would be "-1", and the tests would fail far from the
        // cause.
        ASSERT_TRUE(m_tools->wrapperLoaded());
        // Loopback before the window can open anything.
        m_tools->SendCommand(false, "-SETCONFIG=I" + m_options.baseAddress);
    }
    // GoogleTest calls this even after SetUp has failed, when the tools may not have been made
    // yet.
    void TearDown() override {
        if (m_tools) m_tools->ZnManToolsDone();
    }

    kqsim::Options m_options;
    // Declared before m_tools, so the simulated network is destroyed after them.
    std::unique_ptr<kqsim::Network> m_net;
    binding::LibraryCalls m_calls{};
    std::unique_ptr<binding::ZnManTools> m_tools;
    FakeDialogs m_dialogs;
};

TEST_F(ManagerWithTheEngine, ArticlesAreListedInTheGrid) {
    TFrmZnMan w(*m_tools, m_dialogs.dialogs(), fixedAdapters);
    w.show();
    // The address written with "-SETCONFIG" in SetUp comes back through the engine's
    // configuration, which shows that the window works on loopback.
    EXPECT_EQ(w.LblIPOffset->text(), "IpOffset : " + QString::fromStdString(m_options.baseAddress));
    EXPECT_EQ(w.FsWrkPath(), m_tools->InfoText(5));
    QAction* articles = nullptr;
    for (const auto& item : w.ListItems)
        if (item.command == "-CSVL=207") articles = item.action;
    ASSERT_TRUE(articles);
    articles->trigger();
    ASSERT_TRUE(w.CsvGrid->isVisible());
    // The caption row and the three articles put in by SetUp. On failure the first cell is
    // printed, where an error answer would stand.
    ASSERT_EQ(w.CsvGrid->RowCount(), 1 + 3) << w.CsvGrid->Cells(0, 0).toStdString();
    EXPECT_EQ(w.CsvGrid->Cells(0, 0), "Ken");
    EXPECT_EQ(w.CsvGrid->Cells(1, 0), "Abt");
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(w.CsvGrid->Cells(0, row), "207");
        // Articles are numbered from 1 and row 0 holds the captions, so the number in column 3
        // equals the row.
        EXPECT_EQ(w.CsvGrid->Cells(3, row), QString::number(row));
    }
    const auto file = platform::readFile(w.FsWrkPath() + "Rsp207Out.csv");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->substr(0, 8), "Ken;Abt;");
    EXPECT_GT(m_net->counters(1).requests, 0);
    // As many disconnects as connections: the close command that ends the frame has reached the
    // scale.
    EXPECT_EQ(m_net->counters(1).connections, m_net->counters(1).disconnects);
}

TEST_F(ManagerWithTheEngine, ACommandFileRunsWithTheProgressBar) {
    TFrmZnMan w(*m_tools, m_dialogs.dialogs(), fixedAdapters);
    w.show();
    // An article written to department 1, then read back by its key.
    const std::string commandFile =
        platform::readFile(std::string(VELA_SOURCE_DIR) + "/engine/core/tests/data/file_send/write_read.kqf")
            .value_or("");
    ASSERT_FALSE(commandFile.empty());
    // The assignment inside the call sets the name the open dialog will return and the path
    // written here, so both are the same file.
    ASSERT_TRUE(platform::writeFile(m_dialogs.openName = w.FsWrkPath() + "in.kqf", commandFile));
    w.MnFileLoadCmdData->trigger();
    const int lines = static_cast<int>(memoLines(w.MemCmd).size());
    ASSERT_EQ(lines, 2);
    std::vector<int> seen;
    QObject::connect(w.ProgBar, &QProgressBar::valueChanged, [&](int v) { seen.push_back(v); });
    QTest::mouseClick(w.ToolBtnSendFile, Qt::LeftButton);
    // Each line stepped the bar (once per scale it reached); at the end it
    // is back at its start.
    ASSERT_FALSE(seen.empty());
    // A lower bound, since one line can step the bar once for each scale. With two lines the peak
    // must be at least 2.
    EXPECT_GE(*std::max_element(seen.begin(), seen.end()), lines);
    EXPECT_EQ(w.ProgBar->value(), 0);
    EXPECT_TRUE(w.LblInfo->text().startsWith("<DATA")) << w.LblInfo->text().toStdString();
    const QStringList response = memoLines(w.MemRsp);
    ASSERT_EQ(response.size(), 2) << w.MemRsp->toPlainText().toStdString();
    // The second line is the answer to the read, so the name in it shows that the article written
    // by the first line was stored.
    EXPECT_TRUE(response[1].contains("Apfel Elstar")) << response[1].toStdString();
    EXPECT_TRUE(platform::isRegularFile(w.FsRspVkQFName()));
}

// A list view of the engine opens the window of the library beside it:
// the engine loads libZnBase.so and calls VlsRunView with its list file.
TEST_F(ManagerWithTheEngine, TheEnginesListViewShowsTheFileInTheLibrarysWindow) {
    QString text;
    bool commandMemo = true;
    // A value the engine does not send, so that the empty answer checked below is known to have
    // been set.
    std::string answer = "<none>";
    // The command returns after the window has closed, so the texts have to be read in the
    // callback while it is still open.
    EXPECT_TRUE(whileModal([&] { answer = m_tools->SendCommand(true, "-VKQV=207"); },
                           [&](QWidget& w) {
                               text = w.findChild<QPlainTextEdit*>("MemRsp")->toPlainText();
                               commandMemo = w.findChild<QPlainTextEdit*>("MemCmd")->isVisible();
                           }));
    EXPECT_EQ(answer, "");
    EXPECT_FALSE(commandMemo);
    const QStringList lines = text.split('\n');
    // One line for each of the three articles; the end of the last line adds none.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    // mid(1, 6) skips the first character: a line that starts "0002070" gives "002070". The first
    // character itself is not checked.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[i].mid(1, 6) == "002070" && lines[i].contains("Artikel " + QString::number(i + 1)))
            << lines[i].toStdString();
}

}  // namespace
