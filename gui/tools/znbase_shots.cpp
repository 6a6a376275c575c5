// znbase_shots: draws the windows and components of ZnBase and saves them
// as PNG pictures, for the README. Runs without a screen under Qt's
// offscreen platform:
//
//   PROGRAMDATA=$(mktemp -d) QT_QPA_PLATFORM=offscreen build/tools/znbase_shots docs/screenshots
//
// The windows get sample data of their own: a serial-link library that
// answers fixed texts, a fixed adapter list, a small network map, a few
// articles.
#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <string>

#include "adapters/ip_helper.h"
#include "baseconfig/base_config_window.h"
#include "binding/zn_man_tools.h"
#include "components/al_status_bar.h"
#include "components/ansi_qstring.h"
#include "components/csv_string_grid.h"
#include "components/memo_bar.h"
#include "manager/manager_window.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vl2config/vl2_config_window.h"
#include "znbase/application.h"

namespace {

// A serial-link library that is always there and answers fixed texts, and
// a kQVela that answers the base configuration window's commands.
int g_vl2Tag;
// The addresses of the two tags serve as library handles. They need only differ from each other
// and from null; their values are never read.
int g_wrapperTag;
// Answers by exact match of the whole command, so "-CSVL=208" falls through to the final "0". The
// answers are string literals, so the returned pointers stay valid after the local copy of the
// command is gone.
const char* sampleCmd(const char* command) {
    const std::string c = command;
    if (c == "-DATADIR=COMMON") return "/var/lib";
    if (c == "-DATADIR=STORECFG") return "/var/lib/Garrow/VelakQ_Win32/kQVela.ini";
    if (c == "-GETCONFIG") return "I127.0.10.100;R63;K1;M0;B100;T10;S20;X1;V0;O0;L0;A;C;D127.0.0.1\n";
    if (c == "-OPENTCP=FDEFAULT") return "0";
    if (c == "-VKQC=0000050000000000") return "0000050000000000 Record 5: 2 departments";
    if (c == "-SCALENET") return "1;2;3";
    if (c == "-ZNVERSION") return "V112R000 2015.10.03 Win32 Bit";
    // A header line and four article lines. The escape \x84 is a single byte and ends there,
    // because the "s" after it is no hex digit.
    if (c == "-CSVL=207")
        return "Ken;Abt;Ger;Plu;Ean;Bezeichnung;VK1;VK2;MwSt1;MwSt2;EK\n"
               "207;1;0;1;\"0000002000001\";\"Artikel 1\";101;0;1;0;51\n"
               "207;1;0;2;\"0000002000002\";\"Artikel 2\";102;0;1;0;52\n"
               "207;1;0;3;\"0000002000003\";\"K\x84se\";103;0;1;0;53\n"
               "207;2;0;4;\"0000002000004\";\"Artikel 4\";104;0;1;0;54\n";
    return "0";
}
const char* sampleComSettings() { return "COM1 9600,8,N,1"; }
// Any command other than the line state query gets "1;2".
const char* sampleVl2Cmd(const char* command) {
    return std::string(command) == "-NETSTATE" ? "Line state: 2 scales answer" : "1;2";
}
// Goes by a part of the path, so folder and file extension do not matter. Any other library gets
// null.
void* sampleLoad(const std::string& path) {
    if (path.find("kQVela") != std::string::npos) return &g_wrapperTag;
    return path.find("Vl2kQCom") != std::string::npos ? &g_vl2Tag : nullptr;
}
// The handles point at static variables, so there is nothing to release.
void sampleFree(void*) {}
// The handle selects the library first, then the name selects the function: asking the kQVela
// handle for "GetComSettings" gives null, as does any name that is not listed.
void* sampleSymbol(void* handle, const char* name) {
    if (handle == &g_wrapperTag) return std::string(name) == "kQVelaCmd" ? reinterpret_cast<void*>(sampleCmd) : nullptr;
    if (handle != &g_vl2Tag) return nullptr;
    if (std::string(name) == "GetComSettings") return reinterpret_cast<void*>(sampleComSettings);
    if (std::string(name) == "VL2VelaCmd") return reinterpret_cast<void*>(sampleVl2Cmd);
    return nullptr;
}
bool sampleExists(const std::string& path) { return path.find("Vl2kQCom") != std::string::npos; }
std::string sampleProgram() { return "/opt/vela/VelakQ"; }
// Filled by position, so the functions must stay in the order in which LibraryCalls declares its
// members.
const binding::LibraryCalls kSampleLibraries{sampleLoad, sampleFree, sampleSymbol, sampleExists, sampleProgram};

// Replaces whatever `out` held with the two made-up adapters. Handed to the manager windows and
// the adapter report, so that the pictures do not depend on the network cards of the machine.
int sampleAdapters(std::vector<platform::NetAdapter>& out) {
    platform::NetAdapter eth;
    eth.name = "eth0";
    eth.index = 2;
    eth.ifType = 6;
    eth.hardwareAddress = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
    eth.ipv4 = {{"127.0.0.10", "255.255.255.0"}};
    platform::NetAdapter wlan;
    wlan.name = "wlan0";
    wlan.index = 3;
    wlan.ifType = 71;
    wlan.hardwareAddress = {0x02, 0x42, 0xAC, 0x11, 0x00, 0x02};
    wlan.ipv4 = {{"127.0.1.20", "255.255.0.0"}};
    out = {eth, wlan};
    return 0;
}

// Showing the window and then running the pending events lets layout and first paint happen before
// the grab. The path goes to the standard output once the picture is written; a failure is
// reported on the error output and returned, without ending the program.
bool save(QWidget& w, const std::string& folder, const char* name) {
    w.show();
    QApplication::processEvents();
    const std::string path = folder + "/" + name;
    if (!w.grab().save(QString::fromStdString(path))) {
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

// Exit code 2 means wrong usage; 1 means that no window can be shown or that a picture could not
// be written; 0 means all pictures were saved.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: znbase_shots <output folder>\n");
        return 2;
    }
    std::string problem;
    // Must come before the first widget, since Qt needs the application object to exist by then.
    // The pointer is not kept, as the object lives until the process ends.
    if (!znbase::application(&problem)) {
        std::fprintf(stderr, "%s\n", platform::noWindowMessage(problem).c_str());
        return 1;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    // The first window below gets this same folder for its settings.
    std::filesystem::create_directories(vl2config::GetVl2DataFolder());
    // In each `ok = save(...) && ok` the save stands first, so it runs even after an earlier
    // failure; the other way round, one failed picture would skip all that follow.
    bool ok = true;

    // Declared outside the blocks because the windows work on it by reference: it must outlive
    // each of them. Each block destroys its window before the next one is made.
    binding::ZnManTools tools(kSampleLibraries);
    tools.ZnManToolsInit();
    {
        // The fixed port list takes the place of the PC's own serial ports, which differ from
        // machine to machine.
        vl2config::TFrmVL2Config window(tools, vl2config::GetVl2DataFolder(), [] {
            return std::vector<std::string>{"COM1", "COM2", "/dev/ttyUSB0"};
        });
        window.show();
        window.ToolBtnVlsTestClick();
        ok = save(window, folder, "vl2config-general.png") && ok;
        // The same window is switched to another page for its second picture.
        window.ShowDirectPage();
        ok = save(window, folder, "vl2config-direct.png") && ok;
    }
    {
        // The scan finds the third address; nothing is sent anywhere.
        baseconfig::TFrmZnCfg window(tools,
                                     [](const std::string& address) { return address == "127.0.10.103" ? 1 : -1; });
        window.show();
        window.ToolBtnVlsTestClick();
        ok = save(window, folder, "baseconfig.png") && ok;
    }
    {
        // No address answers here, and no test is started: the picture shows the window as it
        // first comes up.
        baseconfig::TFrmZnCfg window(
            tools, [](const std::string&) { return -1; }, {}, 1);
        ok = save(window, folder, "baseconfig-sister.png") && ok;
    }
    // Messages go to the terminal: a message box would wait for a click.
    const manager::TManagerDialogs dialogs{
        [](QWidget*, bool) { return std::string(); },
        [](QWidget*, const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }};
    {
        manager::TFrmZnMan window(tools, dialogs, sampleAdapters);
        window.MemCmd->setPlainText(
            "00020700000001000000420000002000042Apfel Elstar\n"
            "00020700020001000000420000000000000");
        // One of the commands sampleCmd knows; its answer is the article table above.
        window.LblEdtCmd->setText("-CSVL=207");
        // Unframed, so that no list file is written beside the sample's path.
        window.RunCommand(false);
        window.ProgressEvent("<DATA READS> Kennung: 207\r\n");
        ok = save(window, folder, "manager.png") && ok;
    }
    {
        // A result file as the engine hands it to the view (OEM text).
        const std::string file = (std::filesystem::temp_directory_path() / "znbase_shots_Rsp207out.kqf").string();
        // Each record ends in CR LF, and the byte \x84 in the last one is the same character as in
        // the sample's article table.
        platform::writeFile(file,
                            "10020700010001000000010000002000001Artikel 1\r\n"
                            "10020700010001000000020000002000002Artikel 2\r\n"
                            "10020700010001000000030000002000003K\x84se\r\n");
        manager::TFrmZnMan window(tools, dialogs, sampleAdapters);
        window.SetViewMode(2);
        window.ShowFile(0, file);
        // Removed before the picture is taken, so no file stays behind whatever becomes of the
        // save.
        platform::removeFile(file);
        ok = save(window, folder, "manager-view.png") && ok;
    }
    {
        // The page lives on the stack and owns the widgets made with it as parent, which go when
        // the block ends.
        QWidget page;
        page.setWindowTitle("ZnBase components");
        page.resize(640, 460);
        auto* layout = new QVBoxLayout(&page);
        auto* grid = new components::TCsvStringGrid(&page);
        // The first string holds the ten column captions, the others one device each. Semicolons
        // part the cells, so "[1,2]" is a single cell.
        grid->LoadFromStringList({"State;Device;NodeID;DepCnt;DepNo;NetMode;FCG;DevG;DevType;ProgNo",
                                  "2;1;1;2;[1,2];0;0;1;[USER];000001-D", "2;2;2;1;[1];0;0;1;[USER];000001-D",
                                  "2;3;3;1;[2];0;0;1;[USER];000001-D"});
        // Of the height left over, the grid takes one part and the memo below two; the bars are
        // added without a stretch and keep their own height.
        layout->addWidget(grid, 1);
        auto* memo = new QPlainTextEdit(&page);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setFont(QFont("DejaVu Sans Mono", 9));
        std::vector<std::string> report;
        adapters::AdaptorReport(1, "", &report, sampleAdapters);
        // The report comes as 8-bit text and is turned into a QString line by line.
        for (const std::string& line : report) memo->appendPlainText(components::fromAnsi(line));
        layout->addWidget(memo, 2);
        auto* bar = new components::TMemoBar(&page);
        bar->SetMemo(memo);
        bar->setCaption("Adapter(s) Info");
        layout->addWidget(bar);
        auto* status = new components::TALStatusBar(&page);
        status->addPanel(250);
        status->addPanel(50);
        status->setPanelText(0, "TALStatusBar with a progress bar");
        auto* progress = new QProgressBar;
        progress->setRange(0, 300);
        // 180 of 300 draws the bar 60 percent full.
        progress->setValue(180);
        status->addControl(progress, 1);
        layout->addWidget(status);
        ok = save(page, folder, "components.png") && ok;
    }
    return ok ? 0 : 1;
}
