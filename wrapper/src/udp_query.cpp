#include <string>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "wrapper_core.h"

namespace wrapper {

std::string udpQuery(const platform::Endpoint& service, std::string_view request, std::uint32_t timeoutMs) {
    platform::UdpPort port = platform::UdpPort::open();
    if (!port.valid() || !port.sendTo(platform::asBytes(request), service).ok()) return {};
    const platform::Deadline deadline = platform::Deadline::in(timeoutMs);
    std::string received;
    std::uint8_t buffer[2048];
    for (;;) {
        if (deadline.passed()) return {};
        platform::Endpoint from;
        auto r = port.receiveFrom(buffer, &from, deadline);
        if (r.status == platform::IoStatus::Timeout || r.status == platform::IoStatus::Closed) return {};
        if (!r.ok()) return {};
        // Only the service itself may answer; anyone else on the machine
        // could otherwise put text into the caller's help screen.
        if (from.address != service.address || from.port != service.port) continue;
        received.append(reinterpret_cast<const char*>(buffer), r.bytes);
        auto end = received.find("\r\n");
        if (end != std::string::npos) return received.substr(0, end);
    }
}

std::string udpDmsVer(std::uint32_t timeoutMs) {
    return dmsVersionLine({platform::makeIpv4(127, 0, 0, 1), 18081}, timeoutMs);
}

std::string dmsVersionLine(const platform::Endpoint& service, std::uint32_t timeoutMs) {
    std::string line = udpQuery(service, "9;kQVela\r\n", timeoutMs);
    // The line is shown on a console and under the help menu: a lone LF or
    // CR would start lines of its own there, escape sequences would move
    // the cursor or clear the screen. Control characters are dropped.
    std::erase_if(line, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
    return line;
}

}  // namespace wrapper
