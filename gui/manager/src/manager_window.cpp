/*
 * Builds the window's controls and runs engine commands from them. Each command is bracketed:
 * enterCommand turns away a second one and installs the progress callback, the answer is split
 * into lines and put into a memo or the grid, and leaveCommand removes the callback. Meanwhile the
 * engine's reports arrive through g_window, step the progress bar and let the event loop run, so
 * clicks can come in mid-command; m_busy is what holds them off. InitWindow runs once the controls
 * exist, because it fills them and derives the file paths that later commands use.
 */
#include "manager/manager_window.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <cstring>

#include "components/ansi_qstring.h"
#include "components/text_lines.h"
#include "components/tool_button.h"
#include "platform/paths.h"

namespace manager {
namespace {

using components::fromAnsi;
using components::toAnsi;

constexpr const char* kCmdFileName = "VlsManVkQCmd.kqf";
constexpr const char* kRspFileName = "VlsManVkQRsp.kqf";
constexpr const char* kMakerNotice = "VelakQ Base Tools";

// The window whose progress bar the engine's report lines step, reached
// from the plain callback: the one alive. A second one lives only inside a
// command of the first (the engine's view of a list the first asked for),
// and the first takes the reports again once it is gone.
TFrmZnMan* g_window = nullptr;

// A plain function, since the engine's callback carries no object pointer. A report that arrives
// while no window is alive is dropped.
void progressCallback(const char* text) {
    if (g_window) g_window->ProgressEvent(text);
}

// The "-CSVL=" items of "List Data": submenu, caption, command.
struct ListMenuItem {
    const char* menu;
    const char* caption;
    const char* command;
};
// Rows of one submenu must stay next to each other: buildMenus opens a new submenu whenever the
// name differs from the row before.
constexpr ListMenuItem kListItems[] = {
    {"Base data", "Departments", "-CSVL=206"},
    {"Base data", "Article Groups", "-CSVL=210"},
    {"Base data", "Articles", "-CSVL=207"},
    {"Base data", "Vendors", "-CSVL=204"},
    {"Base data", "Vat", "-CSVL=218"},
    {"Base data", "Tare", "-CSVL=215"},
    {"Base data", "Barcode", "-CSVL=214"},
    {"Turnover data", "Departments", "-CSVL=401"},
    {"Turnover data", "Article Groups", "-CSVL=406"},
    {"Turnover data", "Articles", "-CSVL=408"},
    {"Turnover data", "Vendors", "-CSVL=404"},
    {"Turnover data", "Day Time", "-CSVL=405"},
    {"Taf data", "Tickets", "-CSVL=911"},
    {"Taf data", "Taf", "-CSVL=914"},
};

bool startsWith(const std::string& text, std::string_view prefix) {
    // compare cuts the range to the text's length, so a text shorter than the prefix is simply
    // unequal. Case counts here: "-csvl=206" is not taken for a list command.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The folder part of a path with its trailing separator; empty when the
// path names no folder (an answer of "-1" without the wrapper, say).
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind(platform::kPathSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

QFont memoFont() {
    QFont font("Lucida Console", 8);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QPlainTextEdit* makeMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setFont(memoFont());
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

// Clears the busy flag however the command ends.
struct BusyScope {
    // A reference to the window's own flag, so it is reset on an early return or an exception as
    // well.
    bool& busy;
    ~BusyScope() { busy = false; }
};

}  // namespace

TManagerDialogs systemDialogs() {
    TManagerDialogs d;
    d.fileName = [](QWidget* parent, bool save) {
        const QString name = save ? QFileDialog::getSaveFileName(parent) : QFileDialog::getOpenFileName(parent);
        // The name leaves in the file system's own encoding, as the file functions here take byte
        // strings. A cancelled dialog gives an empty name, which callers take as no choice.
        return name.isEmpty() ? std::string() : QFile::encodeName(name).toStdString();
    };
    d.message = [](QWidget* parent, const QString& text) { QMessageBox::information(parent, QString(), text); };
    return d;
}

TFrmZnMan::TFrmZnMan(binding::ZnManTools& tools, TManagerDialogs dialogs, adapters::AdapterQuery adapterQuery,
                     QWidget* parent)
    : QDialog(parent),
      m_tools(tools),
      m_dialogs(std::move(dialogs)),
      m_adapterQuery(adapterQuery),
      m_previousWindow(g_window) {
    // The initialiser list has already stored the earlier window, so overwriting the pointer loses
    // nothing; the destructor puts it back.
    g_window = this;
    setObjectName("FrmZnMan");
    setFont(QFont("Tahoma", 8));
    resize(814, 584);
    const QWidget* mainForm = parentWidget() ? parentWidget()->window() : nullptr;
    if (mainForm) {
        // rect().center() is (406, 291) for 814 by 584. A main form centred on (1000, 500)
        // therefore puts the top left corner at (594, 209).
        move(mainForm->geometry().center() - rect().center());
    } else if (const QScreen* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // The order is fixed: buildMenus adds to the menu bar made in buildControls, and InitWindow
    // writes to labels, memos and status panels.
    buildControls();
    buildMenus();
    // FormCreate
    InitWindow();
}

TFrmZnMan::~TFrmZnMan() {
    // Only the window that currently takes the reports hands them back; the pointer is left alone
    // if another has taken over.
    if (g_window == this) g_window = m_previousWindow;
}

// Qt's parent tree deletes the controls together with the window; the public pointers only refer
// to them and own nothing.
void TFrmZnMan::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    layout->setMenuBar(MainMenu);

    CoolBar1 = new QToolBar(this);
    CoolBar1->setObjectName("CoolBar1");
    ToolBar1 = new QToolBar(CoolBar1);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    using components::makeToolButton;
    ToolBtnExit = makeToolButton(ToolBar1, "ToolBtnExit", "Exit", QStyle::SP_DialogCloseButton);
    ToolBtnNetmap = makeToolButton(ToolBar1, "ToolBtnNetmap", "Netmap", QStyle::SP_DriveNetIcon);
    ToolBtnSendFile = makeToolButton(ToolBar1, "ToolBtnSendFile", "SendFile", QStyle::SP_ArrowForward);
    ToolBar1->addWidget(ToolBtnExit);
    ToolButton1 = ToolBar1->addSeparator();
    ToolButton1->setObjectName("ToolButton1");
    // The action is kept for SetViewMode. The one for Exit is not, as that button stays in view
    // mode.
    m_netmapAction = ToolBar1->addWidget(ToolBtnNetmap);
    ToolButton2 = ToolBar1->addSeparator();
    ToolButton2->setObjectName("ToolButton2");
    m_sendFileAction = ToolBar1->addWidget(ToolBtnSendFile);
    CoolBar1->addWidget(ToolBar1);

    ProgBar = new QProgressBar(CoolBar1);
    ProgBar->setObjectName("ProgBar");
    ProgBar->setRange(0, kProgressMax);
    ProgBar->setValue(0);
    ProgBar->setTextVisible(false);
    ProgBar->setFixedWidth(150);
    CoolBar1->addWidget(ProgBar);

    Panel1 = new QWidget(CoolBar1);
    Panel1->setObjectName("Panel1");
    auto* panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(4, 2, 4, 2);
    LblVelaVersion = new QLabel(Panel1);
    LblVelaVersion->setObjectName("LblVelaVersion");
    panel1Layout->addWidget(LblVelaVersion);
    auto* cmdRow = new QHBoxLayout;
    LblEdtCmdLabel = new QLabel("VelaCmd :", Panel1);
    LblEdtCmd = new QLineEdit(Panel1);
    LblEdtCmd->setObjectName("LblEdtCmd");
    LblEdtCmdLabel->setBuddy(LblEdtCmd);
    BitBtnSendCmd = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), "SendCmd", Panel1);
    BitBtnSendCmd->setObjectName("BitBtnSendCmd");
    cmdRow->addWidget(LblEdtCmdLabel);
    cmdRow->addWidget(LblEdtCmd, 1);
    cmdRow->addWidget(BitBtnSendCmd);
    panel1Layout->addLayout(cmdRow);
    CoolBar1->addWidget(Panel1);

    Panel2 = new QWidget(CoolBar1);
    Panel2->setObjectName("Panel2");
    auto* panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(4, 2, 4, 2);
    LblInfo = new QLabel(Panel2);
    LblInfo->setObjectName("LblInfo");
    LblIPOffset = new QLabel("IPOffset :", Panel2);
    LblIPOffset->setObjectName("LblIPOffset");
    panel2Layout->addWidget(LblInfo);
    panel2Layout->addWidget(LblIPOffset);
    CoolBar1->addWidget(Panel2);
    layout->addWidget(CoolBar1);

    auto* panes = new QSplitter(Qt::Vertical, this);
    panes->setChildrenCollapsible(false);
    MemCmd = makeMemo(panes, "MemCmd");
    panes->addWidget(MemCmd);
    auto* lower = new QWidget(panes);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    MemRsp = makeMemo(lower, "MemRsp");
    lowerLayout->addWidget(MemRsp, 1);
    CsvGrid = new components::TCsvStringGrid(lower);
    CsvGrid->setObjectName("CsvGrid");
    CsvGrid->setColCount(1);
    CsvGrid->setRowCount(1);
    CsvGrid->setFixedRows(0);
    CsvGrid->verticalHeader()->setDefaultSectionSize(20);
    CsvGrid->setCsvDeLim(QLatin1Char(';'));
    CsvGrid->setCsvTrimZero(false);
    CsvGrid->setSQLOutMode(0);
    // The grid and the response memo share one place in the layout. The memo is seen first, and
    // showMemo and showGrid swap them.
    CsvGrid->hide();
    lowerLayout->addWidget(CsvGrid, 1);
    MemoBar = new components::TMemoBar(lower);
    MemoBar->setObjectName("MemoBar");
    // The bar stays tied to the response memo for the window's whole life; the command memo has no
    // bar.
    MemoBar->SetMemo(MemRsp);
    lowerLayout->addWidget(MemoBar);
    panes->addWidget(lower);
    panes->setSizes({150, 400});
    // Extra height goes to pane 1, the response side, when the window grows.
    panes->setStretchFactor(1, 1);
    // The bar between the two memos.
    Splitter1 = panes;
    layout->addWidget(panes, 1);

    ALStatusBar = new components::TALStatusBar(this);
    ALStatusBar->setObjectName("ALStatusBar");
    ALStatusBar->addPanel(250);
    ALStatusBar->addPanel(50);
    layout->addWidget(ALStatusBar);

    // A scroll area receives mouse events on its viewport, so a filter on the memo itself would
    // miss the double clicks that eventFilter looks for.
    MemCmd->viewport()->installEventFilter(this);
    MemRsp->viewport()->installEventFilter(this);

    connect(ToolBtnExit, &QToolButton::clicked, this, &TFrmZnMan::ToolBtnExitClick);
    connect(ToolBtnNetmap, &QToolButton::clicked, this, &TFrmZnMan::ToolBtnNetmapClick);
    connect(ToolBtnSendFile, &QToolButton::clicked, this, &TFrmZnMan::ToolBtnSendFileClick);
    connect(BitBtnSendCmd, &QPushButton::clicked, this, &TFrmZnMan::BitBtnSendCmdClick);
}

void TFrmZnMan::buildMenus() {
    QMenu* file = MainMenu->addMenu("File");
    MnFileLoadCmdData = file->addAction("Load CmdData", this, &TFrmZnMan::MnFileLoadCmdDataClick);
    MnFileSaveCmdData = file->addAction("Save CmdData", this, &TFrmZnMan::MnFileSaveCmdDataClick);
    MnFileSaveCmdDataToFile = file->addAction("Save CmdData to File", this, &TFrmZnMan::MnFileSaveCmdDataToFileClick);
    MnFileViewVelakQLogfile = file->addAction("View VelakQ Logfile", this, &TFrmZnMan::MnFileViewVelakQLogfileClick);
    MnFileExit = file->addAction("Exit", this, &TFrmZnMan::MnFileExitClick);

    QMenu* map = MainMenu->addMenu("Netmap");
    MnMapStandardNetmap = map->addAction("Standard Netmap", this, &TFrmZnMan::MnMapStandardNetmapClick);
    MnMapExtendedNetmap = map->addAction("Extended Netmap", this, &TFrmZnMan::MnMapExtendedNetmapClick);

    QMenu* list = MainMenu->addMenu("List Data");
    QMenu* sub = nullptr;
    const char* subName = nullptr;
    for (const ListMenuItem& item : kListItems) {
        // The names are compared by content, since equal string literals need not share an
        // address.
        if (!subName || std::strcmp(subName, item.menu) != 0) {
            sub = list->addMenu(item.menu);
            subName = item.menu;
        }
        const std::string command = item.command;
        // The lambda keeps its own copy of the command, because it runs long after the loop has
        // ended. The true makes RunCommand save the list as a file besides showing it.
        QAction* action = sub->addAction(item.caption, this, [this, command] { RunCommand(true, command); });
        ListItems.push_back({action, command});
    }

    MnSendCmdFile = MainMenu->addAction("Send Cmd File", this, &TFrmZnMan::MnSendCmdFileClick);

    QMenu* tools = MainMenu->addMenu("Tools");
    for (const char* caption : {"File To Cab", "Dir To Cab", "Cab To File"}) tools->addAction(caption);

    QMenu* info = MainMenu->addMenu("Info");
    MnInfoAdapterInfo = info->addAction("Adapter Info", this, &TFrmZnMan::MnInfoAdapterInfoClick);
}

// Asks the engine for its names and paths without enterCommand, so no progress callback is
// installed for these queries.
void TFrmZnMan::InitWindow() {
    setWindowTitle(fromAnsi(m_tools.InfoText(2)));
    m_exeName = m_tools.programPath();
    m_exePath = folderOf(m_exeName);
    m_cfgFName = m_tools.SendCommand(false, "-DATADIR=STORECFG");
    m_wrkPath = folderOf(m_cfgFName);
    // folderOf leaves the separator on, so the names can be appended directly.
    m_cmdVkQFName = m_wrkPath + kCmdFileName;
    m_rspVkQFName = m_wrkPath + kRspFileName;
    LblVelaVersion->setText("kQVela Lib : " + fromAnsi(m_tools.SendCommand(false, "-ZNVERSION")));
    m_ipOffset = m_tools.SendCommand(false, "-GETCONFIG");
    // The first item's value: behind its key letter, up to the first ";".
    const std::size_t semicolon = m_ipOffset.find(';');
    // For "x12;y3" the semicolon is at 3 and substr(1, 2) gives "12". A semicolon at 0 has to be
    // caught, because 0 - 1 wraps around and would take in the rest of the text. Without a
    // semicolon the offset is empty.
    const std::string offset =
        semicolon == std::string::npos || semicolon < 1 ? std::string() : m_ipOffset.substr(1, semicolon - 1);
    LblIPOffset->setText("IpOffset : " + fromAnsi(offset));
    MemCmd->clear();
    MemRsp->clear();
    ALStatusBar->setPanelText(0, kMakerNotice);
    ALStatusBar->setPanelText(1, fromAnsi(m_wrkPath));
}

// After true the caller owes two things: a BusyScope to lower the flag and a call of leaveCommand
// to remove the callback. The flag goes up before anything is sent, since a progress report can
// already let clicks in.
bool TFrmZnMan::enterCommand() {
    if (m_busy) {
        m_dialogs.message(this, kBusyMessage);
        return false;
    }
    m_busy = true;
    m_tools.SetEventCallback(nullptr);
    m_tools.SetEventCallback(progressCallback);
    return true;
}

// Removes the callback only; the flag falls when the caller's BusyScope ends.
void TFrmZnMan::leaveCommand() { m_tools.SetEventCallback(nullptr); }

// `frame` is passed on to the engine and also decides whether a list is saved. The answer to
// "-CSVL" goes to the grid, that to "-KIDL" to the command memo, and others to the response memo.
void TFrmZnMan::RunCommand(bool frame, const std::string* given) {
    if (!enterCommand()) return;
    // Must stand behind the check above: a refused command would otherwise clear the flag of the
    // one still running.
    BusyScope scope{m_busy};
    const std::string command = given ? *given : toAnsi(LblEdtCmd->text());
    std::vector<std::string> lines;
    if (startsWith(command, "-CSVL")) {
        // Each branch sends its own mode before the command, so neither depends on what the
        // previous command left set.
        m_tools.SendCommand(false, "-FNCMODE=4");
        SplitAnswer(m_tools.SendCommand(frame, command), lines);
        for (std::string& line : lines) line = binding::ZnManTools::OemToAnsiText(std::move(line));
        // The text behind "-CSVL=" names the file; one that would lead out
        // of the work folder writes none, and neither does a list when the
        // engine named no work folder (no wrapper): the file would land in
        // whatever the current folder is.
        const std::string id = command.size() > 6 ? command.substr(6) : std::string();
        // "-CSVL=206" gives the id "206" and the file "Rsp206Out.csv". A failed write is reported
        // by saveLines, and the list is shown all the same.
        if (frame && !m_wrkPath.empty() && id.find(platform::kPathSeparator) == std::string::npos)
            saveLines(m_wrkPath + "Rsp" + id + "Out.csv", lines);
        loadGrid(lines);
        showGrid();
    } else {
        MemoBar->setCaption("Response: " + LblEdtCmd->text());
        m_tools.SendCommand(false, "-FNCMODE=0");
        // The command memo is emptied even when the answer goes elsewhere. The response memo is
        // not, so answers pile up below earlier ones until it is cleared.
        MemCmd->clear();
        SplitAnswer(m_tools.SendCommand(frame, command), lines);
        for (std::string& line : lines) line = binding::ZnManTools::OemToAnsiText(std::move(line));
        // A record template to edit and send as a command file.
        appendLines(startsWith(command, "-KIDL") ? MemCmd : MemRsp, lines);
        showMemo();
    }
    ProgBar->setValue(ProgBar->minimum());
    leaveCommand();
}

void TFrmZnMan::RunCommandFile() {
    if (!enterCommand()) return;
    BusyScope scope{m_busy};
    // An old response must go first; otherwise a run that writes none would show the previous
    // answer as its own.
    if (platform::pathExists(m_rspVkQFName)) platform::removeFile(m_rspVkQFName);
    if (MemCmd->toPlainText().isEmpty()) {
        m_dialogs.message(this, "No command file exist");
    } else if (saveLines(m_cmdVkQFName, memoLines(MemCmd))) {
        // Reached only when the command file was written. After a failed write nothing is sent,
        // and saveLines has already told the user.
        m_tools.SendCommandFile(m_cmdVkQFName, m_rspVkQFName, "", "");
        // An unreadable response is told in the memo as a line of its own, so the user sees that
        // the command went out but brought no file.
        if (const auto bytes = platform::readFile(m_rspVkQFName)) {
            std::vector<std::string> lines = components::textLines(*bytes);
            for (std::string& line : lines) line = binding::ZnManTools::OemToAnsiText(std::move(line));
            appendLines(MemRsp, lines);
        } else {
            appendLines(MemRsp, {m_rspVkQFName + " not found"});
        }
        ProgBar->setValue(ProgBar->minimum());
        MemoBar->setCaption(fromAnsi(m_rspVkQFName));
        showMemo();
    }
    leaveCommand();
}

// Both memos are emptied, a command file being edited included, and unlike a list the map is not
// saved.
void TFrmZnMan::ShowNetmap(bool extended) {
    if (!enterCommand()) return;
    BusyScope scope{m_busy};
    MemCmd->clear();
    MemRsp->clear();
    std::vector<std::string> lines;
    // The map's lines are shown as the engine wrote them.
    SplitAnswer(m_tools.SendCommand(true, extended ? "-EXTMAP" : "-NETMAP"), lines);
    loadGrid(lines);
    showGrid();
    ProgBar->setValue(ProgBar->minimum());
    leaveCommand();
}

// Only reads a file, so it needs no enterCommand. The memo is brought forward first: with another
// mode or an unreadable file the view ends there, without a grid from earlier.
void TFrmZnMan::ShowFile(std::int32_t mode, const std::string& fileName) {
    MemRsp->show();
    CsvGrid->hide();
    if (mode != 0 && mode != 1) return;
    const auto bytes = platform::readFile(fileName);
    if (!bytes) return;
    std::vector<std::string> lines = components::textLines(*bytes);
    for (std::string& line : lines) line = binding::ZnManTools::OemToAnsiText(std::move(line));
    if (mode == 0) {
        appendLines(MemRsp, lines);
        showMemo();
    } else {
        loadGrid(lines);
        showGrid();
    }
}

void TFrmZnMan::SplitAnswer(const std::string& answer, std::vector<std::string>& list) {
    list.clear();
    if (answer.find('\n') == std::string::npos) {
        // An empty answer takes this way too and gives one empty line, not an empty list.
        list.push_back(answer);
        return;
    }
    std::size_t start = 0;
    // A rest of one character after the last line feed (a carriage return)
    // is no line; a longer rest without a line feed is the last line.
    while (answer.size() - start > 1) {
        // For "ab\ncd\n\r" the start moves from 0 to 3 to 6; one character is left of seven, so
        // the result is "ab" and "cd". The start is at most the size, which keeps the unsigned
        // subtraction in the loop condition from wrapping.
        const std::size_t lf = answer.find('\n', start);
        if (lf == std::string::npos) {
            list.push_back(answer.substr(start));
            return;
        }
        list.push_back(answer.substr(start, lf - start));
        start = lf + 1;
    }
}

// A one-way switch: other modes return at once and do not bring hidden controls back.
void TFrmZnMan::SetViewMode(std::int32_t mode) {
    if (mode != 2) return;
    for (QWidget* w :
         std::initializer_list<QWidget*>{MemCmd, BitBtnSendCmd, LblEdtCmd, LblEdtCmdLabel, LblInfo, LblVelaVersion})
        w->hide();
    // A tool bar shows and hides its buttons through their actions.
    for (QAction* a : {m_netmapAction, m_sendFileAction, ToolButton1, ToolButton2}) a->setVisible(false);
    // The bar between the memos goes with the command memo.
    for (int i = 0; i < Splitter1->count(); ++i) Splitter1->handle(i)->hide();
    // Hidden and disabled, so the command memo cannot take the focus or input either.
    MemCmd->setEnabled(false);
    for (QAction* item : MainMenu->actions()) item->setVisible(false);
}

// Slots can run from inside this call while the engine is still at work on a command; enterCommand
// is what keeps them from starting another.
void TFrmZnMan::PumpMessages() { QCoreApplication::processEvents(); }

void TFrmZnMan::CloseWindow() { close(); }

void TFrmZnMan::ProgressEvent(const char* text) {
    if (!text) return;
    // Reports with neither word are ignored, so they neither step the bar nor let events in.
    if (!std::strstr(text, "DATA") && !std::strstr(text, "FLASH")) return;
    // One step; past the end the bar starts again at its beginning.
    ProgBar->setValue(ProgBar->value() >= ProgBar->maximum() ? ProgBar->minimum() : ProgBar->value() + 1);
    const std::size_t length = std::strlen(text);
    // The last two characters are left off: "DATA 17##" is shown as "DATA 17". The length test
    // keeps the unsigned subtraction from wrapping.
    LblInfo->setText(fromAnsi(std::string_view(text, length >= 2 ? length - 2 : 0)));
    // The command holds up the normal event loop, so without this the new step and text would not
    // be painted until it ends.
    PumpMessages();
}

void TFrmZnMan::showMemo() {
    MemRsp->show();
    MemoBar->show();
    CsvGrid->hide();
}

// The memo bar goes with the memo, since its counts and caret position mean nothing for the grid.
void TFrmZnMan::showGrid() {
    CsvGrid->show();
    MemRsp->hide();
    MemoBar->hide();
}

void TFrmZnMan::appendLines(QPlainTextEdit* memo, const std::vector<std::string>& ansiLines) {
    // Appending an empty text would still add an empty paragraph to the memo.
    if (ansiLines.empty()) return;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(ansiLines.size()));
    for (const std::string& line : ansiLines) lines << fromAnsi(line);
    // One append for the joined text lays out and scrolls the memo once instead of once per line.
    memo->appendPlainText(lines.join(QLatin1Char('\n')));
}

void TFrmZnMan::loadGrid(const std::vector<std::string>& ansiLines) {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(ansiLines.size()));
    for (const std::string& line : ansiLines) lines << fromAnsi(line);
    // An empty list is handed on as well, so the grid hears of an answer without lines.
    CsvGrid->LoadFromStringList(lines);
}

bool TFrmZnMan::saveLines(const std::string& fileName, const std::vector<std::string>& lines) {
    const platform::WriteStatus status = components::writeTextLines(fileName, lines);
    // The message is given here, so callers need the result only to decide whether to go on.
    if (!status)
        m_dialogs.message(this, fromAnsi("Cannot write " + fileName + ": " + platform::errorText(status.error)));
    return status;
}

std::vector<std::string> TFrmZnMan::memoLines(const QPlainTextEdit* memo) const {
    std::vector<std::string> lines;
    const QString text = memo->toPlainText();
    // Splitting an empty text would give one empty line, and an empty memo has to give none. A
    // text that ends in a line break does keep its last, empty line: "a\n" gives "a" and "".
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(toAnsi(line));
    return lines;
}

bool TFrmZnMan::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == MemCmd->viewport()) MemCmd->clear();  // MemCmdDblClick
        if (watched == MemRsp->viewport()) MemRsp->clear();  // MemRspDblClick
    }
    // The double click is passed on after the clearing, so the memo still handles it in its usual
    // way.
    return QDialog::eventFilter(watched, event);
}

void TFrmZnMan::MnFileLoadCmdDataClick() {
    const std::string name = m_dialogs.fileName(this, false);
    const auto bytes = name.empty() ? std::nullopt : platform::readFile(name);
    // A cancelled dialog, an unreadable file and a name that is no regular file all end here. The
    // memo is cleared only further down, so its text survives a failed load.
    if (!bytes || !platform::isRegularFile(name)) {
        m_dialogs.message(this, "No File selected");
        return;
    }
    MemCmd->clear();
    // The lines skip the OEM table, as they do in memoLines on saving, so loading and saving treat
    // the text alike.
    appendLines(MemCmd, components::textLines(*bytes));
}

// Writes the same file that RunCommandFile sends, but sends nothing.
void TFrmZnMan::MnFileSaveCmdDataClick() { saveLines(m_cmdVkQFName, memoLines(MemCmd)); }

void TFrmZnMan::MnFileSaveCmdDataToFileClick() {
    const std::string name = m_dialogs.fileName(this, true);
    if (!name.empty()) saveLines(name, memoLines(MemCmd));
}

void TFrmZnMan::MnFileViewVelakQLogfileClick() {
    RunCommand(false, std::string("-GETLOGFILE"));
    // Set after the command, because RunCommand puts its own "Response: " caption there, made from
    // the input line.
    MemoBar->setCaption("VelakQ Logfile");
}

void TFrmZnMan::MnFileExitClick() { CloseWindow(); }
void TFrmZnMan::MnMapStandardNetmapClick() { ShowNetmap(false); }
void TFrmZnMan::MnMapExtendedNetmapClick() { ShowNetmap(true); }
void TFrmZnMan::MnSendCmdFileClick() { RunCommandFile(); }

// The report comes from the adapter query and not from the engine, so no command is entered. The
// old response is cleared first, and the report stands alone in the memo.
void TFrmZnMan::MnInfoAdapterInfoClick() {
    MemoBar->setCaption("Adapter(s) Info");
    std::vector<std::string> report;
    adapters::AdaptorReport(1, "", &report, m_adapterQuery);
    MemRsp->clear();
    appendLines(MemRsp, report);
    showMemo();
}

void TFrmZnMan::ToolBtnExitClick() { CloseWindow(); }
void TFrmZnMan::ToolBtnNetmapClick() { ShowNetmap(false); }
void TFrmZnMan::ToolBtnSendFileClick() { RunCommandFile(); }
// No command is given, so RunCommand takes the text of the input line.
void TFrmZnMan::BitBtnSendCmdClick() { RunCommand(true); }

}  // namespace manager
