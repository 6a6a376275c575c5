// Grabs the trace window offscreen, with a few lines as the engine sends
// them, into a PNG: tracelet_screenshot <file.png>
#include <QApplication>
#include <QHostAddress>
#include <QPixmap>
#include <cstdio>

#include "tracelet_window.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tracelet_screenshot <file.png>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tracelet::TraceletSettings settings;
    settings.address = QHostAddress::LocalHost;
    settings.port = 0;  // any free port: the picture needs no sender
    tracelet::TFrmDebug window(settings);
    window.show();
    const QHostAddress scale("127.0.0.1");
    window.addDatagram("-OPENTCP=FDEFAULT", scale);
    window.addDatagram("Netmap: 3 devices, departments 1 2", scale);
    window.addDatagram("Dev 1 Abt 1 Ger 1 open", scale);
    window.addDatagram("-CSVL=206  \xC4nderung gelesen: 12 S\xE4tze", scale);
    window.addDatagram("-CLOSETCP", scale);
    QApplication::processEvents();
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
