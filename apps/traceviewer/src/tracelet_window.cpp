#include "tracelet_window.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUdpSocket>

#include "components/ansi_qstring.h"
#include "components/layout_width.h"
#include "platform/file.h"

namespace tracelet {
namespace {

QToolButton* makeButton(QToolBar* bar, const QString& caption, QStyle::StandardPixmap image) {
    auto* button = new QToolButton(bar);
    button->setText(caption);
    button->setIcon(bar->style()->standardIcon(image));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // 91 x 36 as the buttons were, the width in layout pixels; a caption
    // wider than that widens its button rather than being cut.
    button->setMinimumSize(components::layoutWidth(*button, 91), 36);
    button->setMaximumHeight(36);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// The lines a text makes in the view: CR LF, a lone LF and a lone CR each
// end a line, as the memo's line list splits a text it is given.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    // A text that ends with a line break adds no empty line after it.
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace

TFrmDebug::TFrmDebug(const TraceletSettings& settings, QWidget* parent) : QMainWindow(parent), m_settings(settings) {
    setObjectName("TFrmDebug");
    QFont font("Tahoma");
    setFont(font);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    addToolBar(ToolBar1);
    ToolBtnDebugExit = makeButton(ToolBar1, "Exit", QStyle::SP_DialogCloseButton);
    ToolBtnDebugExit->setObjectName("ToolBtnDebugExit");
    ToolBar1->addSeparator();
    ToolBtnDebugClear = makeButton(ToolBar1, "Clear Debug Text", QStyle::SP_DialogResetButton);
    ToolBtnDebugClear->setObjectName("ToolBtnDebugClear");
    ToolBar1->addSeparator();
    ToolBtnDebugSave = makeButton(ToolBar1, "Save Debug Text", QStyle::SP_DialogSaveButton);
    ToolBtnDebugSave->setObjectName("ToolBtnDebugSave");

    MemDebug = new QPlainTextEdit(this);
    MemDebug->setObjectName("MemDebug");
    QFont memoFont("Lucida Console");
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPixelSize(13);
    MemDebug->setFont(memoFont);
    MemDebug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemDebug->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The view shows what arrived; saving writes those bytes, so the view
    // takes no typing that the saved file would not hold.
    MemDebug->setReadOnly(true);
    setCentralWidget(MemDebug);

    ALStatusBar = new components::TALStatusBar(this);
    ALStatusBar->setObjectName("ALStatusBar");
    ALStatusBar->addPanel(200);
    ALStatusBar->addPanel(50);
    setStatusBar(ALStatusBar);

    IdUDPServer = new QUdpSocket(this);
    IdUDPServer->setObjectName("IdUDPServer");

    connect(ToolBtnDebugExit, &QToolButton::clicked, this, &TFrmDebug::ToolBtnDebugExitClick);
    connect(ToolBtnDebugClear, &QToolButton::clicked, this, &TFrmDebug::ToolBtnDebugClearClick);
    connect(ToolBtnDebugSave, &QToolButton::clicked, this, &TFrmDebug::ToolBtnDebugSaveClick);
    connect(IdUDPServer, &QUdpSocket::readyRead, this, &TFrmDebug::IdUDPServerUDPRead);

    appendLine("MemDebug");
    // The client area holds the tool bar and the status bar as well.
    resize(442, 246);
    FormCreate();
}

TFrmDebug::~TFrmDebug() = default;

void TFrmDebug::FormCreate() { setWindowTitle(m_settings.programName + " V100R000 2010.05.28"); }

void TFrmDebug::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        activateServer();
    }
}

bool TFrmDebug::serverActive() const { return IdUDPServer->state() == QAbstractSocket::BoundState; }

bool TFrmDebug::activateServer() {
    if (serverActive()) return true;
    // The port is ours alone: a second listener must fail here, not share
    // the datagrams unseen.
    if (IdUDPServer->bind(m_settings.address, m_settings.port, QUdpSocket::DontShareAddress)) return true;
    const QString text = QString("Cannot listen on UDP port %1 at %2: %3")
                             .arg(m_settings.port)
                             .arg(m_settings.address.toString(), IdUDPServer->errorString());
    ALStatusBar->setPanelText(0, text);
    auto* box = new QMessageBox(QMessageBox::Warning, m_settings.programName, text, QMessageBox::Ok, this);
    box->setObjectName("BindError");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

void TFrmDebug::IdUDPServerUDPRead() {
    while (IdUDPServer->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = IdUDPServer->receiveDatagram();
        const QByteArray data = datagram.data();
        addDatagram(std::string(data.constData(), static_cast<std::size_t>(data.size())), datagram.senderAddress());
    }
}

void TFrmDebug::addDatagram(const std::string& bytes, const QHostAddress& sender) {
    for (std::string& line : splitLines(bytes)) appendLine(std::move(line));
    QHostAddress shown = sender;
    bool isV4 = false;
    const quint32 v4 = sender.toIPv4Address(&isV4);
    if (isV4) shown = QHostAddress(v4);  // a mapped IPv6 sender reads as its IPv4 address
    ALStatusBar->setPanelText(0, "Remote IP : " + shown.toString());
}

void TFrmDebug::appendLine(std::string line) {
    MemDebug->appendPlainText(components::fromAnsi(line));
    m_lines.push_back(std::move(line));
}

void TFrmDebug::ToolBtnDebugClearClick() {
    MemDebug->clear();
    m_lines.clear();
}

void TFrmDebug::ToolBtnDebugExitClick() {
    IdUDPServer->close();
    close();
}

void TFrmDebug::ToolBtnDebugSaveClick() {
    std::string text;
    for (const std::string& line : m_lines) text += line + "\r\n";
    const platform::WriteStatus status = platform::writeFile(m_settings.logFile.toStdString(), text);
    if (status) return;
    const QString message = QString("Cannot save %1: %2")
                                .arg(m_settings.logFile, QString::fromStdString(platform::errorText(status.error)));
    ALStatusBar->setPanelText(0, message);
    QMessageBox::warning(this, m_settings.programName, message);
}

}  // namespace tracelet
