#pragma once
// TFrmDebug, the trace window: every datagram that reaches its UDP port is
// added to the view as one line (several where it holds line breaks), and
// panel 0 of the status bar names its sender. The view can be cleared and
// saved; the saved file holds the lines' bytes as they were received, each
// ended by CR LF.
#include <QHostAddress>
#include <QMainWindow>
#include <string>
#include <vector>

#include "components/al_status_bar.h"

class QPlainTextEdit;
class QToolBar;
class QToolButton;
class QUdpSocket;

namespace tracelet {

inline constexpr quint16 kTracePort = 1781;

struct TraceletSettings {
    QString programName = QStringLiteral("Tracelet");
    // Where the server listens: every local address by default.
    QHostAddress address = QHostAddress(QStringLiteral("0.0.0.0"));
    quint16 port = kTracePort;
    // The saved text, in the current folder unless a path is given.
    QString logFile = QStringLiteral("Tracelet.Log");
};

class TFrmDebug : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmDebug(const TraceletSettings& settings = {}, QWidget* parent = nullptr);
    ~TFrmDebug() override;

    // Starts the server (the window does so when it is first shown); false
    // when the port cannot be bound, which the status bar and a message say.
    bool activateServer();
    bool serverActive() const;
    // The lines of the view as 8-bit texts.
    const std::vector<std::string>& lines() const { return m_lines; }

    // What a received datagram does; public for the screenshot tool.
    void addDatagram(const std::string& bytes, const QHostAddress& sender);

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolBtnDebugExit = nullptr;
    QToolButton* ToolBtnDebugClear = nullptr;
    QToolButton* ToolBtnDebugSave = nullptr;
    QPlainTextEdit* MemDebug = nullptr;
    components::TALStatusBar* ALStatusBar = nullptr;
    QUdpSocket* IdUDPServer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void IdUDPServerUDPRead();
    void ToolBtnDebugClearClick();
    void ToolBtnDebugExitClick();
    void ToolBtnDebugSaveClick();
    void appendLine(std::string line);

    TraceletSettings m_settings;
    std::vector<std::string> m_lines;
    bool m_shownOnce = false;
};

}  // namespace tracelet
