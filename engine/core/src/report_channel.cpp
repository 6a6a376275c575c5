#include "engine/report_channel.h"

#include <cstdio>

#include "engine/report.h"
#include "platform/bytes.h"
#include "platform/net.h"
#include "platform/process.h"

namespace engine {
namespace {

struct ReportChannel {
    platform::UdpPort socket;
    platform::Endpoint destination;
    bool lastSendOk = false;  // kept, read by nothing
};

ReportChannel& channel() {
    static ReportChannel c;
    return c;
}

}  // namespace

void OpenReportChannel(const std::string& address) {
    ReportChannel& c = channel();
    c.socket.close();
    int err = 0;
    c.socket = platform::UdpPort::open({}, {}, &err);
    if (!c.socket.valid()) {
        std::printf("Fehler: Der Socket konnte nicht erstellt werden, fehler code: %d\n", err);
        platform::exitProcess(2);
    }
    c.destination = {platform::inetAddr(address), kTracePort};
}

void SendTraceDatagram(const std::string& text) {
    ReportChannel& c = channel();
    if (!c.socket.valid()) return;
    // strlen of the text: a line never carries its zero on the wire.
    c.lastSendOk = c.socket.sendTo(platform::asBytes(std::string_view(text.c_str())), c.destination).ok();
}

void ReportLine(const std::string& text) { reportLine(text); }

}  // namespace engine
