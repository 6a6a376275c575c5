/*
 * Builds the settings dialog and does its work on the GUI thread: each show by the program settles
 * the brand, parses the engine's answer into fields and turns the fields into grid rows. From then
 * on the rows count, as a save and the scan read the grid by row number and not the fields. The
 * scan is a plain loop that handles waiting events between pings, which is how the stop flag gets
 * set while it runs. Text is held as ANSI and converted at the widgets. The field helpers of the
 * tools use the delimiter set last, so each user sets its own first.
 */
#include "baseconfig/base_config_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <array>
#include <charconv>

#include "components/ansi_qstring.h"
#include "components/layout_width.h"
#include "components/tool_button.h"
#include "components/value_list_editor.h"
#include "platform/clock.h"
#include "platform/icmp.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace baseconfig {
namespace {

using components::fromAnsi;
using components::toAnsi;

// The log modes of the engine's X item, in the order of their numbers.
const std::array<const char*, 6> kLogModes = {"Log Mode Off",       "Log Mode Standard",   "Log Mode Extended",
                                              "Log Mode Debug low", "Log Mode Debug full", "Log Mode TraceDebug full"};

constexpr const char* kBaseManager = "VelaX Universal Base Manager";
constexpr const char* kVersionDate = "V112R000 2015.11.03";
constexpr const char* kMoneyGreen = "#c0dcc0";
constexpr const char* kRed = "#ff0000";
constexpr int kEchoTimeoutMs = 5000;
// Row 2 only shows the range: the engine always gets 63.
constexpr const char* kDeviceRange = "63";

// A whole decimal number (with an optional sign), else `fallback`.
std::int32_t toIntDef(std::string_view text, std::int32_t fallback) {
    // from_chars takes a minus but no plus, so a plus is cut off first. An empty text, a number
    // beyond 32 bits and anything left after the digits give the fallback: "+12" gives 12, but
    // "12a" and "2147483648" do not parse.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

// Cuts spaces at the end only; a leading one stays and makes toIntDef return its fallback.
std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

Pinger systemPinger() {
    return [](const std::string& address) {
        // The deadline is made inside the call, so each address gets the whole timeout anew
        // instead of sharing one that began with the pinger.
        return platform::icmpEcho(address, platform::Deadline::in(kEchoTimeoutMs, platform::systemClock()));
    };
}

// Keeps a reference to the tools, which must therefore outlive the window. The constructor sends
// no command through send() and shows the default brand; the brand, the rows and the path in the
// status bar come with the first show.
TFrmZnCfg::TFrmZnCfg(binding::ZnManTools& tools, Pinger pinger, std::string text, std::int32_t kelso, QWidget* parent)
    : QDialog(parent), m_tools(tools), m_pinger(std::move(pinger)), m_text(std::move(text)), m_kelso(kelso) {
    setObjectName("FrmZnCfg");
    setFont(QFont("Tahoma", 8));
    resize(542, 430);
    // The centre is worked out from the size set just above, so the resize has to come first.
    // Without a primary screen the window keeps its default place.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto button = [this](const char* name, const char* caption, QStyle::StandardPixmap icon) {
        QToolButton* b = components::makeToolButton(ToolBar1, name, caption, icon);
        b->setMinimumWidth(components::layoutWidth(*b, 125));
        return b;
    };
    ToolBtnExit = button("ToolBtnExit", "Exit", QStyle::SP_DialogCloseButton);
    ToolBtnVlsTest = button("ToolBtnVlsTest", "Save Base Configuration", QStyle::SP_DialogSaveButton);
    ToolBtnStop = button("ToolBtnStop", "Stop Ping", QStyle::SP_BrowserStop);
    ToolBar1->addWidget(ToolBtnExit);
    ToolBar1->addSeparator()->setObjectName("ToolButton3");
    ToolBar1->addWidget(ToolBtnVlsTest);
    ToolBar1->addSeparator()->setObjectName("ToolButton1");
    // A widget in a QToolBar is shown and hidden through the action that addWidget returns, so
    // that action is kept for setStopShown.
    m_stopAction = ToolBar1->addWidget(ToolBtnStop);
    setToolBarColour(kMoneyGreen);
    layout->addWidget(ToolBar1);

    MemCfg = new QPlainTextEdit(this);
    MemCfg->setObjectName("MemCfg");
    MemCfg->setFixedHeight(86);
    layout->addWidget(MemCfg);

    PanelVls = new QLabel("VelakQ Options", this);
    PanelVls->setObjectName("PanelVls");
    PanelVls->setAlignment(Qt::AlignCenter);
    PanelVls->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PanelVls->setMinimumHeight(22);
    layout->addWidget(PanelVls);

    VLEVls = components::makeValueListEditor(this, 150);
    VLEVls->setObjectName("VLEVls");
    // fontMetrics() measures the font set at the top of the constructor; the row height follows
    // it.
    VLEVls->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    layout->addWidget(VLEVls, 1);

    ALStatusBar = new components::TALStatusBar(this);
    ALStatusBar->setObjectName("ALStatusBar");
    ALStatusBar->addPanel(50);
    layout->addWidget(ALStatusBar);

    connect(ToolBtnExit, &QToolButton::clicked, this, &TFrmZnCfg::ToolBtnExitClick);
    connect(ToolBtnVlsTest, &QToolButton::clicked, this, &TFrmZnCfg::ToolBtnVlsTestClick);
    connect(ToolBtnStop, &QToolButton::clicked, this, &TFrmZnCfg::ToolBtnStopClick);

    // FormCreate
    m_pingStop = false;
    // Works on m_stopAction, so it can only run once the toolbar is filled.
    setStopShown(false);
    setWindowTitle(fromAnsi(m_text.empty() ? m_tools.InfoText(4) : m_text + ": " + kBaseManager + " " + kVersionDate));
    MemCfg->clear();
}

// Fades from the palette's window colour on the left to `colour` on the right. The style sheet is
// replaced as a whole, so the red of the sister brand takes the place of the green set at
// construction.
void TFrmZnCfg::setToolBarColour(const char* colour) {
    ToolBar1->setStyleSheet(QString("QToolBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                    "stop:0 palette(window), stop:1 %1); }")
                                .arg(colour));
}

void TFrmZnCfg::setStopShown(bool shown) { m_stopAction->setVisible(shown); }
bool TFrmZnCfg::stopShown() const { return m_stopAction->isVisible(); }

std::string TFrmZnCfg::send(const std::string& command) { return m_tools.SendCommand(false, command); }

void TFrmZnCfg::appendLine(const std::string& ansiLine) { MemCfg->appendPlainText(fromAnsi(ansiLine)); }

// The scan blocks the GUI thread, so only this call lets the log repaint and a click on Stop Ping
// arrive while it runs.
void TFrmZnCfg::PumpMessages() { QCoreApplication::processEvents(); }

void TFrmZnCfg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Skipping them keeps edits not yet saved, as FormShow fills the rows anew from the
    // engine.
    if (!event->spontaneous()) FormShow();
}

// SelectBrand goes first: it may set m_kelso, which the lines after it test, and it sets the path
// that FillConfigGrid puts in the status bar. The caption changes only where it holds the default
// product name, so a caption made from `text` normally stays.
void TFrmZnCfg::FormShow() {
    SelectBrand();
    if (m_kelso == 1) {
        setWindowTitle(windowTitle().replace("VelakQ SpckQ", "VelaTz Da_Vade"));
        PanelVls->setText("VelaTz Options");
        setToolBarColour(kRed);
    }
    ReadBaseConfig();
    FillConfigGrid();
}

void TFrmZnCfg::SelectBrand() {
    if (m_kelso == 1) {
        send("-KELSOMODE=1");
    } else {
        // The program's name decides the brand only when the caller did not. Folder and case play
        // no part, since the name is cut to its last part and a to z are raised. A match is kept
        // in m_kelso, so later shows take the branch above.
        std::string name = platform::baseName(m_tools.programPath());
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const std::string exe = platform::executableSuffix();
        if (name == "VELATZCONFIG" + exe || name == "DA_VADE_WIN32" + exe) {
            m_kelso = 1;
            send("-KELSOMODE=1");
        }
    }
    // Only the file name is taken from the engine's answer; the folder in front of it comes from
    // InfoText(5).
    m_cfgTmp = platform::baseName(send("-DATADIR=STORECFG"));
    m_cfgFile = m_tools.InfoText(5) + m_cfgTmp;
}

void TFrmZnCfg::ReadBaseConfig() {
    // The items that are plain numbers, with their values when not a number.
    const struct {
        char letter;
        std::int32_t* field;
        std::int32_t fallback;
    } numbers[] = {{'B', &m_repTimeOut, 100},
                   {'K', &m_firstDev, 1},
                   {'R', &m_devRange, 63},
                   {'S', &m_sendTimeOut, 20},
                   {'T', &m_empfTimeOut, 10}};

    m_tools.SetFieldDelimiter(";");
    const std::string config = send("-GETCONFIG");
    const std::int32_t count = m_tools.CountFields(config);
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::string item = m_tools.GetField(i, config);
        // front() below needs at least one character.
        if (item.empty()) continue;
        const std::string rest = item.substr(1);
        switch (item.front()) {
            case 'D':
                // The last item ends with the answer's line feed.
                m_debugIpAddr = rest.empty() ? rest : rest.substr(0, rest.size() - 1);
                break;
            case 'I': m_netIpAddr = rest; break;
            case 'M': m_portMapMode = toIntDef(rest, 0) != 0 ? "Yes" : "No"; break;
            case 'V': m_vxNumMode = toIntDef(rest, 0) != 0 ? "Num" : "Hex"; break;
            case 'X':
                m_logMode = toIntDef(rest, 1);
                // The bound keeps the index inside the table. A number outside it still lands in
                // m_logMode, but the text, which is what the row shows and a save goes by, stays
                // unchanged.
                if (m_logMode >= 0 && m_logMode < static_cast<std::int32_t>(kLogModes.size()))
                    m_xLogMode = kLogModes[static_cast<std::size_t>(m_logMode)];
                break;
            default:
                // A letter that is not in the table either, such as O or L, matches nothing and is
                // passed over.
                for (const auto& n : numbers)
                    if (item.front() == n.letter) *n.field = toIntDef(rest, n.fallback);
                break;
        }
    }
}

// The order of the rows is fixed by their users: WriteBaseConfig reads all but row 2 by number,
// and the scan takes its address from row 1 and its first device from row 3. A row moved or
// inserted here must be followed there.
void TFrmZnCfg::FillConfigGrid() {
    if (VLEVls->rowCount() > 1) VLEVls->setRowCount(0);
    QStringList logModes;
    for (const char* mode : kLogModes) logModes << mode;
    const struct {
        const char* key;
        std::string value;
        QStringList pickList;
    } rows[] = {
        {"IPOffset Address", m_netIpAddr, {}},
        {"Device Range (1..63)", std::to_string(m_devRange), {}},
        {"First Device (1..63)", std::to_string(m_firstDev), {}},
        {"Port Mapping", m_portMapMode, {"No", "Yes"}},
        {"VxNum Mode (Hex/Num)", m_vxNumMode, {"Hex", "Num"}},
        {"LogMode", m_xLogMode, logModes},
        {"Send Timeout (10..100)", std::to_string(m_sendTimeOut), {}},
        {"Receive Timeout (10..100)", std::to_string(m_empfTimeOut), {}},
        {"Report Timeout (100..1000)", std::to_string(m_repTimeOut), {}},
        {"Debug Viewer IP Address)", m_debugIpAddr, {}},
    };
    for (const auto& r : rows) components::appendRow(*VLEVls, r.key, fromAnsi(r.value), r.pickList);
    ALStatusBar->setPanelText(0, fromAnsi(m_cfgFile));
}

QString TFrmZnCfg::rowValue(int row) const { return components::rowValue(*VLEVls, row); }
void TFrmZnCfg::setRowValue(int row, const QString& value) { components::setRowValue(*VLEVls, row, value); }
QString TFrmZnCfg::rowKey(int row) const { return components::rowKey(*VLEVls, row); }
QStringList TFrmZnCfg::rowPickList(int row) const { return components::rowPickList(*VLEVls, row); }

void TFrmZnCfg::WriteBaseConfig() {
    const auto value = [this](int row) { return toAnsi(rowValue(row)); };
    // The number is found again from the text of row 6, which must match a table entry exactly;
    // any other text is sent as mode 1. "Log Mode Debug low" is at index 3 and gives X3.
    std::string logMode = "X1";
    for (std::size_t i = 0; i < kLogModes.size(); ++i)
        if (value(6) == kLogModes[i]) logMode = "X" + std::to_string(i);
    const std::string command = "-SETCONFIG=I" + value(1) + ";" + "R" + kDeviceRange + ";" + "K" + value(3) + ";" +
                                (value(4) == "Yes" ? "M1" : "M0") + ";" + (value(5) == "Num" ? "V1" : "V0") + ";" +
                                logMode + ";" + "S" + value(7) + ";" + "T" + value(8) + ";" + "B" + value(9) + ";" +
                                "D" + value(10);
    send(command);
    appendLine(command);
}

void TFrmZnCfg::ToolBtnExitClick() { close(); }

// Only raises the flag, which the scan tests at the top of its loop. A click taken up by
// PumpMessages inside the loop still lets that turn ping its address.
void TFrmZnCfg::ToolBtnStopClick() { m_pingStop = true; }

void TFrmZnCfg::ToolBtnVlsTestClick() {
    // Cleared before the button appears, because the PumpMessages below can already take a click
    // on it. The save then still goes out, but the scan does not start.
    m_pingStop = false;
    setStopShown(true);
    PumpMessages();
    WriteBaseConfig();

    std::string address = toAnsi(rowValue(1));
    m_tools.SetFieldDelimiter(".");
    // The fourth part between dots, empty when the text has fewer. The save above has already been
    // sent when this part turns out not to be a number.
    const std::string lastNumber = trimRight(m_tools.GetField(4, address));
    // Wide enough that raising the largest number read never overflows.
    std::int64_t octet = toIntDef(lastNumber, -1);
    if (lastNumber.empty() || octet < 0) {
        // Not an address to scan from: say so and leave the window as it was.
        appendLine("'" + lastNumber + "' is not a valid integer value");
        setStopShown(false);
        return;
    }
    // Counts from 0 and ends the scan at 64, so a higher first device leaves fewer tries. With
    // .100 and first device 3 it starts at 2, the octet becomes 102, and the raise in the loop
    // makes .103 the first address.
    std::int32_t counter = toIntDef(toAnsi(rowValue(3)), 1) - 1;
    if (counter >= 2) octet += counter;

    bool found = false;
    while (!found && counter < 64 && !m_pingStop) {
        PumpMessages();
        ++octet;
        // Set again on each turn, as the events handled above may run code that sets another
        // delimiter, as ReadBaseConfig does.
        m_tools.SetFieldDelimiter(".");
        address = m_tools.ReplaceField(4, std::to_string(octet), address);
        appendLine("sending 32 bytes to " + address + " ...");
        // An empty pinger counts as no reply, since calling an empty std::function would throw.
        const int replyMs = m_pinger ? m_pinger(address) : -1;
        if (replyMs < 0) {
            appendLine("reply Error " + address);
            if (counter < 64) ++counter;
            continue;
        }
        appendLine("reply from " + address + " in " + std::to_string(replyMs) + "s");
        send("-SETCONFIG=R63;");
        // Any answer but "0" means no connection: the scan goes on to the next address and leaves
        // the counter alone, so an address that replies without opening uses up none of the tries.
        if (send("-OPENTCP=FDEFAULT") != "0") continue;
        if (m_kelso == 1) send("-KELSOMODE=1");
        appendLine(send("-VKQC=0000050000000000"));
        // The engine answers in the OEM code page, while Scalenet() promises ANSI. It has to be
        // read before the connection is closed below.
        m_scaleNet = binding::ZnManTools::OemToAnsiText(send("-SCALENET"));
        send("-CLOSETCP");
        found = true;
    }
    if (!found) appendLine("No Scale[1..63] found");
    if (m_pingStop) appendLine("User stoped Address Search");
    m_pingStop = false;
    setStopShown(false);
}

}  // namespace baseconfig
