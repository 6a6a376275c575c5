#pragma once
// IPv4 TCP and UDP for the scale links, the trace datagrams and the loopback
// scale simulator. Every socket is non-blocking from birth and every wait is
// one poll() with a time-out in milliseconds: callers compute what is left of
// their own deadline (from platform::clock()) and pass it down, so no call
// here can block without bound. Sends use MSG_NOSIGNAL: a peer that went away
// is an error value, never a SIGPIPE that ends the host program.
//
// Handles start as "none" (-1) and return to it when closed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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
    return static_cast<Ipv4>(a) | static_cast<Ipv4>(b) << 8 | static_cast<Ipv4>(c) << 16 |
           static_cast<Ipv4>(d) << 24;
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

// A byte stream with deadlines: protocol code talks to this, not to sockets.
class Stream {
public:
    virtual ~Stream() = default;
    // Waits up to timeoutMs for data and reads what is there (at most
    // buffer.size() bytes).
    virtual IoResult read(std::span<std::uint8_t> buffer, int timeoutMs) = 0;
    // Writes all bytes unless the wait for room runs out or the peer fails;
    // `bytes` says how many went out.
    virtual IoResult write(std::span<const std::uint8_t> data, int timeoutMs) = 0;
};

// A datagram port with deadlines.
class DatagramPort {
public:
    virtual ~DatagramPort() = default;
    virtual IoResult sendTo(std::span<const std::uint8_t> data, const Endpoint& to) = 0;
    virtual IoResult receiveFrom(std::span<std::uint8_t> buffer, Endpoint* from, int timeoutMs) = 0;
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

class TcpSocket : public Stream {
public:
    TcpSocket() = default;

    // A socket with the options, bound to any local address and port.
    // `error` receives errno when creating or binding fails (then !valid()).
    static TcpSocket create(const TcpOptions& options, int* error = nullptr);
    // A listening socket on `at` (port 0: any free port).
    static TcpSocket listen(const Endpoint& at, int backlog, int* error = nullptr);

    bool valid() const { return m_handle.valid(); }
    int fd() const { return m_handle.fd(); }
    Endpoint localEndpoint() const { return m_handle.localEndpoint(); }
    int close() { return m_handle.close(); }

    // Non-blocking connect, then one wait of up to timeoutMs for the outcome.
    // 0 connected; ETIMEDOUT when the wait ran out; else the error the
    // connect ended with (SO_ERROR), ECONNREFUSED for a refused one.
    int connect(const Endpoint& to, int timeoutMs);
    // Takes one waiting connection (none: !valid()).
    TcpSocket accept(Endpoint* peer = nullptr);

    IoResult read(std::span<std::uint8_t> buffer, int timeoutMs) override;
    IoResult write(std::span<const std::uint8_t> data, int timeoutMs) override;

    // Bytes waiting without taking them (at most buffer.size()): > 0 data,
    // 0 nothing yet, -1 the peer closed or the socket failed.
    int peek(std::span<std::uint8_t> buffer);
    // Announces the end of sending to the peer; errors are ignored.
    void shutdownSend();

private:
    explicit TcpSocket(SocketHandle h) : m_handle(std::move(h)) {}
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
    int fd() const { return m_handle.fd(); }
    Endpoint localEndpoint() const { return m_handle.localEndpoint(); }
    int close() { return m_handle.close(); }

    IoResult sendTo(std::span<const std::uint8_t> data, const Endpoint& to) override;
    IoResult receiveFrom(std::span<std::uint8_t> buffer, Endpoint* from, int timeoutMs) override;
    // True when a datagram is waiting within timeoutMs.
    bool waitReadable(int timeoutMs);

private:
    explicit UdpPort(SocketHandle h) : m_handle(std::move(h)) {}
    SocketHandle m_handle;
};

// One poll over many handles. Negative handles are passed over (never
// ready). Returns the number of ready entries, 0 when the time-out ran out,
// -1 on failure. EINTR is retried within the same time-out.
struct PollEntry {
    int fd = -1;
    bool wantRead = true;
    bool wantWrite = false;
    bool readable = false;  // data, a connection to accept, or end of stream
    bool writable = false;
    bool failed = false;    // error or hang-up reported
};
int pollMany(std::span<PollEntry> entries, int timeoutMs);

// The last system error number (errno) of this thread.
int lastSystemError();

}  // namespace platform
