#pragma once
// TFrmZnCfg: the base configuration window. Shown, it reads the engine's
// base settings ("-GETCONFIG") into key/value rows with pick lists; "Save
// Base Configuration" writes them back ("-SETCONFIG=") and then scans the
// configured network for the first scale that answers, from the IP offset
// address on, and keeps that scale's network text ("-SCALENET") as
// Scalenet(). The engine writes its configuration file itself; the window
// opens no file.
//
// The engine is reached through the binding handed in, and the scan pings
// through the pinger handed in, so tests run the window on a fake engine or
// the real one and on a fake pinger. The scan only ever changes the last
// number of the configured address: it stays inside the base network.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <string>

#include "binding/zn_man_tools.h"
#include "components/al_status_bar.h"

namespace baseconfig {

// One echo request to a dotted address: the reply time in milliseconds, or
// -1 when no reply came (or the text is no address).
using Pinger = std::function<int(const std::string& address)>;
// ICMP echo of the system, waiting up to five seconds for each reply.
Pinger systemPinger();

class TFrmZnCfg : public QDialog {
    Q_OBJECT
public:
    // `text`, when not empty, leads the caption; `kelso` 1 is the sister
    // brand whatever the program's name.
    explicit TFrmZnCfg(binding::ZnManTools& tools, Pinger pinger = systemPinger(), std::string text = {},
                       std::int32_t kelso = 0, QWidget* parent = nullptr);

    // Published properties.
    const std::string& Text() const { return m_text; }
    std::int32_t Kelso() const { return m_kelso; }
    // The network text (ANSI) of the last scan that found a scale.
    const std::string& Scalenet() const { return m_scaleNet; }

    void SelectBrand();
    void ReadBaseConfig();
    void WriteBaseConfig();
    void FillConfigGrid();
    void PumpMessages();

    // Value of data row `row` (from 1), its key and pick list.
    QString rowValue(int row) const;
    void setRowValue(int row, const QString& value);
    QString rowKey(int row) const;
    QStringList rowPickList(int row) const;
    int rowCount() const { return VLEVls->rowCount(); }
    bool stopShown() const;
    const std::string& FsCfgFile() const { return m_cfgFile; }

    // The form's controls, by their names.
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolBtnExit = nullptr;
    QToolButton* ToolBtnVlsTest = nullptr;
    QToolButton* ToolBtnStop = nullptr;
    QPlainTextEdit* MemCfg = nullptr;
    QLabel* PanelVls = nullptr;
    components::TALStatusBar* ALStatusBar = nullptr;
    QTableWidget* VLEVls = nullptr;

public slots:
    void ToolBtnExitClick();
    void ToolBtnVlsTestClick();
    void ToolBtnStopClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void setStopShown(bool shown);
    void setToolBarColour(const char* colour);
    void appendLine(const std::string& ansiLine);
    std::string send(const std::string& command);

    binding::ZnManTools& m_tools;
    Pinger m_pinger;
    QAction* m_stopAction = nullptr;

    std::string m_text;              // FsText
    std::string m_netIpAddr;         // FsNetIPAddr
    std::string m_portMapMode;       // FsPortMapMode
    std::int32_t m_sendTimeOut = 0;  // FliSendTimeOut
    std::int32_t m_empfTimeOut = 0;  // FliEmpfTimeOut
    std::int32_t m_repTimeOut = 0;   // FliRepTimeOut
    std::int32_t m_logMode = 0;      // FliLogMode
    std::int32_t m_devRange = 0;     // FliDevRange
    std::int32_t m_firstDev = 0;     // FliFirstDev
    std::string m_vxNumMode;         // FsVxNumMode
    std::string m_debugIpAddr;       // FsDebugIPAddr
    std::string m_xLogMode;          // FsXLogMode
    std::string m_cfgTmp;            // FsCfgTmp
    std::string m_cfgFile;           // FsCfgFile
    std::string m_scaleNet;          // FsScaleNet
    std::int32_t m_kelso = 0;        // FnKelso
    bool m_pingStop = false;         // FblPingStop
};

}  // namespace baseconfig
