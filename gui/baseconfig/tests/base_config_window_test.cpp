// The base configuration window offscreen: on a fake kQVela handed in
// through the binding's library calls, and on the real engine against
// kqsim on loopback; the scan pings through a fake pinger.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <map>
#include <set>

#include "baseconfig/base_config_window.h"
#include "gui_testing/engine_rig.h"
#include "gui_testing/test_app.h"
#include "gui_testing/text_room.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {

using baseconfig::TFrmZnCfg;

// The fake wrapper: answers from a table, records every command.
struct FakeWrapper {
    std::string programPath = "/opt/vela/VelakQConfig";
    // Looked up by the whole command text, so a command with parameters needs an entry of its own.
    std::map<std::string, std::string> answers;
    std::vector<std::string> calls;
    // Keeps the text alive behind the pointer that fakeCmd returns; the next command overwrites
    // it.
    std::string answer;
    bool loads = true;
};
// Global because fakeCmd is handed out as a bare function pointer and can carry no state of its
// own. SetUp replaces it for each test of the fixture.
FakeWrapper g;
// Its address serves as the library handle; the value is not used.
int g_wrapperTag;

// A command without an entry is answered with "A:" and its own text, so a test can recognise in
// the window's log which command an answer belongs to.
const char* fakeCmd(const char* command) {
    g.calls.push_back(command);
    auto it = g.answers.find(command);
    g.answer = it != g.answers.end() ? it->second : "A:" + std::string(command);
    return g.answer.c_str();
}
// Loads nothing but the wrapper library; a null handle stands for a library that is not there.
void* fakeLoad(const std::string& path) {
    return g.loads && path.find("libkQVela.so") != std::string::npos ? &g_wrapperTag : nullptr;
}
void fakeFree(void*) {}
void* fakeSymbol(void* handle, const char* name) {
    return handle == &g_wrapperTag && std::string(name) == "kQVelaCmd" ? reinterpret_cast<void*>(fakeCmd) : nullptr;
}
bool fakeExists(const std::string&) { return false; }
std::string fakeProgramPath() { return g.programPath; }
const binding::LibraryCalls kFakes{fakeLoad, fakeFree, fakeSymbol, fakeExists, fakeProgramPath};

// One item for each letter the window reads, and also O, L, A and C, which it passes over. The
// line feed at the end matters: the reader cuts the last character of the D item, which would
// otherwise be the final 1 of the address.
const char* const kConfig = "I192.168.0.100;R63;K1;M0;B100;T10;S20;X1;V0;O0;L0;A;C;D127.0.0.1\n";

// Pings that reply for the addresses of a set; every address asked is kept.
struct FakePinger {
    std::set<std::string> answering;
    bool everyAddress = false;  // every four-part address whose numbers fit a byte
    std::vector<std::string> asked;
    std::function<void()> onPing;
    int operator()(const std::string& address) {
        asked.push_back(address);
        // Runs after the address is recorded, so asked.size() already counts the current ping.
        if (onPing) onPing();
        // Numbers above 255 get no reply, which lets a scan end even when every real address
        // answers. stoll is needed because one test goes past the range of int.
        if (everyAddress) return std::stoll(address.substr(address.rfind('.') + 1)) <= 255 ? 3 : -1;
        return answering.count(address) ? 7 : -1;
    }
};

class BaseConfigWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops the answers, calls and program path that an earlier test left in the global.
        g = FakeWrapper{};
        g.answers["-DATADIR=COMMON"] = "/var/lib";
        g.answers["-DATADIR=STORECFG"] = "/var/lib/Garrow/VelakQ_Win32/kQVela.ini";
        g.answers["-GETCONFIG"] = kConfig;
        g.answers["-OPENTCP=FDEFAULT"] = "0";
        g.answers["-SCALENET"] = "1;2;K\x84se";  // OEM text
        m_tools.ZnManToolsInit();
        // Drops the calls made during the start of the tools, so that g.calls begins with the
        // window's own commands.
        g.calls.clear();
    }
    // Returns a window that is already filled, because show() reads the configuration at once.
    // Answers must be set before this call and rows edited after it. The lambda refers to
    // m_pinger, as std::function would otherwise hold a copy and the test would not see the
    // addresses asked.
    std::unique_ptr<TFrmZnCfg> window(std::string text = {}, std::int32_t kelso = 0) {
        auto w = std::make_unique<TFrmZnCfg>(
            m_tools, [this](const std::string& a) { return m_pinger(a); }, std::move(text), kelso);
        w->show();
        return w;
    }
    std::vector<QString> values(const TFrmZnCfg& w) const {
        std::vector<QString> v;
        for (int row = 1; row <= w.rowCount(); ++row) v.push_back(w.rowValue(row));
        return v;
    }
    // Takes the number of calls counted before an action and gives those made after it, in order.
    std::vector<std::string> sentSince(std::size_t from) const {
        return {g.calls.begin() + static_cast<std::ptrdiff_t>(from), g.calls.end()};
    }

    // Declared first and so constructed first: Qt needs its application object before any widget
    // is made.
    gui_testing::AppFirst m_app;
    binding::ZnManTools m_tools{kFakes};
    FakePinger m_pinger;
};

TEST_F(BaseConfigWindowTest, ShowingReadsTheEngineConfiguration) {
    auto w = window();
    EXPECT_EQ(w->windowTitle(), "VelakQ SpckQ Configuration Manager V112R000 2015.11.03 Win32 Bit");
    // The exact list also proves what is not sent: no "-KELSOMODE=1" for the default brand, and no
    // command from the constructor.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"-DATADIR=STORECFG", "-GETCONFIG"}));
    // Rows 7 to 9 are send, receive and report timeout, so S20, T10 and B100 appear in another
    // order than in the answer.
    EXPECT_EQ(values(*w), (std::vector<QString>{"192.168.0.100", "63", "1", "No", "Hex", "Log Mode Standard", "20",
                                                "10", "100", "127.0.0.1"}));
    EXPECT_EQ(w->rowKey(10), "Debug Viewer IP Address)");
    EXPECT_EQ(w->rowPickList(4), (QStringList{"No", "Yes"}));
    EXPECT_EQ(w->rowPickList(6).size(), 6);
    EXPECT_TRUE(w->rowPickList(1).isEmpty());
    // The file name is cut from the "-DATADIR=STORECFG" answer and joined to the folder of
    // InfoText(5).
    EXPECT_EQ(w->ALStatusBar->panelText(0), "/var/lib/Garrow/VelakQ_Win32/kQVela.ini");
    EXPECT_EQ(w->PanelVls->text(), "VelakQ Options");
    EXPECT_FALSE(w->stopShown());
    EXPECT_TRUE(w->MemCfg->toPlainText().isEmpty());
    // Shown again, the rows are filled anew, not appended.
    w->hide();
    // A show by the program is not spontaneous, so the whole reading runs a second time.
    w->show();
    EXPECT_EQ(w->rowCount(), 10);
}

struct ReadCase {
    const char* name;
    const char* config;
    std::vector<QString> rows;
};
// GoogleTest finds this by its name and prints the case's name instead of the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class BaseConfigRead : public BaseConfigWindowTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(BaseConfigRead, ItemsFillTheRows) {
    // Has to come before window(), which reads the answer while showing.
    g.answers["-GETCONFIG"] = GetParam().config;
    auto w = window();
    EXPECT_EQ(values(*w), GetParam().rows);
}

// In WrapperMissing the one item starts with '-', which matches no letter. In NotNumbers each item
// is present but unreadable, so the fallbacks appear: 63, 1, 20, 10 and 100 for the numbers, mode
// 1 for the log, and 0 for M and V, shown as "No" and "Hex". The D item loses only its line feed
// and stays "x".
INSTANTIATE_TEST_SUITE_P(Answers, BaseConfigRead,
                         ::testing::Values(
                             // Without kQVela every answer is "-1": the fields keep their first values.
                             ReadCase{"WrapperMissing", "-1", {"", "0", "0", "", "", "", "0", "0", "0", ""}},
                             ReadCase{"NotNumbers",
                                      "Iscales;Rx;Kx;Mx;Bx;Tx;Sx;Xx;Vx;Dx\n",
                                      {"scales", "63", "1", "No", "Hex", "Log Mode Standard", "20", "10", "100", "x"}},
                             ReadCase{"OtherNumbers",
                                      "I127.0.0.0;R12;K5;M2;B250;T30;S40;X5;V1;D10.1.1.1\n",
                                      {"127.0.0.0", "12", "5", "Yes", "Num", "Log Mode TraceDebug full", "40", "30",
                                       "250", "10.1.1.1"}},
                             // An unknown log mode number leaves the text as it was (empty here).
                             ReadCase{"LogModeOutOfRange", "X9;D\n", {"", "0", "0", "", "", "", "0", "0", "0", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseConfigWindowTest, SaveSendsTheRowsAsOneCommand) {
    auto w = window();
    w->WriteBaseConfig();
    // The command has its own order of items, and the letters the window does not read are not
    // sent back.
    const char* unchanged = "-SETCONFIG=I192.168.0.100;R63;K1;M0;V0;X1;S20;T10;B100;D127.0.0.1";
    EXPECT_EQ(g.calls.back(), unchanged);
    EXPECT_EQ(w->MemCfg->toPlainText(), unchanged);

    struct Edit {
        int row;
        const char* value;
    };
    // "Log Mode Debug full" is at index 4 of the mode table and so becomes X4; "Yes" and "Num"
    // become M1 and V1.
    for (const Edit& e : {Edit{2, "12"}, Edit{3, "4"}, Edit{4, "Yes"}, Edit{5, "Num"}, Edit{6, "Log Mode Debug full"},
                          Edit{10, "127.0.0.9"}})
        w->setRowValue(e.row, e.value);
    w->WriteBaseConfig();
    // The device range is always 63, whatever row 2 shows.
    EXPECT_EQ(g.calls.back(), "-SETCONFIG=I192.168.0.100;R63;K4;M1;V1;X4;S20;T10;B100;D127.0.0.9");
    // Texts outside the pick lists: an unknown mode falls back to X1, and "yes" in small letters
    // is not "Yes", so it gives M0. The other rows keep the edits from above.
    w->setRowValue(6, "something else");
    w->setRowValue(4, "yes");
    w->WriteBaseConfig();
    EXPECT_EQ(g.calls.back(), "-SETCONFIG=I192.168.0.100;R63;K4;M0;V1;X1;S20;T10;B100;D127.0.0.9");
}

struct ScanCase {
    const char* name;
    const char* firstDevice;
    const char* firstAddress;
    std::size_t tries;
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class BaseConfigScanStart : public BaseConfigWindowTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(BaseConfigScanStart, NoReplyTriesUpTo64Addresses) {
    const ScanCase& c = GetParam();
    auto w = window();
    // Edited after the window is shown, because showing fills the rows from the engine.
    w->setRowValue(3, c.firstDevice);
    QTest::mouseClick(w->ToolBtnVlsTest, Qt::LeftButton);
    ASSERT_FALSE(m_pinger.asked.empty());
    EXPECT_EQ(m_pinger.asked.front(), c.firstAddress);
    EXPECT_EQ(m_pinger.asked.size(), c.tries);
    const QStringList lines = w->MemCfg->toPlainText().split('\n');
    EXPECT_EQ(lines.at(1), QString("sending 32 bytes to ") + c.firstAddress + " ...");
    EXPECT_EQ(lines.at(2), QString("reply Error ") + c.firstAddress);
    EXPECT_EQ(lines.back(), "No Scale[1..63] found");
    EXPECT_FALSE(w->stopShown());
    EXPECT_TRUE(w->Scalenet().empty());
}

// The counter starts at the first device less one, and the tries are 64 less that: 64, 63 and 62
// for devices 1, 2 and 3. It is added to the last number only from 2 on, so device 3 begins at 100
// + 2 + 1 = 103, while 1 and 2 both begin at 101. A text that is no number counts as 1.
INSTANTIATE_TEST_SUITE_P(FirstDevice, BaseConfigScanStart,
                         ::testing::Values(ScanCase{"One", "1", "192.168.0.101", 64},
                                           ScanCase{"Two", "2", "192.168.0.101", 63},
                                           ScanCase{"Three", "3", "192.168.0.103", 62},
                                           ScanCase{"NotANumber", "x", "192.168.0.101", 64}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseConfigWindowTest, TheFirstAnsweringScaleEndsTheScan) {
    m_pinger.answering = {"192.168.0.103"};
    auto w = window();
    const std::size_t before = g.calls.size();
    w->ToolBtnVlsTestClick();
    EXPECT_EQ(m_pinger.asked, (std::vector<std::string>{"192.168.0.101", "192.168.0.102", "192.168.0.103"}));
    // The order matters: the save, then the range and the open once an address replied, the
    // queries while the connection is open, and the close last.
    EXPECT_EQ(sentSince(before),
              (std::vector<std::string>{"-SETCONFIG=I192.168.0.100;R63;K1;M0;V0;X1;S20;T10;B100;D127.0.0.1",
                                        "-SETCONFIG=R63;", "-OPENTCP=FDEFAULT", "-VKQC=0000050000000000", "-SCALENET",
                                        "-CLOSETCP"}));
    // The OEM byte 0x84 and the ANSI byte 0xE4 are the same letter, a with two dots.
    EXPECT_EQ(w->Scalenet(), "1;2;K\xE4se");  // in the ANSI code page
    const QStringList lines = w->MemCfg->toPlainText().split('\n');
    // The save takes one line and each of the two silent addresses two more, so the answering
    // address starts at index 5. The last line is the fake's echo of the command.
    EXPECT_EQ(lines.mid(5), (QStringList{"sending 32 bytes to 192.168.0.103 ...", "reply from 192.168.0.103 in 7s",
                                         "A:-VKQC=0000050000000000"}));
    EXPECT_FALSE(w->stopShown());
}

TEST_F(BaseConfigWindowTest, RepliesWhoseOpenFailsAreNotCounted) {
    // Anything but "0" makes the window treat the open as failed and go on to the next address.
    g.answers["-OPENTCP=FDEFAULT"] = "-1";
    m_pinger.everyAddress = true;
    auto w = window();
    w->setRowValue(1, "192.168.0.250");
    w->ToolBtnVlsTestClick();
    // .251 to .255 reply without a scale and are not counted; .256 and on
    // are no addresses and count, 64 of them.
    EXPECT_EQ(m_pinger.asked.size(), 5u + 64u);
    EXPECT_EQ(m_pinger.asked.front(), "192.168.0.251");
    // The 64 counted tries run from .256 to .319.
    EXPECT_EQ(m_pinger.asked.back(), "192.168.0.319");
    EXPECT_TRUE(w->MemCfg->toPlainText().endsWith("No Scale[1..63] found"));
}

TEST_F(BaseConfigWindowTest, StopPingEndsTheScanAfterTheCurrentAddress) {
    auto w = window();
    m_pinger.onPing = [&] {
        // The click falls inside the third ping, so the flag is already up when the loop tests its
        // condition again and no fourth address is asked.
        if (m_pinger.asked.size() == 3) {
            EXPECT_TRUE(w->stopShown());
            QTest::mouseClick(w->ToolBtnStop, Qt::LeftButton);
        }
    };
    w->ToolBtnVlsTestClick();
    EXPECT_EQ(m_pinger.asked.size(), 3u);
    EXPECT_TRUE(w->MemCfg->toPlainText().endsWith("No Scale[1..63] found\nUser stoped Address Search"));
    EXPECT_FALSE(w->stopShown());
    // The next save scans again from the start.
    m_pinger.onPing = nullptr;
    // The address and the counter are read from the rows on each save, so the scan starts at .101
    // again and not where it was stopped.
    m_pinger.answering = {"192.168.0.101"};
    w->ToolBtnVlsTestClick();
    EXPECT_EQ(w->Scalenet(), "1;2;K\xE4se");
}

TEST_F(BaseConfigWindowTest, LastNumbersBeyondAByteAreTriedAndFail) {
    m_pinger.everyAddress = true;
    auto w = window();
    // The largest 32-bit number is still read as a valid start. The next one, 2147483648, only
    // fits because the scan counts in 64 bits; no number from there on gets a reply, so all 64
    // tries are used.
    w->setRowValue(1, "127.0.0.2147483647");
    w->ToolBtnVlsTestClick();
    ASSERT_EQ(m_pinger.asked.size(), 64u);
    EXPECT_EQ(m_pinger.asked.front(), "127.0.0.2147483648");
    EXPECT_TRUE(w->MemCfg->toPlainText().endsWith("No Scale[1..63] found"));
}

TEST_F(BaseConfigWindowTest, AnAddressWithoutALastNumberIsNotScanned) {
    auto w = window();
    // Without dots there is no fourth part, so the quotes in the message are empty. The save
    // itself goes out first, which is why only the end of the log is compared.
    w->setRowValue(1, "scales");
    w->ToolBtnVlsTestClick();
    EXPECT_TRUE(m_pinger.asked.empty());
    EXPECT_TRUE(w->MemCfg->toPlainText().endsWith("'' is not a valid integer value"));
    EXPECT_FALSE(w->stopShown());
}

TEST_F(BaseConfigWindowTest, SisterBrandByKindOrProgramName) {
    {
        // The kind given by the caller decides here, although the fake program's name belongs to
        // the default brand.
        auto w = window({}, 1);
        EXPECT_EQ(w->windowTitle(), "VelaTz Da_Vade Configuration Manager V112R000 2015.11.03 Win32 Bit");
        EXPECT_EQ(w->PanelVls->text(), "VelaTz Options");
        EXPECT_NE(w->ToolBar1->styleSheet().indexOf("#ff0000"), -1);
        EXPECT_EQ(g.calls.front(), "-KELSOMODE=1");
    }
    // One name in small letters and one in mixed case, as the comparison ignores case. The path is
    // asked for at each show, so changing it needs no new start of the tools.
    for (const char* program : {"/opt/vela/velatzconfig", "/opt/vela/Da_Vade_Win32"}) {
        g.programPath = program;
        g.calls.clear();
        auto w = window();
        EXPECT_EQ(w->Kelso(), 1) << program;
        EXPECT_EQ(w->PanelVls->text(), "VelaTz Options");
        EXPECT_EQ(g.calls.front(), "-KELSOMODE=1");
        // The scan repeats the brand for the scale it found.
        m_pinger.answering = {"192.168.0.101"};
        // Counted after the window is shown, because showing has already sent the brand once.
        const std::size_t before = g.calls.size();
        w->ToolBtnVlsTestClick();
        const auto sent = sentSince(before);
        EXPECT_NE(std::find(sent.begin(), sent.end(), "-KELSOMODE=1"), sent.end());
    }
    g.programPath = "/opt/velatzconfig/VelakQConfig";  // the folder takes no part
    g.calls.clear();
    auto w = window();
    EXPECT_EQ(w->Kelso(), 0);
    EXPECT_EQ(w->PanelVls->text(), "VelakQ Options");
}

TEST_F(BaseConfigWindowTest, ATextLeadsTheCaption) {
    auto w = window("Shop 12");
    // With a text the caption is put together by the window itself and InfoText(4) is not used.
    EXPECT_EQ(w->windowTitle(), "Shop 12: VelaX Universal Base Manager V112R000 2015.11.03");
    EXPECT_EQ(w->Text(), "Shop 12");
}

// Every key text and every value the rows can take shows whole in the
// window's font, and so does the configuration file's path.
TEST_F(BaseConfigWindowTest, KeysValuesAndPathShowWhole) {
    auto w = window();
    ASSERT_EQ(w->rowCount(), 10);
    const QTableWidget& grid = *w->VLEVls;
    EXPECT_EQ(gui_testing::cutRowTexts(grid), QStringList());
    for (int section : {0, 1})
        EXPECT_GE(gui_testing::captionRoom(*grid.horizontalHeader(), section),
                  gui_testing::textWidth(*grid.horizontalHeader(), grid.horizontalHeaderItem(section)->text()));
    const QLabel& path = *w->ALStatusBar->panel(0);
    EXPECT_GE(gui_testing::labelTextRoom(path), gui_testing::textWidth(path, path.text()));
}

TEST_F(BaseConfigWindowTest, ExitClosesTheWindow) {
    auto w = window();
    QTest::mouseClick(w->ToolBtnExit, Qt::LeftButton);
    // Closing only hides the dialog; the unique_ptr still owns it, so it can be asked afterwards.
    EXPECT_FALSE(w->isVisible());
}

// The real kQVela and engine from the output folder, a loopback network of
// two scales; only the pinger is a fake.
TEST(BaseConfigWithTheEngine, SaveWritesTheIniFileAndTheScanFindsTheScale) {
    // This test has no fixture, so it asks for the application object itself before making the
    // window.
    gui_testing::app();
    ASSERT_TRUE(gui_testing::prepareEngineDataFolder());
    const std::string iniFile = platform::joinPath(platform::commonAppDataFolder(), "Garrow/VelakQ_Win32/kQVela.ini");
    kqsim::Options options;
    options.scales = 2;
    const auto net = gui_testing::startLoopbackScales(options, "21012");
    ASSERT_TRUE(net);

    binding::LibraryCalls calls = binding::systemLibraries();
    calls.programPath = [] { return std::string(VELA_BIN_DIR) + "/VelakQConfig"; };
    binding::ZnManTools tools(calls);
    tools.ZnManToolsInit();
    // Without the wrapper every command would answer "-1" and the checks below would say nothing
    // about the engine.
    ASSERT_TRUE(tools.wrapperLoaded());
    // Loopback before the window can open anything.
    tools.SendCommand(false, "-SETCONFIG=I" + options.baseAddress);

    FakePinger pinger;
    const std::string scaleOne = options.baseAddress.substr(0, options.baseAddress.size() - 1) + "1";
    pinger.answering = {scaleOne};
    // Held by reference, so the addresses asked can be read from `pinger` afterwards.
    TFrmZnCfg w(tools, [&](const std::string& a) { return pinger(a); });
    w.show();
    EXPECT_EQ(w.rowValue(1).toStdString(), options.baseAddress);
    EXPECT_EQ(w.FsCfgFile(), tools.InfoText(5) + "kQVela.ini");
    w.setRowValue(3, "1");
    w.setRowValue(4, "No");
    w.setRowValue(6, "Log Mode Debug low");
    w.setRowValue(7, "30");
    w.setRowValue(8, "40");
    w.setRowValue(9, "500");
    w.setRowValue(10, "127.0.0.7");
    // The save alone first: the scan's open then records the scales it found.
    w.WriteBaseConfig();

    // When the file cannot be read, the placeholder shows up in the failure messages below.
    const std::string ini = platform::readFile(iniFile).value_or("<missing>");
    // The line end is part of each text, so "send=30" cannot match a longer number such as 300.
    // "Log Mode Debug low" is entry 3 of the mode table and is expected as log_level=3.
    for (const std::string& line :
         {"ip_offset=" + options.baseAddress + "\r\n", std::string("device_range=63\r\n"),
          std::string("first_device=1\r\n"), std::string("port_mapping=0\r\n"), std::string("report=500\r\n"),
          std::string("receive=40\r\n"), std::string("send=30\r\n"), std::string("log_level=3\r\n"),
          std::string("log_udpserver=127.0.0.7\r\n")})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;

    w.ToolBtnVlsTestClick();

    EXPECT_EQ(pinger.asked, std::vector<std::string>{scaleOne});
    EXPECT_FALSE(w.Scalenet().empty());
    // "-1" is not empty, so the check above alone would let a failed command pass.
    EXPECT_NE(w.Scalenet(), "-1");
    EXPECT_TRUE(w.MemCfg->toPlainText().contains("reply from " + QString::fromStdString(scaleOne)));
    // Shows that the scan really reached the first scale, which the fake pinger alone could not
    // prove.
    EXPECT_GT(net->counters(1).requests, 0);
    EXPECT_EQ(net->counters(1).connections, net->counters(1).disconnects);  // "-CLOSETCP" was sent
    // The rows read back are what was saved.
    w.ReadBaseConfig();
    // ReadBaseConfig changes only the fields; without this call the rows would still show the
    // edits made above.
    w.FillConfigGrid();
    EXPECT_EQ(w.rowValue(9), "500");
    EXPECT_EQ(w.rowValue(6), "Log Mode Debug low");
    tools.ZnManToolsDone();
}

}  // namespace
