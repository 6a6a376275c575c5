/*
 * Edits the serial link settings in a grid that shows one page of them at a time. Showing the
 * window loads the port names and the file into m_s and opens the general page. pageRows ties each
 * grid row to a text by pointer, so the same table serves to fill the grid and to store it. Edits
 * on the current page live only in the grid until StorePageValues runs, on a page change or before
 * a save. m_lastMode tells which page the grid holds, and is kNoPage while its rows must not be
 * stored. A save writes the file, tests the line and loads everything again.
 */
#include "vl2config/vl2_config_window.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "components/ansi_qstring.h"
#include "components/layout_width.h"
#include "components/value_list_editor.h"
#include "platform/file.h"
#include "platform/serial.h"

namespace vl2config {
namespace {

using components::fromAnsi;
using components::toAnsi;

// Each tree node carries its page number under this role; TreeView1Change and highlightPage both
// read it, so node texts can change freely.
constexpr int kPageRole = Qt::UserRole + 2;

// The position in this list is the number kept in FliDevID: "Modem" is 1. Reordering it would
// change the meaning of saved files.
const QStringList kConnections = {"Direct", "Modem", "Tapi"};
// StorePageValues compares the grid's text with kCrc32 exactly, so these texts are values as well
// as labels.
const char* const kBcc = "BCC (Procedure 0 and 1)";
const char* const kCrc32 = "CRC32 (Procedure 10 and 11)";

void showErrorBox(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QStringLiteral("Error"), text);
}

}  // namespace

// Hands back a function, not a list, so that the ports are asked for again at each load.
TFrmVL2Config::PortList TFrmVL2Config::defaultPorts() {
    return [] { return platform::serialPortNames(); };
}

// Builds the widgets but reads no settings; that waits for showEvent. This leaves time to replace
// m_errorBox before a load can fail.
TFrmVL2Config::TFrmVL2Config(binding::ZnManTools& tools, std::string settingsFolder, PortList ports, QWidget* parent)
    : QDialog(parent),
      m_tools(tools),
      m_folder(std::move(settingsFolder)),
      m_ports(std::move(ports)),
      m_errorBox(showErrorBox) {
    // FormCreate
    setObjectName("FrmVL2Config");
    setWindowTitle(kCaption);
    setFont(QFont("Tahoma", 8));
    resize(540, 384);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName("ToolBar1");
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setStyleSheet(
        "QToolBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 palette(window), "
        "stop:1 #00c000); }");
    ToolBtnExit = new QToolButton(toolBar);
    ToolBtnExit->setObjectName("ToolBtnExit");
    ToolBtnExit->setText("Exit");
    ToolBtnExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ToolBtnExit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBtnExit->setMinimumWidth(components::layoutWidth(*ToolBtnExit, 99));
    ToolBtnVlsTest = new QToolButton(toolBar);
    ToolBtnVlsTest->setObjectName("ToolBtnVlsTest");
    ToolBtnVlsTest->setText("Save Configuration");
    ToolBtnVlsTest->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ToolBtnVlsTest->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBtnVlsTest->setMinimumWidth(components::layoutWidth(*ToolBtnVlsTest, 99));
    toolBar->addWidget(ToolBtnExit);
    toolBar->addSeparator();
    toolBar->addWidget(ToolBtnVlsTest);
    layout->addWidget(toolBar);

    MemCfg = new QPlainTextEdit(this);
    MemCfg->setObjectName("MemCfg");
    MemCfg->setFixedHeight(86);
    MemCfg->clear();
    layout->addWidget(MemCfg);

    PanelVls = new QLabel("Velal2 Options", this);
    PanelVls->setObjectName("PanelVls");
    PanelVls->setAlignment(Qt::AlignCenter);
    PanelVls->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PanelVls->setMinimumHeight(22);
    layout->addWidget(PanelVls);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("Splitter1");
    splitter->setMinimumHeight(170);
    TreeView1 = new QTreeWidget(splitter);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(TreeView1, QStringList{"VelaL2"});
    root->setData(0, kPageRole, 0);
    // The numbers must agree with the page constants in TreeView1Change, as the switch there picks
    // the page by them.
    const std::pair<const char*, int> nodes[] = {{"General", 1}, {"Direct/Modem", 2}, {"Modem", 3}, {"Tapi", 4}};
    for (const auto& [text, page] : nodes) (new QTreeWidgetItem(root, QStringList{text}))->setData(0, kPageRole, page);
    TreeView1->expandAll();
    VLEVls = components::makeValueListEditor(splitter, 150);
    VLEVls->setObjectName("VLEVls");
    // Adding both in this order puts the tree on the left and the editor on the right, whichever
    // of them the splitter took in first.
    splitter->addWidget(TreeView1);
    splitter->addWidget(VLEVls);
    const int treeWidth = components::layoutWidth(*TreeView1, 121);
    // The editor gets what the tree leaves of the window's width: with a tree of 121 that is 540 -
    // 121 = 419. The lower bound of 0 covers a tree wider than the window.
    splitter->setSizes({treeWidth, std::max(width() - treeWidth, 0)});
    layout->addWidget(splitter, 1);

    LblCopyright = new QLabel("VelaL2 serial link settings for the VelaX scale suite", this);
    LblCopyright->setObjectName("LblCopyright");
    LblCopyright->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(LblCopyright);

    ALStatusBar = new components::TALStatusBar(this);
    ALStatusBar->setObjectName("ALStatusBar");
    // Panel 0 holds the path of the settings file, panel 1 the mode text of the page shown.
    ALStatusBar->addPanel(400);
    ALStatusBar->addPanel(50);
    layout->addWidget(ALStatusBar);

    connect(ToolBtnExit, &QToolButton::clicked, this, &TFrmVL2Config::ToolBtnExitClick);
    connect(ToolBtnVlsTest, &QToolButton::clicked, this, &TFrmVL2Config::ToolBtnVlsTestClick);
    // Connected after the tree is filled, so that building it cannot show a page. The slot takes
    // only the new item of the signal's two.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, &TFrmVL2Config::TreeView1Change);
}

// Each show loads afresh, so edits that were not saved before the window closed are gone when it
// is shown again.
void TFrmVL2Config::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    LoadAll();
}

void TFrmVL2Config::ToolBtnExitClick() { close(); }

void TFrmVL2Config::TreeView1Change(QTreeWidgetItem* node) {
    if (!node) return;
    switch (node->data(0, kPageRole).toInt()) {
        case kGeneralPage: ShowGeneralPage(); break;
        case kDirectPage: ShowDirectPage(); break;
        case kModemPage: ShowModemPage(); break;
        case kTapiPage: ShowTapiPage(); break;
        default: break;  // the root selects nothing
    }
}

// m_lastMode is cleared first: otherwise ShowGeneralPage would store the old grid rows over the
// settings just read. The ports come before any page is built, because the direct page offers them
// as its pick list.
void TFrmVL2Config::LoadAll() {
    m_lastMode = kNoPage;
    ListComPorts();
    ReadVl2Ini();
    ShowGeneralPage();
}

void TFrmVL2Config::ListComPorts() {
    // An empty function counts as a machine without ports.
    m_comPorts = m_ports ? m_ports() : std::vector<std::string>{};
    m_nPorts = static_cast<int>(m_comPorts.size());
}

void TFrmVL2Config::fail(const std::string& what, int error) {
    m_errorBox(this, fromAnsi(what + ": " + platform::errorText(error)));
}

void TFrmVL2Config::ReadVl2Ini() {
    // On an error m_s keeps what it had, the defaults on a first load, and LoadAll still shows the
    // general page with it.
    if (const int error = readSettings(m_folder, m_s); error != 0) {
        fail("Cannot create " + logFile(m_folder), error);
        return;
    }
    updateDerivedTexts();
    ALStatusBar->setPanelText(0, fromAnsi(settingsFile(m_folder)));
}

// Turns the two numbers into the texts of the general page. A device type outside 0 to 2 has no
// text, so m_deviceName stays as it was: a file with 7 shows an empty connection on the first
// load. Any procedure other than 0 shows as CRC32.
void TFrmVL2Config::updateDerivedTexts() {
    if (m_s.FliDevID >= 0 && m_s.FliDevID <= 2) m_deviceName = toAnsi(kConnections[m_s.FliDevID]);
    m_controlMode = m_s.FlVL2Procdure != 0 ? kCrc32 : kBcc;
}

QString TFrmVL2Config::rowValue(int row) const { return components::rowValue(*VLEVls, row); }
void TFrmVL2Config::setRowValue(int row, const QString& value) { components::setRowValue(*VLEVls, row, value); }
QString TFrmVL2Config::rowKey(int row) const { return components::rowKey(*VLEVls, row); }
QStringList TFrmVL2Config::rowPickList(int row) const { return components::rowPickList(*VLEVls, row); }

// The old page is stored first, while m_lastMode still names it and the grid still has its rows.
// After that the grid can be emptied and filled from the new page's fields.
void TFrmVL2Config::showPage(int page, const char* caption, const char* status) {
    if (m_lastMode != kNoPage) StorePageValues();
    m_lastMode = page;
    highlightPage(page);
    ALStatusBar->setPanelText(1, status);
    PanelVls->setText(caption);
    VLEVls->setRowCount(0);
    for (const Row& r : pageRows(page)) components::appendRow(*VLEVls, r.key, fromAnsi(*r.field), r.pickList);
}

void TFrmVL2Config::highlightPage(int page) {
    // Moving the highlight must not show the page a second time.
    const QSignalBlocker quiet(TreeView1);
    QTreeWidgetItem* root = TreeView1->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) {
        QTreeWidgetItem* node = root->child(i);
        if (node->data(0, kPageRole).toInt() == page) TreeView1->setCurrentItem(node);
    }
}

// The pointers lead into this object's own members, so a row is good only while the window lives.
// StorePageValues relies on the order: the general page must keep the connection in row 1 and the
// mode in row 2.
std::vector<TFrmVL2Config::Row> TFrmVL2Config::pageRows(int page) {
    switch (page) {
        case kGeneralPage:
            return {{"Connection", &m_deviceName, kConnections},
                    {"Comunication Mode", &m_controlMode, {kBcc, kCrc32}},
                    {"Timeot", &m_s.FsGenTimeout, {}},
                    {"Logging Mode", &m_s.FsLogMode, {"OFF", "ON"}},
                    {"LogFile size MB MAX", &m_s.FsLogFileMax, {"2", "4", "8", "16"}}};
        case kDirectPage: {
            QStringList ports;
            for (const std::string& p : m_comPorts) ports << fromAnsi(p);
            return {{"ComPort", &m_s.FsComPort, ports},
                    {"Baudrate", &m_s.FsBaudrate, {"1200", "2400", "3600", "4800", "7200", "9600", "19200"}},
                    {"Databits", &m_s.FsDatabits, {"7", "8"}},
                    {"Parity", &m_s.FsParity, {"none", "even", "odd"}},
                    {"Stopbits", &m_s.FsStopbits, {"1", "2"}}};
        }
        case kModemPage:
            return {{"Init", &m_s.FsModemInit, {}},
                    {"Dial", &m_s.FsModemDial, {}},
                    {"HangUp", &m_s.FsModemHangUp, {}},
                    {"Timeout", &m_s.FsModemTimeout, {}}};
        case kTapiPage:
            return {
                {"Device", &m_s.FsTapiDevice, {}}, {"Dial", &m_s.FsTapiDial, {}}, {"Timeout ", &m_s.FsTapiTimeout, {}}};
        default: return {};
    }
}

void TFrmVL2Config::ShowGeneralPage() {
    // The page's own values first, so that the two derived texts follow them.
    if (m_lastMode != kNoPage) StorePageValues();
    // Already stored above, so showPage must not store the grid again.
    m_lastMode = kNoPage;
    updateDerivedTexts();
    showPage(kGeneralPage, "Velal2 General Options", "ConfigMode = 1");
}

void TFrmVL2Config::ShowDirectPage() { showPage(kDirectPage, "Velal2 Direct Options", "ConfigMode = 2"); }
void TFrmVL2Config::ShowModemPage() { showPage(kModemPage, "Velal2 Modem Options", "ConfigMode = 3"); }
void TFrmVL2Config::ShowTapiPage() { showPage(kTapiPage, "Velal2 Tapi Options", "ConfigMode = 4"); }

// Copies the grid back into the fields of the page that m_lastMode names. With kNoPage there are
// no rows and nothing changes.
void TFrmVL2Config::StorePageValues() {
    const std::vector<Row> rows = pageRows(m_lastMode);
    // Grid rows count from 1 and the vector from 0: row 3 of the general page goes to rows[2], the
    // timeout.
    int row = 1;
    if (m_lastMode == kGeneralPage) {
        // The first two rows are texts of the connection kind and the check
        // procedure: they set the numbers, not the texts.
        const std::string connection = toAnsi(rowValue(1));
        // A text that matches no connection leaves FliDevID alone, which is how an unknown type
        // such as 7 survives a save.
        for (int id = 0; id < kConnections.size(); ++id)
            if (connection == toAnsi(kConnections[id])) m_s.FliDevID = id;
        m_s.FlVL2Procdure = toAnsi(rowValue(2)) == kCrc32 ? 1 : 0;
        row = 3;
    }
    for (; row <= static_cast<int>(rows.size()); ++row) *rows[row - 1].field = toAnsi(rowValue(row));
}

// Only the page in the grid needs storing here, as the others were stored when they were left.
// After a failed write m_s and the grid keep the edits, so the save can be tried again.
bool TFrmVL2Config::WriteVl2Ini() {
    StorePageValues();
    if (const int error = writeSettings(m_folder, m_s); error != 0) {
        fail("Cannot write " + settingsFile(m_folder), error);
        return false;
    }
    ALStatusBar->setPanelText(0, fromAnsi(settingsFile(m_folder)));
    return true;
}

void TFrmVL2Config::appendLine(const QString& line) { MemCfg->appendPlainText(line); }

// The answer to the first command is kept in m_scaleNet and not shown; only the line state goes to
// the memo.
void TFrmVL2Config::TestVl2Line() {
    m_scaleNet = m_tools.Vl2Cmd("-SCALENET");
    appendLine(fromAnsi(m_tools.Vl2Cmd("-NETSTATE")));
}

void TFrmVL2Config::ToolBtnVlsTestClick() {
    // Nothing saved, nothing tested: the line would run on settings the file does not hold.
    if (!WriteVl2Ini()) return;
    appendLine("ComPort settings : " + fromAnsi(m_tools.Vl2ComSettings()));
    appendLine("Testing communication line.. ");
    TestVl2Line();
    // Reads back what the file now holds and returns to the general page, whichever page the save
    // was made from.
    LoadAll();
}

}  // namespace vl2config
