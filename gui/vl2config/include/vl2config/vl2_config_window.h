#pragma once
// TFrmVL2Config: the settings window of the VL2 serial link. It edits
// VelaL2.ini page by page (general, direct line, modem, TAPI) in a
// key/value grid, lists the PC's serial ports for the port row, and after
// "Save Configuration" asks Vl2kQCom (through the engine binding) for its
// port settings and tests the line; Scalenet() then holds the network text
// of the test.
//
// The window reads and writes only through vl2_settings; the binding, the
// settings folder and the port list are handed in, so tests run it on a
// fake link library, a folder of their own and ports of their choice.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "binding/zn_man_tools.h"
#include "components/al_status_bar.h"
#include "vl2config/vl2_settings.h"

namespace vl2config {

class TFrmVL2Config : public QDialog {
    Q_OBJECT
public:
    using PortList = std::function<std::vector<std::string>()>;
    using ErrorBox = std::function<void(QWidget* parent, const QString& text)>;

    static constexpr const char* kCaption = "VelaL2 kQCom Configuration V300R000 2015.06.03 32 Bit";

    // Pages; FliLastMode() is one of them, or kNoPage.
    static constexpr int kNoPage = -1;
    static constexpr int kGeneralPage = 1;
    static constexpr int kDirectPage = 2;
    static constexpr int kModemPage = 3;
    static constexpr int kTapiPage = 4;

    explicit TFrmVL2Config(binding::ZnManTools& tools, std::string settingsFolder = GetVl2DataFolder(),
                           PortList ports = defaultPorts(), QWidget* parent = nullptr);

    // The network text of the last line test (8-bit, as the link library answered).
    const std::string& Scalenet() const { return m_scaleNet; }

    // Where failures of the settings files are shown (a message box by default).
    void setErrorBox(ErrorBox box) { m_errorBox = std::move(box); }

    void LoadAll();
    void ListComPorts();
    void ReadVl2Ini();
    void StorePageValues();
    // False when the file could not be written (shown in the error box).
    bool WriteVl2Ini();
    void ShowGeneralPage();
    void ShowDirectPage();
    void ShowModemPage();
    void ShowTapiPage();
    void TestVl2Line();

    int FliLastMode() const { return m_lastMode; }
    const Vl2Settings& settings() const { return m_s; }
    const std::vector<std::string>& FslComPorts() const { return m_comPorts; }
    // Value of data row `row` (from 1), and its pick list.
    QString rowValue(int row) const;
    void setRowValue(int row, const QString& value);
    QString rowKey(int row) const;
    QStringList rowPickList(int row) const;
    int rowCount() const { return VLEVls->rowCount(); }

    static PortList defaultPorts();

    // The form's controls, by their names.
    QToolButton* ToolBtnExit = nullptr;
    QToolButton* ToolBtnVlsTest = nullptr;
    QPlainTextEdit* MemCfg = nullptr;
    QLabel* PanelVls = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QTableWidget* VLEVls = nullptr;
    QLabel* LblCopyright = nullptr;
    components::TALStatusBar* ALStatusBar = nullptr;

public slots:
    void ToolBtnExitClick();
    void ToolBtnVlsTestClick();
    void TreeView1Change(QTreeWidgetItem* node);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        const char* key;
        std::string* field;
        QStringList pickList;
    };
    // The rows of a page: key text, the field it shows, the pick list.
    std::vector<Row> pageRows(int page);
    void showPage(int page, const char* caption, const char* status);
    // The tree highlights the node of the page shown, whoever showed it.
    void highlightPage(int page);
    void updateDerivedTexts();
    void fail(const std::string& what, int error);
    void appendLine(const QString& line);

    binding::ZnManTools& m_tools;
    std::string m_folder;
    PortList m_ports;
    ErrorBox m_errorBox;
    Vl2Settings m_s;
    std::vector<std::string> m_comPorts;
    int m_nPorts = 0;
    std::string m_deviceName;   // FsDeviceName
    std::string m_controlMode;  // FsControlMode
    int m_lastMode = kNoPage;
    std::string m_scaleNet;
};

}  // namespace vl2config
