#pragma once
// IPv4 TCP and UDP for the scale links, the trace datagrams and the loopback
// scale simulator. Every socket is non-blocking from birth and every wait
// ends at a Deadline of the replaceable clock, so no call here can block
// without bound and a test's clock decides when a wait is over. Sends use
// MSG_NOSIGNAL: a peer that went away is an error value, never a SIGPIPE
// that ends the host program.
//
// The system's handles stay inside this layer: code above talks to streams,
// datagram ports and the readiness wait over several of them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/deadline.h"

namespace platform {

// An IPv4 address as it sits in memory on the wire: the first dotted number
// in the lowest byte (the layout of the Windows in_addr on x86).
using Ipv4 = std::uint32_t;

struct Endpoint {
    Ipv4 address = 0;
    std::uint16_t port = 0;
};

// The sockets layer's dotted-address conversion (inet_addr): 0xFFFFFFFF for
// a text that is not an address. Accepts the short forms "a.b.c" and "a".
Ipv4 inetAddr(const std::string& text);
// "a.b.c.d" of an address.
std::string formatIpv4(Ipv4 address);
inline Ipv4 makeIpv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return static_cast<Ipv4>(a) | static_cast<Ipv4>(b) << 8 | static_cast<Ipv4>(c) << 16 | static_cast<Ipv4>(d) << 24;
}
// The last dotted number (the network byte of a scale network).
inline std::uint8_t lastOctet(Ipv4 address) { return static_cast<std::uint8_t>(address >> 24); }

enum class IoStatus {
    Ok,       // bytes moved (a read moves at least one byte)
    Timeout,  // the wait ended with nothing to do
    Closed,   // the peer closed the stream (read of 0 bytes)
    Error,    // the system refused; `error` holds errno
};

struct IoResult {
    IoStatus status = IoStatus::Error;
    std::size_t bytes = 0;
    int error = 0;
    bool ok() const { return status == IoStatus::Ok; }
};

class Waitable;

// Waits until at least one of `items` has something to read (data, a
// connection to accept, a datagram, or the end of a stream) or the deadline
// passes. ready[i] (of the same size as items) tells which. The number
// ready, 0 when the deadline passed, -1 on failure. Null items and items
// that are not open are never ready; Deadline::now() only looks.
int waitReadable(std::span<Waitable* const> items, std::span<bool> ready, Deadline deadline);

// Something a readiness wait can watch: a stream, a listening socket or a
// datagram port of this layer.
class Waitable {
public:
    virtual ~Waitable() = default;

private:
    friend int waitReadable(std::span<Waitable* const>, std::span<bool>, Deadline);
    // The system handle behind the object, -1 for none; read by this layer only.
    virtual int waitHandle() const { return -1; }
};

// A byte stream with deadlines: protocol code talks to this, not to sockets.
class Stream : public Waitable {
public:
    // Waits until the deadline for data and reads what is there (at most
    // buffer.size() bytes).
    virtual IoResult read(std::span<std::uint8_t> buffer, Deadline deadline) = 0;
    // Writes all bytes unless the wait for room outlasts the deadline or the
    // peer fails; `bytes` says how many went out.
    virtual IoResult write(std::span<const std::uint8_t> data, Deadline deadline) = 0;
};

// A datagram port with deadlines.
class DatagramPort : public Waitable {
public:
    virtual IoResult sendTo(std::span<const std::uint8_t> data, const Endpoint& to) = 0;
    virtual IoResult receiveFrom(std::span<std::uint8_t> buffer, Endpoint* from, Deadline deadline) = 0;
};

// Owns one socket handle; move-only.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : m_fd(fd) {}
    ~SocketHandle() { close(); }
    SocketHandle(SocketHandle&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    SocketHandle& operator=(SocketHandle&& o) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Closes and marks the handle none; the result of close() (0 or -1).
    int close();
    // The locally bound endpoint (zeros when unknown).
    Endpoint localEndpoint() const;

private:
    int m_fd = -1;
};

struct TcpOptions {
    bool reuseAddress = false;
    bool noDelay = false;
    bool keepAlive = false;
    int lingerSeconds = -1;  // -1: linger off
};

enum class ConnectProgress {
    Pending,  // the attempt goes on
    Connected,
    Failed,  // refused, reset, or ready for reading and writing at once
};

class TcpSocket : public Stream {
public:
    TcpSocket() = default;

    // A socket with the options, bound to any local address and port.
    // `error` receives errno when creating or binding fails (then !valid()).
    static TcpSocket create(const TcpOptions& options, int* error = nullptr);
    // A listening socket on `at` (port 0: any free port).
    static TcpSocket listen(const Endpoint& at, int backlog, int* error = nullptr);

    bool valid() const { return m_handle.valid(); }
    // The system's number of the socket, for the log lines that show it.
    int systemNumber() const { return m_handle.fd(); }
    Endpoint localEndpoint() const { return m_handle.localEndpoint(); }
    int close() { return m_handle.close(); }

    // Non-blocking connect, then a wait until the deadline for the outcome.
    // 0 connected; ETIMEDOUT when the deadline passed; else the error the
    // connect ended with (SO_ERROR), ECONNREFUSED for a refused one.
    int connect(const Endpoint& to, Deadline deadline);
    // How a connect begun with a deadline that passed stands: at once, or
    // as soon as the attempt ends within `deadline`.
    ConnectProgress connectProgress(const Endpoint& to, Deadline deadline = Deadline::now());
    // Takes one waiting connection (none: !valid()).
    TcpSocket accept(Endpoint* peer = nullptr);

    IoResult read(std::span<std::uint8_t> buffer, Deadline deadline) override;
    IoResult write(std::span<const std::uint8_t> data, Deadline deadline) override;

    // Bytes waiting without taking them (at most buffer.size()): > 0 data,
    // 0 nothing yet, -1 the peer closed or the socket failed.
    int peek(std::span<std::uint8_t> buffer);
    // Announces the end of sending to the peer; errors are ignored.
    void shutdownSend();

private:
    explicit TcpSocket(SocketHandle h) : m_handle(std::move(h)) {}
    int waitHandle() const override { return m_handle.fd(); }
    SocketHandle m_handle;
};

struct UdpOptions {
    bool reuseAddress = false;
    int lingerSeconds = -1;
};

class UdpPort : public DatagramPort {
public:
    UdpPort() = default;

    // A UDP socket bound to `at` (address 0 and port 0: any).
    static UdpPort open(const Endpoint& at = {}, const UdpOptions& options = {}, int* error = nullptr);

    bool valid() const { return m_handle.valid(); }
    Endpoint localEndpoint() const { return m_handle.localEndpoint(); }
    int close() { return m_handle.close(); }

    IoResult sendTo(std::span<const std::uint8_t> data, const Endpoint& to) override;
    IoResult receiveFrom(std::span<std::uint8_t> buffer, Endpoint* from, Deadline deadline) override;
    // Ties the port to one peer: from then on the system hands it only
    // datagrams from that address and port, and drops the others unseen.
    // 0, or the system's error number.
    int connect(const Endpoint& peer);
    // True when a datagram is waiting by the deadline.
    bool waitReadable(Deadline deadline);

private:
    explicit UdpPort(SocketHandle h) : m_handle(std::move(h)) {}
    int waitHandle() const override { return m_handle.fd(); }
    SocketHandle m_handle;
};

// The last system error number (errno) of this thread.
int lastSystemError();

}  // namespace platform
