#pragma once
// Port access: the one line of the run. A COM device opened exclusively, a
// TCP stream socket, or a connection of the FTP client library. The line
// kind (_modart) and the link kind (_prot) choose how it opens and how
// bytes move:
//
//   line kind  link kind  bytes (os_read/os_write)   opening (open_tty_hd)
//   1          4          COM device, configured     FTP connection
//   1          other      COM device, configured     COM device
//   2          any        socket                     socket connect
//   3          1          socket                     socket connect
//   3          2          COM device, configured     COM device
//   3          4          socket                     FTP connection
//   3          other      socket                     COM device
//   4          4          socket                     FTP connection
//   4          other      socket                     socket connect
//   other      4          COM device, configured     FTP connection
//   other      other      COM device, configured     COM device
//
// Link kind 5 opens as link kind 4: its listings and its requests need the
// FTP connection, so it connects on the same rows.
//
// Both kinds of line are platform streams, so the layers above read and
// write through os_read and os_write alone. Every wait runs on the
// replaceable clock in slices, and sees break requests between them.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "ovrix_link/ftp_client.h"
#include "ovrix_run/run.h"
#include "platform/net.h"
#include "platform/serial.h"

namespace ovrix::link {

enum class Opening { ComDevice, Socket, Ftp };
Opening openingOf(std::uint16_t lineKind, std::uint8_t linkKind);
// True when bytes move over a socket, false for a COM device.
bool bytesBySocket(std::uint16_t lineKind, std::uint8_t linkKind);

// The line settings of a COM device from the link configuration: parity
// 'e' or 'o' (anything else none), two stop bits only for 2, the CTS
// handshake for flow control above 1.
platform::SerialSettings serialSettingsOf(const EdvConf& conf);

// A link layer's opening takes the four records it is handed into the
// run's own (they may be the run's already).
void takeLinkRecords(Run& run, const EdvChan& channel, const HdlcAddress& address, const EdvConf& edv,
                     const QtrConf& conf);

// The network diagnosis around connection attempts (ping before, a route
// trace after a refusal). It runs outside programs and comes with the batch
// connection sequence; until then it does nothing.
class NetDiagnostics {
public:
    virtual ~NetDiagnostics() = default;
    virtual void net_ping(const std::string& address, int packetSize) = 0;
    virtual void net_tracert(const std::string& address, int hops, int waitMs) = 0;
};
NetDiagnostics& noNetDiagnostics();

// Looks a host up: 0, or the Windows resolver number (11001 to 11004).
using Resolver = std::function<int(const std::string& host, platform::Ipv4& address)>;

class Port {
public:
    explicit Port(Run& run, FtpClient& ftp = ftpLibrary(), NetDiagnostics& net = noNetDiagnostics());
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // The port handle is "0" when no line is open.
    bool isOpen() const;
    // The open line as a stream (nullptr when none).
    platform::Stream* stream();
    platform::SerialPort* serial() { return m_serial.get(); }
    // The FTP client library of the FTP links.
    FtpClient& ftp() { return m_ftp; }

    // Sleeps on the clock; breaks are seen between slices.
    int os_msleep(std::uint32_t milliseconds);
    // Waits at most `milliseconds` for the line to have bytes to read: an
    // arrival ends the wait at once (on a replaced clock it is a sleep).
    void waitReadableMs(std::uint32_t milliseconds);
    void os_sleep(std::uint32_t seconds);

    // Bytes read, 0 when nothing came (a socket waits up to 100 ms, a COM
    // device 20 ms), -1 when the socket receive failed.
    int os_read(std::span<std::uint8_t> buffer);
    // Whether the last os_read found the line ended for good: the peer
    // closed the socket, a receive failed, or no line is open. Such a read
    // returns at once, without waiting.
    bool lineEnded() const { return m_lineEnded; }
    // Bytes written.
    int os_write(std::span<const std::uint8_t> data);
    // The raw COM operations of the modem dialogue.
    Status com_write(std::span<const std::uint8_t> data);
    // com_reos (read from the COM port): reads up to `length` bytes within
    // time x 10 ms; `length` receives the count.
    Status com_reos(std::span<std::uint8_t> buffer, std::uint16_t& length, std::uint16_t time);
    // Puts back the COM device settings saved when the line was configured.
    void com_restore();

    // init_dfue_hd (set up the data line): configures the COM device from
    // edv_conf; 0 for socket line kinds.
    Status init_dfue_hd();
    // Creates and connects a socket to host and port.
    Status conn_socket(const std::string& host, std::int32_t port, std::uint8_t messageKind);
    // open_tty_hd (open the line): opens it for the current line and link
    // kinds.
    Status open_tty_hd(EdvChan& channel);
    // endehdlc (end HDLC): restores and closes the line.
    void endehdlc();
    // Closes a socket line.
    void closeSocket();
    // Shuts the socket down and closes it: 0, or -1 when the close failed
    // (or there was no socket).
    int shutdownSocket();

    // The name lookup in use; tests replace it.
    Resolver resolve;

private:
    bool socketKind() const;
    void statusText(const std::string& text, std::size_t width = 54);
    void report(Status status, std::uint16_t level, const std::string& text, std::uint8_t outputMode);
    // Reads what arrives within `ms` on the clock.
    platform::IoResult readWithin(platform::Stream& stream, std::span<std::uint8_t> buffer, std::uint32_t ms);
    Status openSocket(EdvChan& channel);
    Status openFtp(EdvChan& channel);
    Status openComDevice(EdvChan& channel);

    Run& m_run;
    FtpClient& m_ftp;
    NetDiagnostics& m_net;
    std::unique_ptr<platform::SerialPort> m_serial;
    std::unique_ptr<platform::TcpSocket> m_socket;
    bool m_lineEnded = false;
};

}  // namespace ovrix::link
