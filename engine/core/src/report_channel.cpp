/*
 * Sends report lines as UDP datagrams to one destination kept in e.report. The channel must be
 * opened first; until then datagrams are silently skipped.
 */
#include "engine/report_channel.h"

#include <cstdio>

#include "engine/engine.h"
#include "platform/bytes.h"
#include "platform/net.h"
#include "platform/process.h"

namespace engine {

void OpenReportChannel(Engine& e, const std::string& address) {
    ReportState& c = e.report;
    // Opening again replaces the earlier socket. If no new one can be created, the whole process
    // ends with code 2.
    c.socket.close();
    int err = 0;
    c.socket = platform::UdpPort::open({}, {}, &err);
    if (!c.socket.valid()) {
        std::printf("Fehler: Der Socket konnte nicht erstellt werden, fehler code: %d\n", err);
        platform::exitProcess(2);
    }
    c.destination = {platform::inetAddr(address), kTracePort};
}

void SendTraceDatagram(Engine& e, const std::string& text) {
    ReportState& c = e.report;
    if (!c.socket.valid()) return;
    // strlen of the text: a line never carries its zero on the wire.
    c.lastSendOk = c.socket.sendTo(platform::asBytes(std::string_view(text.c_str())), c.destination).ok();
}

void ReportLine(Engine& e, const std::string& text) { reportLine(e, text); }

}  // namespace engine
