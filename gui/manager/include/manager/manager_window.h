#pragma once
// TFrmZnMan: the manager window. An operator types single engine commands
// and sees their answers, lists record tables as CSV in the grid from the
// menus, shows the scales' network map, edits a command file of VL2 lines
// and sends it as a file send, views the engine's log and shows the
// network adapter report. In view mode 2 (VlsRunView) only the response
// memo or the grid is left, to show one result file of the engine.
//
// Everything reaches the engine through the binding handed in. The window
// itself reads and writes only its command and response files in the work
// folder (the folder of the engine's store configuration file), the list
// files it saves there, files picked in the file dialogs and the result
// file it is asked to show. Answers and files are the engine's 8-bit texts:
// shown, they pass the OEM-to-ANSI table and then code page 1252; files
// keep their bytes.
//
// One engine command at a time: while one runs, the progress handler keeps
// the window responsive, and a second command asked for meanwhile is
// refused with a message instead of entering the engine from inside the
// first.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adapters/ip_helper.h"
#include "binding/zn_man_tools.h"
#include "components/al_status_bar.h"
#include "components/csv_string_grid.h"
#include "components/memo_bar.h"

namespace manager {

// What the window asks of the user beside its own controls; tests put
// answers of their own here.
struct TManagerDialogs {
    // A file to open (or, with `save`, to save to); empty when none was chosen.
    std::function<std::string(QWidget* parent, bool save)> fileName;
    // A message box with one text.
    std::function<void(QWidget* parent, const QString& text)> message;
};
// The platform's file dialogs and message box.
TManagerDialogs systemDialogs();

// Shown when a command is asked for while another one is still inside the engine.
inline constexpr const char* kBusyMessage = "A command is still running: wait until it has ended";

class TFrmZnMan : public QDialog {
    Q_OBJECT
public:
    static constexpr int kProgressMax = 300;

    explicit TFrmZnMan(binding::ZnManTools& tools, TManagerDialogs dialogs = systemDialogs(),
                       adapters::AdapterQuery adapterQuery = platform::netAdapters, QWidget* parent = nullptr);
    ~TFrmZnMan() override;

    void InitWindow();
    // The command, or the text of LblEdtCmd when none is given.
    void RunCommand(bool frame, const std::string* command = nullptr);
    void RunCommand(bool frame, const std::string& command) { RunCommand(frame, &command); }
    void RunCommandFile();
    void ShowNetmap(bool extended);
    // 0: the file's lines into the response memo; 1: into the grid as CSV.
    void ShowFile(std::int32_t mode, const std::string& fileName);
    static void SplitAnswer(const std::string& answer, std::vector<std::string>& list);
    void SetViewMode(std::int32_t mode);
    void PumpMessages();
    void CloseWindow();
    void ProgressEvent(const char* text);

    bool busy() const { return m_busy; }

    const std::string& FsExeName() const { return m_exeName; }
    const std::string& FsExePath() const { return m_exePath; }
    const std::string& FsCfgFName() const { return m_cfgFName; }
    const std::string& FsWrkPath() const { return m_wrkPath; }
    const std::string& FsCmdVkQFName() const { return m_cmdVkQFName; }
    const std::string& FsRspVkQFName() const { return m_rspVkQFName; }
    const std::string& FsIpOffset() const { return m_ipOffset; }

    // The form's controls, by their names.
    QToolBar* CoolBar1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolBtnExit = nullptr;
    QAction* ToolButton1 = nullptr;
    QToolButton* ToolBtnNetmap = nullptr;
    QAction* ToolButton2 = nullptr;
    QToolButton* ToolBtnSendFile = nullptr;
    QProgressBar* ProgBar = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* LblVelaVersion = nullptr;
    QLabel* LblEdtCmdLabel = nullptr;
    QLineEdit* LblEdtCmd = nullptr;
    QPushButton* BitBtnSendCmd = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* LblInfo = nullptr;
    QLabel* LblIPOffset = nullptr;
    // Holds the command memo and, below the bar, the response memo or grid.
    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* MemCmd = nullptr;
    QPlainTextEdit* MemRsp = nullptr;
    components::TCsvStringGrid* CsvGrid = nullptr;
    components::TMemoBar* MemoBar = nullptr;
    components::TALStatusBar* ALStatusBar = nullptr;
    QMenuBar* MainMenu = nullptr;

    // Menu items, by their handlers' names less "Click".
    QAction* MnFileLoadCmdData = nullptr;
    QAction* MnFileSaveCmdData = nullptr;
    QAction* MnFileSaveCmdDataToFile = nullptr;
    QAction* MnFileViewVelakQLogfile = nullptr;
    QAction* MnFileExit = nullptr;
    QAction* MnMapStandardNetmap = nullptr;
    QAction* MnMapExtendedNetmap = nullptr;
    QAction* MnSendCmdFile = nullptr;
    QAction* MnInfoAdapterInfo = nullptr;
    // The "-CSVL=" items, each with its command.
    struct ListItem {
        QAction* action;
        std::string command;
    };
    std::vector<ListItem> ListItems;

public slots:
    void MnFileLoadCmdDataClick();
    void MnFileSaveCmdDataClick();
    void MnFileSaveCmdDataToFileClick();
    void MnFileViewVelakQLogfileClick();
    void MnFileExitClick();
    void MnMapStandardNetmapClick();
    void MnMapExtendedNetmapClick();
    void MnSendCmdFileClick();
    void MnInfoAdapterInfoClick();
    void ToolBtnExitClick();
    void ToolBtnNetmapClick();
    void ToolBtnSendFileClick();
    void BitBtnSendCmdClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    // False (after the busy message) when a command is running already.
    bool enterCommand();
    void leaveCommand();
    void showMemo();
    void showGrid();
    void appendLines(QPlainTextEdit* memo, const std::vector<std::string>& ansiLines);
    void loadGrid(const std::vector<std::string>& ansiLines);
    // False (after a message naming the file and the reason) when the file
    // could not be written.
    bool saveLines(const std::string& fileName, const std::vector<std::string>& lines);
    std::vector<std::string> memoLines(const QPlainTextEdit* memo) const;

    binding::ZnManTools& m_tools;
    TManagerDialogs m_dialogs;
    adapters::AdapterQuery m_adapterQuery;
    TFrmZnMan* m_previousWindow;
    bool m_busy = false;
    QAction* m_netmapAction = nullptr;
    QAction* m_sendFileAction = nullptr;

    std::string m_exeName;      // FsExeName
    std::string m_exePath;      // FsExePath
    std::string m_cfgFName;     // FsCfgFName
    std::string m_wrkPath;      // FsWrkPath
    std::string m_cmdVkQFName;  // FsCmdVkQFName
    std::string m_rspVkQFName;  // FsRspVkQFName
    std::string m_ipOffset;     // FsIpOffset
};

// What ZnManCmd answers: "-RUNMANAGER" (the first 11 characters, in any
// case) shows the window modally and answers an empty text; "-VERSION" (the
// first 8) answers the version text; anything else an empty text. Where no
// window can be shown, "-RUNMANAGER" makes none and sends nothing.
std::string ZnManCmdText(binding::ZnManTools& tools, const std::string& command);
// What VlsRunView does: the window in view mode 2 showing the file (mode 0
// text, 1 CSV), modally. The sister brand's console only makes the window
// (and so asks the engine for its start values); where no window can be
// shown nothing happens.
void RunView(binding::ZnManTools& tools, std::int32_t mode, const std::string& fileName);

}  // namespace manager
