/*
 * Opens a line to a device as a COM port, a TCP socket or an FTP connection, moves raw bytes over
 * the first two, and closes them again. The line kind and link kind in the run's configuration
 * decide both how open_tty_hd opens the line and which read and write rules apply later. A COM
 * line needs init_dfue_hd after the open and before bytes are exchanged; endehdlc puts the device
 * settings back and closes. Results travel as a Status or byte count, while the error number and
 * text go into the run's telegram record for the log. Waits are cut into short ticks so that a
 * break is noticed and a replaced clock can drive time.
 */
#include "ovrix_link/port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/clock.h"
#include "platform/winsock_errors.h"

namespace ovrix::link {
namespace {

// Smaller values make a break noticed sooner, at the price of more wake-ups.
constexpr std::uint32_t kSliceMs = 10;        // one tick: the grain of every wait here
constexpr std::uint32_t kSocketReadMs = 100;  // the select of a socket read
constexpr std::uint32_t kComReadMs = 20;      // the read total of a configured COM device
constexpr int kSendWaitMs = 10'000;           // room in the socket's send buffer
constexpr std::size_t kSliceBytes = 127;      // writes on line kind 2
constexpr std::uint32_t kSlicePauseMs = 50;
// report cuts longer texts to this length before storing them in the telegram record.
constexpr std::size_t kMessageText = 229;
constexpr const char* kNoConnectionText = ">no connection";

// Does nothing on either call, so the connect loops can call their diagnostics without first
// testing whether there are any.
class NoNetDiagnostics : public NetDiagnostics {
public:
    void net_ping(const std::string&, int) override {}
    void net_tracert(const std::string&, int, int) override {}
};

std::string systemText(int error) { return std::strerror(error); }

}  // namespace

// Link kind 5 is treated as 4 before the choice, so (3, 5) gives Ftp just as (3, 4) does. Line
// kind 2 ignores the link kind and gives Socket; a line kind outside 1 to 4 gives ComDevice unless
// the link kind is 4 or 5.
Opening openingOf(std::uint16_t lineKind, std::uint8_t linkKind) {
    if (linkKind == 5) linkKind = 4;
    switch (lineKind) {
        case 1: return linkKind == 4 ? Opening::Ftp : Opening::ComDevice;
        case 2: return Opening::Socket;
        case 3:
            if (linkKind == 1) return Opening::Socket;
            if (linkKind == 4) return Opening::Ftp;
            return Opening::ComDevice;
        case 4: return linkKind == 4 ? Opening::Ftp : Opening::Socket;
        default: return linkKind == 4 ? Opening::Ftp : Opening::ComDevice;
    }
}

// Decides by configuration alone which byte rules hold, not by what is open. Line kind 3 follows
// the socket rules for every link kind except 2; a line kind outside 1 to 4 follows the COM rules.
bool bytesBySocket(std::uint16_t lineKind, std::uint8_t linkKind) {
    switch (lineKind) {
        case 1: return false;
        case 2: return true;
        case 3: return linkKind != 2;
        case 4: return true;
        default: return false;
    }
}

// Out-of-range choices fall back instead of failing: a parity other than 'e' or 'o' becomes 'n',
// and stop bits other than 2 become 1. Flow control 0 and 1 both mean none; only values above 1
// switch on RTS/CTS. Baud rate and data bits pass through unchanged.
platform::SerialSettings serialSettingsOf(const EdvConf& c) {
    platform::SerialSettings s;
    s.baud = c.baudrate;
    s.dataBits = c.databits;
    s.parity = c.parity == 'e' || c.parity == 'o' ? c.parity : 'n';
    s.stopBits = c.stopbits == 2 ? 2 : 1;
    s.flow = c.flowControl > 1 ? platform::FlowControl::RtsCts : platform::FlowControl::None;
    return s;
}

// A caller may pass the run's own records; the address comparison then skips copying a record onto
// itself. The methods below read their settings from the run, so the records must be in place
// before a line is opened.
void takeLinkRecords(Run& run, const EdvChan& channel, const HdlcAddress& address, const EdvConf& edv,
                     const QtrConf& conf) {
    if (&channel != &run.chan) run.chan = channel;
    if (&address != &run.hdlc) run.hdlc = address;
    if (&edv != &run.edvConf) run.edvConf = edv;
    if (&conf != &run.conf) run.conf = conf;
}

// The single instance is created on first use and shared by its callers; it holds no state, and
// the caller must not delete it.
NetDiagnostics& noNetDiagnostics() {
    static NoNetDiagnostics none;
    return none;
}

// Host lookup goes through the resolve member, which starts out as the platform's own lookup, so
// another can be put in its place before connecting.
Port::Port(Run& run, FtpClient& ftp, NetDiagnostics& net)
    : resolve(platform::resolveIpv4), m_run(run), m_ftp(ftp), m_net(net) {}

Port::~Port() = default;

// Looks at the COM device and the socket only. An FTP connection lives in the FTP client and does
// not make this true.
bool Port::isOpen() const { return (m_serial && m_serial->valid()) || (m_socket && m_socket->valid()); }

// The COM device wins if both are open. The pointer stays owned by this object and must not be
// kept across closeSocket, shutdownSocket, endehdlc or a new open.
platform::Stream* Port::stream() {
    if (m_serial && m_serial->valid()) return m_serial.get();
    if (m_socket && m_socket->valid()) return m_socket.get();
    return nullptr;
}

bool Port::socketKind() const { return bytesBySocket(m_run.conf._modart, m_run.conf._prot); }

void Port::statusText(const std::string& text, std::size_t width) {
    status_text(m_run, kStatusTextColumn, padTo(text, width));
}

// The telegram record must be filled before elog_from_tel, which takes the entry from it. The
// number stays in the record afterwards, and conn_socket relies on that for its return value.
void Port::report(Status status, std::uint16_t level, const std::string& text, std::uint8_t outputMode) {
    m_run.tel._Q_Nummer = status;
    m_run.tel._E_level = level;
    m_run.tel.messageText = cutTo(text, kMessageText);
    elog_from_tel(m_run.elog, m_run.tel);
    elog_show(m_run, outputMode);
}

// Looks for a break before the first tick and after each one, so even a wait of 0 ms checks once.
// A wait of 25 ms sleeps 10, 10 and 5.
int Port::os_msleep(std::uint32_t milliseconds) {
    checkBreak(m_run);
    for (std::uint32_t done = 0; done < milliseconds; done += kSliceMs) {
        platform::clock().sleepMs(std::min(kSliceMs, milliseconds - done));
        checkBreak(m_run);
    }
    return 0;
}

// The product is 32 bits wide, so seconds must not exceed 4,294,967.
void Port::os_sleep(std::uint32_t seconds) { os_msleep(seconds * 1000); }

// Returns early once data is there, but only with an open line and a clock that waits in real
// time; otherwise the full time is slept. It does not tell which case occurred, so the caller has
// to read to find out. In the early-return case a break is looked for only before and after the
// wait.
void Port::waitReadableMs(std::uint32_t milliseconds) {
    platform::Clock& clock = platform::clock();
    platform::Stream* line = stream();
    if (line == nullptr || !clock.waitsInRealTime()) {
        os_msleep(milliseconds);
        return;
    }
    checkBreak(m_run);
    platform::Waitable* items[] = {line};
    bool ready[1] = {false};
    platform::waitReadable(items, ready, platform::Deadline::in(milliseconds, clock));
    checkBreak(m_run);
}

// Reads in ticks until something other than a timeout happens or ms is used up. With ms = 25 on
// the system clock the reads wait about 10, 10 and 5 ms, followed by one that does not wait. With
// ms = 0 there is still one read.
platform::IoResult Port::readWithin(platform::Stream& stream, std::span<std::uint8_t> buffer, std::uint32_t ms) {
    platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.millis();
    for (;;) {
        const std::uint64_t waited = clock.millis() - start;
        const auto slice =
            static_cast<std::uint32_t>(waited >= ms ? 0 : std::min<std::uint64_t>(kSliceMs, ms - waited));
        // On the system clock a slice is a real wait that ends when data
        // comes; a replaced clock is slept on, so it decides when time passes.
        const bool real = clock.waitsInRealTime();
        const platform::IoResult r =
            stream.read(buffer, real ? platform::Deadline::in(slice, clock) : platform::Deadline::now());
        // A timeout is passed on only after a read with an empty slice. That last read picks up
        // bytes that arrived during the final sleep on a replaced clock.
        if (r.status != platform::IoStatus::Timeout || slice == 0) return r;
        if (!real) clock.sleepMs(slice);
        checkBreak(m_run);
    }
}

// A positive result is the number of bytes read. Zero can mean a timeout, a peer that closed or a
// failed COM device; m_lineEnded tells a quiet line from one that has ended. Only the socket rules
// return -1.
int Port::os_read(std::span<std::uint8_t> buffer) {
    platform::Stream* line = stream();
    // Set afresh on each call, so an earlier end of line does not stick once a stream is open
    // again.
    m_lineEnded = line == nullptr;
    if (socketKind()) {
        if (line == nullptr) {
            log_dbg(m_run, 8, "os_read: recv from socket %d failed [%s]\n", -1, systemText(EBADF).c_str());
            log_dbg(m_run, 8, "os_read: WSAGetLastError=%d \n", 10038);
            return -1;
        }
        const platform::IoResult r = readWithin(*line, buffer, kSocketReadMs);
        switch (r.status) {
            case platform::IoStatus::Ok:
                log_dbg(m_run, 2, "os_read: recv %d bytes (of %d)\n", static_cast<int>(r.bytes),
                        static_cast<int>(buffer.size()));
                return static_cast<int>(r.bytes);
            case platform::IoStatus::Timeout:
                log_dbg(m_run, 8, "os_read: read socket %d timed out at=%s", 0, time_stamp().c_str());
                return 0;
            case platform::IoStatus::Closed: m_lineEnded = true; return 0;  // the peer closed: recv gives 0
            case platform::IoStatus::Error:
                m_lineEnded = true;
                log_dbg(m_run, 8, "os_read: recv from socket %d failed [%s]\n", 0, systemText(r.error).c_str());
                log_dbg(m_run, 8, "os_read: WSAGetLastError=%d \n", platform::winsockError(r.error));
                log_dbg(m_run, 8, "os_read: buf=%s  nNumberOfBytesToRead=%d \n", "", static_cast<int>(buffer.size()));
                return -1;
        }
        return -1;
    }
    // Under the COM rules a missing or failed device gives 0 and not -1, so here m_lineEnded is
    // the only sign of trouble the caller gets.
    if (line == nullptr) {
        log_dbg(m_run, 2, "osutil        : ReadFile: rc = %d\n", 0);
        return 0;
    }
    const platform::IoResult r = readWithin(*line, buffer, kComReadMs);
    if (r.status == platform::IoStatus::Error || r.status == platform::IoStatus::Closed) {
        log_dbg(m_run, 2, "osutil        : ReadFile: rc = %d\n", 0);
        m_lineEnded = true;
        return 0;
    }
    return static_cast<int>(r.bytes);
}

// Three ways to write: a COM device gets one write with a time limit that grows with the length,
// line kind 2 gets long data in slices, and other socket lines get one write. The COM way returns
// the bytes taken even when the write failed; the socket ways use -1 for a failed single write.
int Port::os_write(std::span<const std::uint8_t> data) {
    platform::Stream* line = stream();
    if (!socketKind()) {
        // The write time-outs of a configured COM device: 100 ms per byte
        // and 100 ms more.
        const int waitMs = static_cast<int>(std::min<std::size_t>(100 * data.size() + 100, 600'000));
        // For 50 bytes the limit is 5,100 ms; from 5,999 bytes on it stays at 600,000 ms, which
        // also keeps the cast to int in range.
        const platform::IoResult r =
            line ? line->write(data, platform::Deadline::in(static_cast<std::uint64_t>(waitMs))) : platform::IoResult{};
        if (r.status == platform::IoStatus::Closed || r.status == platform::IoStatus::Error) m_lineEnded = true;
        if (!r.ok()) log_dbg(m_run, 2, "osutil        : WriteFile: rc = %d\n", 0);
        return static_cast<int>(r.bytes);
    }
    // Folds a missing line and every unsuccessful write into -1, and marks the line as ended when
    // the stream reports closed or an error. A mere timeout does not mark it.
    auto send = [&](std::span<const std::uint8_t> part) -> int {
        if (line == nullptr) return -1;
        const platform::IoResult r = line->write(part, platform::Deadline::in(kSendWaitMs));
        // A peer that closed the socket takes nothing any more.
        if (r.status == platform::IoStatus::Closed || r.status == platform::IoStatus::Error) m_lineEnded = true;
        return r.ok() ? static_cast<int>(r.bytes) : -1;
    };
    if (m_run.conf._modart != 2) {
        const int sent = send(data);
        if (sent < 0) log_dbg(m_run, 2, "osutil        : WriteFile: ret = %d\n", sent);
        return sent;
    }
    // The longest single write equals one slice: 127 bytes go out at once, 128 go out as 127 and
    // 1.
    if (data.size() < 128) {
        const int sent = send(data);
        if (sent <= 0) log_dbg(m_run, 8, "os_write: write failed [%s]\n", systemText(EPIPE).c_str());
        return sent;
    }
    // The scales of line kind 2 take a long write in slices of 127 bytes
    // with a pause after each.
    int written = 0;
    // 300 bytes go out as 127, 127 and 46, with 50 ms after each, the last included, so the call
    // takes at least 150 ms. The result adds up only the slices that were accepted, so compare it
    // with the data size.
    for (std::size_t done = 0, cycle = 0; done < data.size(); done += kSliceBytes, ++cycle) {
        const std::span<const std::uint8_t> part = data.subspan(done, std::min(kSliceBytes, data.size() - done));
        const int sent = send(part);
        if (sent <= 0) {
            log_dbg(m_run, 8, "os_write: write failure acyc = %d\n", static_cast<int>(cycle));
            log_dbg(m_run, 8, "os_write: write failure aok = %d\n", written);
            log_dbg(m_run, 8, "os_write: write failure errno = %d\n", EPIPE);
        } else {
            written += sent;
            log_dbg(m_run, 8, "os_write: aok = %d\n", written);
        }
        os_msleep(kSlicePauseMs);
    }
    return written;
}

// Writes straight to the COM device whatever the configured kinds are, at most 65,535 bytes per
// call. It reports a status instead of a count and leaves m_lineEnded alone. The time limit has no
// cap here: the longest write gets 6,553,600 ms.
Status Port::com_write(std::span<const std::uint8_t> data) {
    const std::span<const std::uint8_t> part = data.first(std::min<std::size_t>(data.size(), 0xFFFF));
    const int waitMs = static_cast<int>(100 * part.size() + 100);
    const platform::IoResult r = m_serial
                                     ? m_serial->write(part, platform::Deadline::in(static_cast<std::uint64_t>(waitMs)))
                                     : platform::IoResult{};
    if (!r.ok()) {
        log_dbg(m_run, 6, "com_write     : WriteFile: rc = %d\n", 0);
        return kComWriteError;
    }
    return RET_OK;
}

// On entry length is the number of bytes wanted, on return the number received; without an open
// device it is left untouched. time counts in units of 10 ms, so 50 allows 500 ms for the whole
// read. Running out of time still returns RET_OK, so the caller must check length for a short
// read.
Status Port::com_reos(std::span<std::uint8_t> buffer, std::uint16_t& length, std::uint16_t time) {
    if (!m_serial || !m_serial->valid()) return kComSetupError;
    const std::size_t want = std::min<std::size_t>(length, buffer.size());
    const std::uint64_t start = platform::clock().millis();
    const std::uint64_t total = static_cast<std::uint64_t>(time) * 10;
    std::size_t got = 0;
    while (got < want) {
        const std::uint64_t waited = platform::clock().millis() - start;
        if (waited >= total) break;
        // Only the time that remains is passed on, so bytes arriving in several pieces share one
        // limit: with 500 ms in all and 120 ms gone, the next read may take 380 ms.
        const platform::IoResult r =
            readWithin(*m_serial, buffer.subspan(got, want - got), static_cast<std::uint32_t>(total - waited));
        if (r.status == platform::IoStatus::Error || r.status == platform::IoStatus::Closed) {
            // Bytes that came before the failure are in the buffer, and length tells how many.
            length = static_cast<std::uint16_t>(got);
            log_dbg(m_run, 6, "com_reos      : ReadFile: rc = %d\n", 0);
            return kComReadError;
        }
        got += r.bytes;
    }
    length = static_cast<std::uint16_t>(got);
    return RET_OK;
}

void Port::com_restore() {
    if (m_serial) m_serial->restore();
}

// Needs the device opened by openComDevice; without one it returns kComSetupError. For socket
// kinds there is nothing to set and it succeeds at once.
Status Port::init_dfue_hd() {
    if (socketKind()) return RET_OK;
    platform::SerialPort* port = m_serial.get();
    // Saving has to come before configure, so that com_restore can bring back the settings the
    // device had before this program changed them.
    const bool saved = port != nullptr && port->save();
    log_dbg(m_run, 2, "init_dfue_hd  : GetCommState: fSuccess=%d\n", saved ? 1 : 0);
    log_dbg(m_run, 2, "init_dfue_hd  : GetCommTimeouts: fSuccess=%d\n", saved ? 1 : 0);
    if (!saved) return kComSetupError;

    const EdvConf& c = m_run.edvConf;
    const bool set = port->configure(serialSettingsOf(c));
    log_dbg(m_run, 2, "init_dfue_hd  : SetCommState: fSuccess=%d\n", set ? 1 : 0);
    if (!set) return kComSetupError;
    // RTS held on with the handshake; without it RTS and DTR are dropped.
    // A line without modem controls (a pseudo-terminal) refuses these,
    // which changes nothing for the bytes.
    if (c.flowControl > 1) {
        port->setLines(platform::kLineRts, true);
    } else {
        port->setLines(platform::kLineRts | platform::kLineDtr, false);
    }
    // Reads never block; os_read and com_reos wait by the clock.
    log_dbg(m_run, 2, "init_dfue_hd  : SetCommTimeouts: fSuccess=%d\n", 1);
    return RET_OK;
}

// Does nothing without a socket, so it can be called before each attempt. The COM device and
// m_lineEnded are not touched.
void Port::closeSocket() {
    if (m_socket) m_socket->close();
    m_socket.reset();
}

// Ends the sending side first, so the peer sees the end of the data, and then closes. Returns -1
// if no socket is open, otherwise the result of the close.
int Port::shutdownSocket() {
    if (!m_socket || !m_socket->valid()) return -1;
    m_socket->shutdownSend();
    const int rc = m_socket->close();
    m_socket.reset();
    return rc;
}

// Makes one connection attempt: create a socket, look up the host, start the connect without
// waiting, then poll its progress. messageKind is the output mode of the failure message and also
// picks its level. After a failed connect the socket still ends up in m_socket, and openSocket
// closes it.
Status Port::conn_socket(const std::string& host, std::int32_t portNumber, std::uint8_t messageKind) {
    Tel& tel = m_run.tel;
    QtrConf& conf = m_run.conf;
    log_dbg(m_run, 9, "conn_socket   : start connection at %s\n", time_stamp().c_str());
    tel._E_level = 0;
    // The function ends by returning this field, so a number left from an earlier error would turn
    // a good connection into a failure.
    tel._Q_Nummer = 0;
    closeSocket();
    int error = 0;
    // Telegrams go out as soon as they are written: a send writes a block
    // right behind the acknowledgement of the scale's last answer, which
    // would otherwise wait for the scale's delayed ACK of that segment.
    auto socket = std::make_unique<platform::TcpSocket>(platform::TcpSocket::create({.noDelay = true}, &error));
    if (!socket->valid()) {
        log_dbg(m_run, 9, "conn_socket   : socket error\n");
        statusText("socket error");
        return kSocketCreateError;
    }

    platform::Ipv4 address = 0;
    // 0xFFFFFFFF is the mark for text that is not a dotted address. The flag only decides whether
    // the debug line below is written; the lookup runs either way.
    const bool dotted = platform::inetAddr(host) != 0xFFFFFFFFu;
    const int lookup = resolve(host, address);
    if (lookup != 0) {
        switch (lookup) {
            case platform::kWsaHostNotFound:
                log_dbg(m_run, 9, "conn_socket   : gethostbyname: HOST_NOT_FOUND\n");
                statusText("gethostbyname: Host not found");
                break;
            case platform::kWsaTryAgain:
                log_dbg(m_run, 9, "conn_socket   : gethostbyname: TRY_AGAIN\n");
                statusText("gethostbyname: Try again");
                break;
            case platform::kWsaNoRecovery:
                log_dbg(m_run, 9, "conn_socket   : gethostbyname: NO_RECOVERY\n");
                statusText("gethostbyname: No recovery");
                break;
            case platform::kWsaNoData:
                log_dbg(m_run, 9, "conn_socket   : gethostbyname: NO_ADDRESS\n");
                statusText("gethostbyname: NO address");
                statusText("gethostbyname error");
                break;
            default: log_dbg(m_run, 9, "conn_socket   : gethostbyname: h_errno=%d\n", lookup); break;
        }
        // The socket made for this attempt goes with it.
        socket->close();
        report(kHostNotFound, 5, strf("%s %s[%s]", kNoConnectionText, host.c_str(), conf.telephoneNumber.c_str()), 1);
        return kHostNotFound;
    }
    if (dotted)
        log_dbg(m_run, 1, "conn_socket   : ioctlsocket: host %s[%s]", host.c_str(),
                platform::formatIpv4(address).c_str());
    // From here on the record holds the numeric address, which the failure messages below print in
    // brackets after the host name.
    conf.telephoneNumber = cutTo(platform::formatIpv4(address), 31);
    const platform::Endpoint to{address, static_cast<std::uint16_t>(portNumber)};

    int result = 0;
    // The deadline of now only starts the attempt. ETIMEDOUT therefore means that it is still
    // under way, which is why the log shows it as EINPROGRESS.
    const int first = socket->connect(to, platform::Deadline::now());
    log_dbg(m_run, 9, "conn_socket   : connect error=%d sockerr=%d\n", first == 0 ? 0 : -1,
            first == 0 ? 0 : platform::winsockError(first == ETIMEDOUT ? EINPROGRESS : first));
    if (first == 0) {
        result = 1;
    } else if (first == ETIMEDOUT) {
        // In progress: wait steps of (_modem_tmo + 1) x 50 ms, at most
        // retryLimit x 40 of them.
        log_dbg(m_run, 1, "conn_socket   : WSAGetLastError: %d\n", platform::kWsaWouldBlock);
        log_dbg(m_run, 9, "conn_socket   : connect status == EINPROGRESS\n");
        // With retryLimit 2 and _modem_tmo 1 there are about 80 steps of 100 ms, roughly 8
        // seconds. With retryLimit 0 the first pending answer already gives up.
        const std::int64_t limit = static_cast<std::int64_t>(m_run.edvConf.retryLimit) * 40;
        const std::uint32_t stepMs = (static_cast<std::uint32_t>(conf._modem_tmo) + 1) * 50;
        std::int64_t step = 0;
        const int number = socket->systemNumber();
        // A step on the system clock ends as soon as the attempt does; a
        // replaced clock is slept on, so it decides when time passes.
        const bool real = platform::clock().waitsInRealTime();
        while (result == 0) {
            const platform::ConnectProgress progress =
                socket->connectProgress(to, real ? platform::Deadline::in(stepMs) : platform::Deadline::now());
            if (progress == platform::ConnectProgress::Pending) {
                log_dbg(m_run, 8, "conn_socket   : connect socket %d timed out at=%s", number, time_stamp().c_str());
                if (++step > limit) {
                    result = -1;
                    break;
                }
                log_dbg(m_run, 8, "conn_socket   : loop=%ld : ret_stat=%i \n", static_cast<long>(step), result);
                // On the system clock connectProgress has already spent the step waiting, so
                // sleeping here as well would double the time.
                if (!real) os_msleep(stepMs);
            } else if (progress == platform::ConnectProgress::Connected) {
                log_dbg(m_run, 8, "conn_socket   : select socket %d set at=%s\n", number, time_stamp().c_str());
                result = 1;
            } else {
                // Readable and writable at once, or failed: no connection.
                log_dbg(m_run, 8, "conn_socket   : select socket %d default set at=%s\n", number, time_stamp().c_str());
                result = -1;
            }
        }
    } else {
        const int wsa = platform::winsockError(first);
        log_dbg(m_run, 1, "conn_socket   : WSAGetLastError: %d\n", wsa);
        log_dbg(m_run, 9, "conn_socket   : connect status != EINPROGRESS\n");
        statusText("connect error");
        report(kNoConnection, 6,
               strf("%s %s[%s] sockerr: %i", kNoConnectionText, host.c_str(), conf.telephoneNumber.c_str(), wsa), 1);
        result = -1;
    }

    // Ownership moves before the result is looked at, so after a failure the caller has to close
    // the member.
    m_socket = std::move(socket);
    if (result < 0) {
        const std::string text =
            strf("%s %s[%s] select: %i", kNoConnectionText, host.c_str(), conf.telephoneNumber.c_str(), result);
        log_dbg(m_run, 8, "conn_socket   : ret_stat: %s\n", text.c_str());
        // openSocket passes kind 3 on the last attempt and 1 before it, so only the final failure
        // is logged at level 6 and the earlier ones at 4.
        report(kNoConnection, messageKind == 3 ? 6 : 4, text, messageKind);
    } else {
        log_dbg(m_run, 9, "conn_socket   : connected\n");
        statusText("connected");
    }
    return tel._Q_Nummer;
}

Status Port::openSocket(EdvChan& channel) {
    QtrConf& conf = m_run.conf;
    const std::string when = time_stamp();
    // The connection always goes to IPAddr. Line kinds 2 and 4 therefore fill it from ddId, while
    // line kind 3 already has it and copies it the other way. These changes stay in the caller's
    // channel.
    if (conf._prot == 1) {
        if (conf._modart == 3) {
            channel.ddId = channel.IPAddr;
            os_msleep(100);
        } else if (conf._modart == 4) {
            channel.IPAddr = channel.ddId;
        }
    } else if (conf._prot == 2 && conf._modart == 2) {
        channel.IPAddr = channel.ddId;
    }
    log_dbg(m_run, 1, "open_tty_hd   : Connecting to server %s, port number %ld at %s\n", channel.IPAddr.c_str(),
            static_cast<long>(channel.PortAddr), when.c_str());
    statusText(
        strf("connecting to server %s (port number %ld)", channel.IPAddr.c_str(), static_cast<long>(channel.PortAddr)));
    // Retries need a non-zero _modem_tmo; without it there is one attempt. With _wcmd 3 there are
    // up to four, of kinds 1, 1, 1 and 3, and each is preceded by a ping.
    const std::int32_t limit = conf._modem_tmo != 0 ? conf._wcmd : 0;
    Status status = kNoConnection;
    for (std::int32_t attempt = 0; attempt <= limit && status != 0; ++attempt) {
        const std::uint8_t kind = attempt == limit ? 3 : 1;
        if (limit > 0) m_net.net_ping(channel.IPAddr, 128);
        status = conn_socket(channel.IPAddr, channel.PortAddr, kind);
        if (status > 1) closeSocket();
    }
    if (status == 0) {
        log_dbg(m_run, 1, "open_tty_hd   : Connected to socket %d\n", m_socket ? m_socket->systemNumber() : -1);
        statusText("connected ...");
    } else {
        log_dbg(m_run, 1, "open_tty_hd   : Connection to socket %d refused.\n", -1);
        // The route is traced only when a status row is in use.
        if (conf.statusRow >= 0) {
            statusText("refused ...", 52);
            m_net.net_tracert(channel.IPAddr, 3, 3000);
        }
    }
    return status;
}

// Tries again only after a refused or reset connection; another error ends the loop at once. The
// connection belongs to the FTP client under the configured channel number, so neither m_socket
// nor m_serial is set.
Status Port::openFtp(EdvChan& channel) {
    QtrConf& conf = m_run.conf;
    const std::int32_t limit = conf._modem_tmo != 0 ? conf._wcmd : 0;
    Status status = kNoConnection;
    for (std::int32_t attempt = 0; attempt <= limit && status != 0;) {
        if (limit > 0) m_net.net_ping(channel.IPAddr, 128);
        if (conf._modart == 3) channel.ddId = channel.IPAddr;
        const int chan = conf._ftpchan;
        log_dbg(m_run, 9, "open_tty_hd   : ftpchan=%d\n", chan);
        // Channel numbers run from 0 to 31. The check comes before the first FTP client call, and
        // the error is put into the telegram record directly, without a log entry.
        if (chan < 0 || chan > 31) {
            m_run.tel._E_level = 5;
            m_run.tel._Q_Nummer = kFtpChannelError;
            return kFtpChannelError;
        }
        log_dbg(m_run, 9, "open_tty_hd   : Setting passive to %ld\n", 1L);
        // The three options apply to the connect that follows, so they must be set before it, and
        // they are set anew for each attempt.
        m_ftp.fceSetInteger(chan, kFceOptionPassive, 1);
        log_dbg(m_run, 9, "open_tty_hd   : Setting blocking (while connecting) to %ld\n", 0L);
        m_ftp.fceSetInteger(chan, kFceOptionBlockingConnect, 0);
        log_dbg(m_run, 9, "open_tty_hd   : Setting maximum connect timeout to %ld milliseconds\n", 10000L);
        m_ftp.fceSetInteger(chan, kFceOptionConnectTimeout, 10000);
        statusText(strf("connecting to ftp server %s", channel.ddId.c_str()));
        log_dbg(m_run, 9, "open_tty_hd   : Connecting to '%s' at %s\n", channel.ddId.c_str(), time_stamp().c_str());
        const int rc = m_ftp.fceConnect(chan, channel.ddId, conf.ftpUser, conf.passwordText);
        // Counted before the result is examined, so that the pause below is skipped once no
        // further attempt is left.
        ++attempt;
        if (rc == 0) {
            std::string server;
            m_ftp.fceGetString(chan, kFceOptionServerAddress, server, 30);
            log_dbg(m_run, 1, "open_tty_hd   : Connected to ftp server IP %s at %s\n", server.c_str(),
                    time_stamp().c_str());
            statusText("connected ...");
            return RET_OK;
        }
        if (rc == kFceRefused || rc == kFceReset) {
            log_dbg(m_run, 1, "open_tty_hd   : Connection to ftp server %s refused at %s.\n", channel.ddId.c_str(),
                    time_stamp().c_str());
            if (conf.statusRow >= 0) {
                statusText("refused ...", 52);
                m_net.net_tracert(channel.IPAddr, 3, 3000);
            }
            status = static_cast<Status>(kFtpErrorBase - rc);
            // With _modem_tmo 4 the pause is 5,000 ticks.
            if (attempt <= limit) wait_ticks(m_run, (static_cast<std::uint32_t>(conf._modem_tmo) + 1) * 1000);
            continue;
        }
        // The connect error becomes the status only if the abort fails as well. Otherwise the
        // status stays kNoConnection, or the code of an earlier refused attempt.
        if (m_ftp.fceAbort(chan) < 0) status = static_cast<Status>(kFtpErrorBase - rc);
        break;
    }
    return status;
}

// Opens the device named in ddId but leaves its settings alone; init_dfue_hd applies them. A
// failure is logged here and marked in the telegram record as reported.
Status Port::openComDevice(EdvChan& channel) {
    log_dbg(m_run, 1, "open_tty_hd   : CreateFile(ddId=%s)\n", channel.ddId.c_str());
    int error = 0;
    auto port = std::make_unique<platform::SerialPort>(
        platform::SerialPort::open(platform::serialDevicePath(channel.ddId), &error));
    if (!port->valid()) {
        const std::string text = systemText(error);
        log_dbg(m_run, 1, "open_tty_hd   : CreateFile (%s) error: %s\n", channel.ddId.c_str(), text.c_str());
        report(kComOpenError, 5, strf("%s: %s", channel.ddId.c_str(), text.c_str()), kOutputBoth);
        m_run.tel.reported = 1;
        return kComOpenError;
    }
    // The member is replaced only after a successful open, so a failed one leaves the earlier
    // device in place.
    m_serial = std::move(port);
    log_dbg(m_run, 1, "open_tty_hd   : File handle=%x created.\n", 1u);
    return RET_OK;
}

// Starts from kNoConnection and lets the chosen way of opening replace it. The channel may come
// back changed, because the socket and FTP ways align its address fields.
Status Port::open_tty_hd(EdvChan& channel) {
    status_heading(m_run);
    Status status = kNoConnection;
    switch (openingOf(m_run.conf._modart, m_run.conf._prot)) {
        case Opening::Socket: status = openSocket(channel); break;
        case Opening::Ftp: status = openFtp(channel); break;
        case Opening::ComDevice: status = openComDevice(channel); break;
    }
    // A line opened afresh has not ended, whatever the old one did.
    if (status == RET_OK) m_lineEnded = false;
    return status;
}

// The settings must be restored while the device is still open, hence before the close. Each step
// tolerates a missing device or socket, so a second call does no harm. An FTP connection is not
// closed here.
void Port::endehdlc() {
    log_dbg(m_run, 2, "****** endehdlc() *****\n");
    com_restore();
    if (m_serial) m_serial->close();
    m_serial.reset();
    closeSocket();
}

}  // namespace ovrix::link
