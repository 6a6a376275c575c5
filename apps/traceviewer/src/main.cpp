// Tracelet: the trace viewer. It listens on UDP port 1781 of every local
// address unless its command line says otherwise:
//   Tracelet [--address <IPv4 address>] [--port <number>]
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <string>

#include "platform/display.h"
#include "tracelet_window.h"

int main(int argc, char** argv) {
    // Asked before Qt starts: Qt ends the process when its platform fails.
    if (const std::string why = platform::windowSystemProblem(); !why.empty()) {
        std::fprintf(stderr, "%s\n", platform::noWindowMessage(why).c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tracelet");

    QCommandLineParser parser;
    parser.setApplicationDescription("Shows the engine's trace datagrams as they arrive.");
    parser.addHelpOption();
    const QCommandLineOption addressOption("address", "The local address to listen on (default 0.0.0.0).", "address",
                                           "0.0.0.0");
    const QCommandLineOption portOption("port", "The UDP port to listen on (default 1781).", "port", "1781");
    parser.addOption(addressOption);
    parser.addOption(portOption);
    parser.process(app);

    tracelet::TraceletSettings settings;
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535) {
        std::fprintf(stderr, "Tracelet: not a UDP port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    settings.port = static_cast<quint16>(port);
    if (!settings.address.setAddress(parser.value(addressOption))) {
        std::fprintf(stderr, "Tracelet: not an address: %s\n", qPrintable(parser.value(addressOption)));
        return 2;
    }

    tracelet::TFrmDebug window(settings);
    window.show();
    return app.exec();
}
