#include "engine/tcp_link.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/report_channel.h"
#include "link_text.h"
#include "platform/clock.h"
#include "platform/numconv.h"

namespace engine {
namespace {

// A 513-byte frame always fits an idle socket's send buffer; the bound only
// keeps a peer that stopped reading from holding the engine.
constexpr int kSendWaitMs = 5000;
constexpr std::size_t kPeekBytes = 1592;

void linkReport(Engine& e, const std::string& text) {
    if (e.config.log_level != 0) ReportLine(e, text);
}

int deviceRange(Engine& e) {
    EngineConfig& c = e.config;
    if (c.device_range < 1 || c.device_range > 63) clampDeviceRange(e);
    return c.device_range;
}

bool inRange(Engine& e, int n) { return n >= 1 && n <= deviceRange(e); }

// 32-bit tick arithmetic: the difference stays right across the wrap.
std::uint32_t ticks() { return static_cast<std::uint32_t>(platform::clock().millis()); }

// Reads until a whole frame has arrived, the peer closes or fails, or the
// deadline passes: the bytes got, and the size of the last read (-1: none).
std::size_t readWholeFrame(DeviceLink& d, records::TcpFrame& frame, platform::Deadline deadline, int& lastRead) {
    std::size_t got = 0;
    lastRead = -1;
    while (d.connected && got < frame.size() && !deadline.passed()) {
        const platform::IoResult r = d.socket.read(std::span(frame).subspan(got), deadline);
        if (!r.ok()) break;  // the deadline passed, the peer closed or failed
        got += r.bytes;
        lastRead = static_cast<int>(r.bytes);
    }
    return got;
}

// At the trace level the log shows every answer dropped as stale, so that a
// scale that repeats itself can be told from one that lost a record.
void traceDropped(Engine& e, int n, const records::Telegram& answer, const char* why) {
    if (e.config.log_level < 5) return;
    writeLog(e, 20000, "kq_tcp",
             linkText("DID %d: answer dropped (%s): Kennung %d Steu %04X Abt %d", n, why, answer.Ken, answer.Steu,
                      answer.Abt));
}

}  // namespace

std::uint16_t ScalePortBase() { return records::scalePort(); }

std::uint32_t ParseDottedIp(const char* text) {
    if (!text || !*text) return 0;
    const std::string s(text);
    std::uint32_t result = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4 && start <= s.size(); ++part) {
        const std::size_t dot = s.find('.', start);
        std::string piece = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (piece.size() > 19) piece.resize(19);
        result |= (static_cast<std::uint32_t>(platform::atoi32(piece)) & 0xFF) << (8 * part);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return result;
}

void SetBaseAddress(Engine& e, const std::string& address) {
    LinkState& l = e.link;
    l.base = platform::inetAddr(address);
    l.expectedNetwork = platform::lastOctet(l.base);
}

void SetPortMapping(Engine& e, int portMapping) {
    e.link.portMode = portMapping > 1 ? 1 : portMapping < 0 ? 0 : portMapping;
}

int ExpectedNetworkByte(const LinkState& link) { return link.expectedNetwork; }

bool DeviceEndpoint(const LinkState& l, int n, platform::Endpoint& out) {
    const auto at = records::scaleEndpoint(l.base, l.portMode, l.portBase, n);
    if (!at) return false;
    out = *at;
    return true;
}

int CreateDeviceSocket(Engine& e, int n) {
    if (n < 1 || n > kMaxDevices) return -1;
    DeviceLink& d = e.link.devices[static_cast<std::size_t>(n)];
    if (d.socket.valid()) return 0;
    d.connected = false;
    int err = 0;
    d.socket = platform::TcpSocket::create(
        {.reuseAddress = true, .noDelay = true, .keepAlive = false, .lingerSeconds = 20}, &err);
    return d.socket.valid() ? 0 : (err ? err : -1);
}

int CloseDeviceSocket(Engine& e, int n) {
    if (n < 1 || n > kMaxDevices) return -1;
    DeviceLink& d = e.link.devices[static_cast<std::size_t>(n)];
    // A closed socket is none with both flags cleared, so a later send
    // neither trusts a dead connection nor waits for a frame that cannot come.
    d.connected = false;
    d.outstanding = false;
    d.socket.shutdownSend();
    return d.socket.close();
}

int CreateAllSockets(Engine& e) {
    int failed = -1;
    for (int n = 1; n <= deviceRange(e); ++n) {
        if (CreateDeviceSocket(e, n) != 0 && failed == -1) failed = n;
    }
    return failed;
}

int CloseAllSockets(Engine& e) {
    int failed = -1;
    for (int n = 1; n <= kMaxDevices; ++n) {
        if (!e.link.devices[static_cast<std::size_t>(n)].socket.valid()) continue;
        if (CloseDeviceSocket(e, n) != 0 && failed == -1) failed = n;
    }
    return failed;
}

void ResetDeviceCounters(Engine& e) {
    LinkState& l = e.link;
    for (int n = 1; n <= deviceRange(e); ++n) {
        l.failCount[static_cast<std::size_t>(n)] = 0;
        l.devices[static_cast<std::size_t>(n)].outstanding = false;
    }
}

int ZnOpenTcp(Engine& e, const std::string& address, int portMapping) {
    // The sockets layer needs no start-up here; its failure codes -1 and -2
    // cannot occur.
    SetBaseAddress(e, address);
    SetPortMapping(e, portMapping);
    e.link.portBase = ScalePortBase();
    // An open while open closes the old sockets first: abandoning them would
    // leak a handle per device and open.
    CloseAllSockets(e);
    const int failed = CreateAllSockets(e);
    ResetDeviceCounters(e);
    if (failed != -1) {
        linkReport(e, "<init_tcp>Err\r\n");
        return failed;
    }
    linkReport(e, linkText("<init_tcp %s:%d>\r\n", e.config.ip_offset.c_str(), e.config.device_range));
    return 0;
}

void ExitTcp(Engine& e) {
    CloseAllSockets(e);
    linkReport(e, "<exit tcp>\r\n");
    platform::clock().sleepMs(kCloseWaitMs);
    CloseLinkUdp(e);
}

bool DeviceConnected(const LinkState& link, int n) {
    return n >= 1 && n <= kMaxDevices && link.devices[static_cast<std::size_t>(n)].connected;
}

std::uint32_t DeviceFailureCount(const LinkState& link, int did) {
    return did >= 0 && did <= kMaxDevices ? link.failCount[static_cast<std::size_t>(did)] : 0;
}

int ConnectDevice(Engine& e, int n) {
    if (n < 1 || n > kMaxDevices) return -1;
    DeviceLink& d = e.link.devices[static_cast<std::size_t>(n)];
    platform::Endpoint at;
    if (!d.socket.valid() || !DeviceEndpoint(e.link, n, at)) return -1;
    // A refused connect ends the wait as early as a good one; only SO_ERROR
    // tells them apart.
    return d.socket.connect(at, platform::Deadline::in(kConnectWaitMs)) == 0 ? 0 : -1;
}

namespace {

// Device n owes no answer when a request goes out to it, so whatever it has
// sent is stale: an answer sent twice (a repeating switch, a confused
// firmware) or one that came after its request was given up. Read later it
// would be taken for the answer to the new request, so it is read and
// dropped now, whole frames at a time. False when the stream is out of step
// (a frame that does not complete) or does not stop by the drop wait.
bool dropQueuedAnswers(Engine& e, int n) {
    DeviceLink& d = e.link.devices[static_cast<std::size_t>(n)];
    const platform::Deadline deadline = platform::Deadline::in(kDropWaitMs);
    while (PeekDevice(e, n) > 0) {
        records::TcpFrame frame{};
        int lastRead = -1;
        if (deadline.passed() || readWholeFrame(d, frame, deadline, lastRead) < frame.size()) return false;
        std::uint8_t network = 0;
        records::Telegram stale;
        records::readAnswerFrame(frame, network, stale);
        traceDropped(e, n, stale, "sent before the request");
    }
    return true;
}

}  // namespace

int SendFrame(Engine& e, int n, const records::Telegram& request) {
    if (!inRange(e, n)) return -1;
    DeviceLink& d = e.link.devices[static_cast<std::size_t>(n)];
    if (d.outstanding) return -1;
    if (!d.connected && ConnectDevice(e, n) == 0) d.connected = true;
    if (!d.connected) return -1;
    if (!dropQueuedAnswers(e, n)) {
        CloseDeviceSocket(e, n);
        return -1;
    }
    records::TcpFrame frame{};
    if (!records::buildRequestFrame(request, frame)) return -1;
    const platform::IoResult r = d.socket.write(frame, platform::Deadline::in(kSendWaitMs));
    d.outstanding = true;
    return r.ok() ? static_cast<int>(r.bytes) : -1;
}

int OpenLinkUdp(Engine& e) {
    int err = 0;
    e.link.udp = platform::UdpPort::open({}, {.reuseAddress = true, .lingerSeconds = 20}, &err);
    return e.link.udp.valid() ? 0 : (err ? err : -1);
}

void CloseLinkUdp(Engine& e) { e.link.udp.close(); }

int SendDatagram(Engine& e, int n, const std::uint8_t* data, std::size_t length) {
    platform::Endpoint at;
    if (!DeviceEndpoint(e.link, n, at)) return -1;
    // The four bytes before 0x09 are zeros: the sender never set them, and
    // stack garbage must not leave the host.
    const std::vector<std::uint8_t> datagram = records::buildLinkDatagram(std::span(data, length));
    const platform::IoResult r = e.link.udp.sendTo(datagram, at);
    return r.ok() ? static_cast<int>(r.bytes) : -1;
}

int TcpWriteFrame(Engine& e, const records::Telegram& request) {
    LinkState& l = e.link;
    const int did = request.DID;
    if (did > kMaxDevices) return 2;  // no table place; SendFrame would refuse it anyway
    const auto slot = static_cast<std::size_t>(did);
    const std::uint32_t now = ticks();
    if (l.failCount[slot] != 0) {
        const std::uint32_t since = now - l.failTime[slot];
        if (since < kBackOffFirstMs) return 2;
        if (l.failCount[slot] == 1) {
            l.failCount[slot] = 2;
            return 2;
        }
        if (since < kBackOffSecondMs) return 2;
        if (CreateDeviceSocket(e, did) != 0) {
            --l.failCount[slot];
            return 2;
        }
        l.failCount[slot] = 0;
        l.devices[slot].outstanding = false;
    }
    const int wireLen = request.Len + 10;
    if (SendFrame(e, did, request) < 0) {
        linkReport(e, linkText("<WRITE> DID: %d Len: %d Kennung: %d TIMEOUT\r\n", did, wireLen, request.Ken));
        ++l.failCount[slot];
        l.failTime[slot] = now;
        CloseDeviceSocket(e, did);
        OpenLinkUdp(e);
        SendDatagram(e, did, records::kResetData, sizeof records::kResetData);
        CloseLinkUdp(e);
        return 2;
    }
    linkReport(e, linkText("<WRITE> DID: %d Len: %d Kennung: %d OK\r\n", did, wireLen, request.Ken));
    return 1;
}

int SendRequest(Engine& e, records::Telegram& request) {
    request.Node = 255;
    // Len + 10 is the wire's length field; above 508 it does not fit a frame.
    if (request.Len + 10 >= 509) return 4;
    const int r = TcpWriteFrame(e, request);
    return r == 1 ? 1 : r == 2 ? 2 : 3;
}

int PeekDevice(Engine& e, int n) {
    if (n < 1 || n > kMaxDevices) return -1;
    DeviceLink& d = e.link.devices[static_cast<std::size_t>(n)];
    if (!d.connected || !d.socket.valid()) return -1;
    std::array<std::uint8_t, kPeekBytes> buffer;
    return d.socket.peek(buffer);
}

int ReceiveFrame(Engine& e, int n, records::Telegram& answer, platform::Deadline deadline) {
    if (!inRange(e, n)) return -1;
    DeviceLink& d = e.link.devices[static_cast<std::size_t>(n)];
    if (!d.connected && ConnectDevice(e, n) == 0) d.connected = true;
    records::TcpFrame frame{};
    int lastRead = -1;
    const std::size_t got = readWholeFrame(d, frame, deadline, lastRead);
    std::uint8_t network = 0;
    if (got < frame.size()) {
        // The peer closed, failed, or sent part of a frame and went quiet:
        // the stream is out of step, so the connection is given up.
        linkReport(e, linkText("<READ> DID %d Len %d\r\n", n, -1));
        records::readAnswerFrame(frame, network, answer);
        CloseDeviceSocket(e, n);
        return -1;
    }
    records::readAnswerFrame(frame, network, answer);
    // A scale's Len never reaches past the 497 data bytes.
    answer.Len = static_cast<std::uint16_t>(answer.dataLength());
    int result = lastRead;
    if (!records::networkByteAccepted(network, e.link.expectedNetwork, e.link.portMode)) result = -2;
    d.outstanding = false;
    linkReport(e, linkText("<READ> DID %d Len %d\r\n", n, result < 0 ? result : frame[3] | frame[4] << 8));
    return result;
}

namespace {

// A scale that closed a connection on which it owed no answer (it restarted,
// or dropped an idle link) has sent nothing to read: taking its end of
// stream for an answer would count a phantom one and leave the real answer
// for the next request. Its socket is replaced by a fresh one, which
// connects at the next send. True when device n was such a device.
bool replaceIdleClosed(Engine& e, int n) {
    if (e.link.devices[static_cast<std::size_t>(n)].outstanding || PeekDevice(e, n) >= 0) return false;
    CloseDeviceSocket(e, n);
    CreateDeviceSocket(e, n);
    return true;
}

// The connected devices, lowest number first, and which of them have bytes
// (or an end of stream) to read by the deadline.
struct Readiness {
    std::vector<platform::Waitable*> streams;
    std::vector<int> owners;
    std::unique_ptr<bool[]> ready;
    int count = 0;
};

Readiness waitForDevices(Engine& e, platform::Deadline deadline) {
    Readiness r;
    for (int n = 1; n <= deviceRange(e); ++n) {
        DeviceLink& d = e.link.devices[static_cast<std::size_t>(n)];
        if (!d.connected || !d.socket.valid()) continue;
        r.streams.push_back(&d.socket);
        r.owners.push_back(n);
    }
    r.ready = std::make_unique<bool[]>(r.streams.size());
    if (!r.streams.empty()) {
        r.count = platform::waitReadable(r.streams, std::span<bool>(r.ready.get(), r.streams.size()), deadline);
    }
    return r;
}

}  // namespace

int TcpDataAvailable(Engine& e) {
    const Readiness r = waitForDevices(e, platform::Deadline::now());
    if (r.count <= 0) return 0;
    for (std::size_t i = 0; i < r.streams.size(); ++i) {
        if (r.ready[i] && !replaceIdleClosed(e, r.owners[i])) return 1;
    }
    return 0;
}

int TcpReadFrame(Engine& e, records::Telegram& answer) {
    return TcpReadFrameBy(e, answer, platform::Deadline::in(kAnswerWaitMs));
}

int TcpReadFrameBy(Engine& e, records::Telegram& answer, platform::Deadline deadline) {
    e.link.lastReadDevice = 0;
    e.link.lastReadOwed = false;
    for (;;) {
        const Readiness r = waitForDevices(e, deadline);
        // Lowest device number first, whichever device the request went to.
        for (std::size_t i = 0; i < r.streams.size(); ++i) {
            if (!r.ready[i]) continue;
            const int n = r.owners[i];
            if (PeekDevice(e, n) == 0) continue;  // woken without data: nothing to read yet
            if (replaceIdleClosed(e, n)) continue;
            e.link.lastReadDevice = n;
            e.link.lastReadOwed = e.link.devices[static_cast<std::size_t>(n)].outstanding;
            const int r = ReceiveFrame(e, n, answer, deadline);
            if (r >= 0) return 1;
            if (r == -2) {
                linkReport(e, "<READ> ERROR Verbund\r\n");
                return 3;
            }
            linkReport(e, linkText("<READ> ERROR: %d\r\n", r));
            return 2;
        }
        if (deadline.passed()) {
            linkReport(e, "<READ> TIMEOUT\r\n");
            return 2;
        }
    }
}

int CheckResponse(Engine& e, records::Telegram& answer) {
    return CheckResponseBy(e, answer, platform::Deadline::in(kAnswerWaitMs));
}

int CheckResponseBy(Engine& e, records::Telegram& answer, platform::Deadline deadline) {
    const int r = TcpReadFrameBy(e, answer, deadline);
    return r == 1 ? 0 : r == 3 ? 2 : 1;
}

void DropAnswer(Engine& e, const records::Telegram& answer, const char* why, bool stillOwed) {
    const int n = e.link.lastReadDevice;
    if (n < 1 || n > kMaxDevices) return;
    // The read cleared the device's flag; the answer it owes is still to come.
    if (stillOwed && e.link.lastReadOwed && e.link.devices[static_cast<std::size_t>(n)].connected) {
        e.link.devices[static_cast<std::size_t>(n)].outstanding = true;
    }
    traceDropped(e, n, answer, why);
}

int UdpSendTo(platform::UdpPort& port, const std::uint8_t* data, std::size_t length, platform::Ipv4 address,
              std::uint16_t portNumber) {
    const platform::IoResult r = port.sendTo(std::span(data, length), {address, portNumber});
    return r.ok() ? static_cast<int>(r.bytes) : -1;
}

int UdpWaitReadable(platform::UdpPort& port, platform::Deadline deadline) {
    return port.waitReadable(deadline) ? 1 : 0;
}

int UdpReceive(platform::UdpPort& port, std::uint8_t* buffer, std::size_t size) {
    if (!port.valid()) return -16;
    const platform::IoResult r = port.receiveFrom(std::span(buffer, size), nullptr, platform::Deadline::now());
    if (r.ok()) return static_cast<int>(r.bytes);
    return r.status == platform::IoStatus::Timeout ? -14 : -16;
}

}  // namespace engine
