/*
 * Wraps IPv4 TCP and UDP sockets in calls bounded by a Deadline. The sockets are non-blocking: a
 * read, write or receive tries the system call first and, if that would block, waits through
 * pollOne, pollUntil and pollMany before it tries again. Calls that open a socket report errno
 * through an optional pointer, while transfers return an IoResult with status, byte count and
 * error. The descriptor sits in a SocketHandle that is moved from owner to owner.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "wait.h"

namespace platform {

using detail::PollEntry;
using detail::pollMany;
using detail::pollUntil;

namespace {

// Endpoint holds the port in host order, so it is swapped here and swapped back in fromSockaddr,
// while the address is copied as it is.
sockaddr_in toSockaddr(const Endpoint& e) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(e.port);
    // Ipv4 keeps the wire's byte order in memory, as s_addr does.
    std::memcpy(&sa.sin_addr.s_addr, &e.address, 4);
    return sa;
}

Endpoint fromSockaddr(const sockaddr_in& sa) {
    Endpoint e;
    std::memcpy(&e.address, &sa.sin_addr.s_addr, 4);
    e.port = ntohs(sa.sin_port);
    return e;
}

bool setNonBlocking(int fd) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void setIntOption(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

void setLinger(int fd, int seconds) {
    // A negative value keeps the system's default. Zero is a real setting: on TCP it makes close
    // drop unsent data and reset the connection.
    if (seconds < 0) return;
    linger l{};
    l.l_onoff = 1;
    l.l_linger = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

using SteadyClock = std::chrono::steady_clock;

// One handle until the deadline of the replaceable clock.
int pollOne(int fd, short events, Deadline deadline, short* revents) {
    // Turns poll bits into a PollEntry and back. A hang-up comes out as POLLERR, joined by POLLIN
    // if reading was asked for, because pollMany folds POLLHUP into those two flags.
    PollEntry e;
    e.fd = fd;
    e.wantRead = (events & POLLIN) != 0;
    e.wantWrite = (events & POLLOUT) != 0;
    const int n = pollUntil(std::span<PollEntry>(&e, 1), deadline);
    if (revents) {
        *revents =
            static_cast<short>((e.readable ? POLLIN : 0) | (e.writable ? POLLOUT : 0) | (e.failed ? POLLERR : 0));
    }
    return n;
}

}  // namespace

Ipv4 inetAddr(const std::string& text) {
    // Text that inet_addr rejects gives 0xFFFFFFFF, the same value as 255.255.255.255.
    const in_addr_t a = ::inet_addr(text.c_str());
    Ipv4 r;
    std::memcpy(&r, &a, 4);
    return r;
}

std::string formatIpv4(Ipv4 address) {
    // The first octet is the lowest byte, as a little-endian machine loads it: 0x0100007F gives
    // 127.0.0.1.
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string((address >> 24) & 0xFF);
}

int lastSystemError() { return errno; }

SocketHandle& SocketHandle::operator=(SocketHandle&& o) noexcept {
    if (this != &o) {
        // The descriptor held so far is closed first, or it would leak. The self-check above keeps
        // a self-move from closing the one it should keep.
        close();
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}

int SocketHandle::close() {
    if (m_fd < 0) return 0;
    const int r = ::close(m_fd);
    // Cleared even if close reports an error, so a second call can't close a number the system has
    // since given to another file.
    m_fd = -1;
    return r;
}

// Tells which address and port the socket really has, for instance after a bind to port 0. An
// invalid handle or a failed query gives a default Endpoint.
Endpoint SocketHandle::localEndpoint() const {
    if (m_fd < 0) return {};
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
    return fromSockaddr(sa);
}

namespace detail {

int pollUntil(std::span<PollEntry> entries, Deadline deadline) {
    for (;;) {
        // The wait is cut into slices of at most kWaitSliceMs, and the deadline is asked again
        // after each one. A single long poll would not notice if the replaceable clock moved
        // meanwhile.
        const std::uint64_t left = deadline.remainingMs();
        const int slice = static_cast<int>(left < static_cast<std::uint64_t>(kWaitSliceMs) ? left : kWaitSliceMs);
        const int n = pollMany(entries, slice);
        // Tested after the poll, so a deadline that has already passed still gets one look at the
        // descriptors. A negative n, an error, ends the wait as well.
        if (n != 0 || deadline.passed()) return n;
    }
}

int pollMany(std::span<PollEntry> entries, int timeoutMs) {
    std::vector<pollfd> fds(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].fd;  // negative: poll passes it over
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
        // Cleared up front, so a timeout or an error leaves no flags from an earlier call.
        entries[i].readable = entries[i].writable = entries[i].failed = false;
    }
    // poll takes a negative timeout as waiting without end.
    if (timeoutMs < 0) timeoutMs = 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    int n;
    for (;;) {
        n = ::poll(fds.data(), fds.size(), timeoutMs);
        if (n >= 0 || errno != EINTR) break;
        // A signal ends poll early. It is restarted with only the time left, so repeated signals
        // can't stretch the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        timeoutMs = left > 0 ? static_cast<int>(left) : 0;
    }
    if (n <= 0) return n;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const short r = fds[i].revents;
        // A hang-up counts as readable because a recv then returns at once, with the remaining
        // data or the end of the stream.
        entries[i].readable = (r & (POLLIN | POLLHUP)) != 0 && entries[i].wantRead;
        entries[i].writable = (r & POLLOUT) != 0;
        // poll reports these conditions unasked, so failed can be set whatever the entry wanted.
        entries[i].failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return n;
}

}  // namespace detail

// Waits for the first of several items and returns how many are readable, or -1 on error. An item
// that fails without being readable ends the wait but isn't counted, so 0 can come back before the
// deadline.
int waitReadable(std::span<Waitable* const> items, std::span<bool> ready, Deadline deadline) {
    std::vector<PollEntry> entries(items.size());
    // A null item keeps its place with descriptor -1, so positions in items and ready still match.
    for (std::size_t i = 0; i < items.size(); ++i) entries[i].fd = items[i] ? items[i]->waitHandle() : -1;
    const int n = pollUntil(entries, deadline);
    // The two spans may differ in length; only positions present in both are written, and the
    // count below covers the same range.
    for (std::size_t i = 0; i < items.size() && i < ready.size(); ++i) ready[i] = n > 0 && entries[i].readable;
    return n < 0 ? -1
                 : static_cast<int>(
                       std::count(ready.begin(), ready.begin() + std::min(ready.size(), items.size()), true));
}

// ---------------------------------------------------------------- TCP

TcpSocket TcpSocket::create(const TcpOptions& options, int* error) {
    SocketHandle h(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Non-blocking mode is what lets connect return at once with EINPROGRESS and leave the waiting
    // to the deadline.
    if (!h.valid() || !setNonBlocking(h.fd())) {
        if (error) *error = errno;
        return {};
    }
    setIntOption(h.fd(), SOL_SOCKET, SO_REUSEADDR, options.reuseAddress ? 1 : 0);
    setIntOption(h.fd(), IPPROTO_TCP, TCP_NODELAY, options.noDelay ? 1 : 0);
    setIntOption(h.fd(), SOL_SOCKET, SO_KEEPALIVE, options.keepAlive ? 1 : 0);
    setLinger(h.fd(), options.lingerSeconds);
    const sockaddr_in any = toSockaddr(Endpoint{});
    // The socket is bound before connect is called, so a bind error shows up here and not in the
    // later attempt.
    if (::bind(h.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        if (error) *error = errno;
        return {};
    }
    if (error) *error = 0;
    return TcpSocket(std::move(h));
}

TcpSocket TcpSocket::listen(const Endpoint& at, int backlog, int* error) {
    SocketHandle h(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!h.valid() || !setNonBlocking(h.fd())) {
        if (error) *error = errno;
        return {};
    }
    // Lets a restarted server bind its port again while old connections linger in TIME_WAIT.
    setIntOption(h.fd(), SOL_SOCKET, SO_REUSEADDR, 1);
    const sockaddr_in sa = toSockaddr(at);
    if (::bind(h.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(h.fd(), backlog) != 0) {
        if (error) *error = errno;
        return {};
    }
    if (error) *error = 0;
    return TcpSocket(std::move(h));
}

// Returns 0 or an errno value. A timeout doesn't cancel the attempt: the kernel carries on, and
// another call on the same socket takes it up again.
int TcpSocket::connect(const Endpoint& to, Deadline deadline) {
    if (!valid()) return EBADF;
    const int fd = m_handle.fd();
    const sockaddr_in sa = toSockaddr(to);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // A connect that timed out earlier may have completed since.
    if (errno == EISCONN) return 0;
    // EALREADY means that an earlier attempt is still under way. Like a fresh or interrupted one,
    // it is waited for below.
    if (errno != EINPROGRESS && errno != EINTR && errno != EALREADY) return errno;
    short rev = 0;
    const int n = pollOne(fd, POLLOUT, deadline, &rev);
    if (n == 0) return ETIMEDOUT;
    if (n < 0) return errno;
    // Writable only says the attempt ended; SO_ERROR says how. A refused
    // connect also wakes the wait and must not pass for a connection.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return errno;
    return soError;
}

ConnectProgress TcpSocket::connectProgress(const Endpoint& to, Deadline deadline) {
    if (!valid()) return ConnectProgress::Failed;
    PollEntry e;
    e.fd = m_handle.fd();
    e.wantRead = true;
    e.wantWrite = true;
    int n = 0;
    // Waits in steps of at most 1000 ms until something happens or the deadline passes. Pending
    // leaves the attempt running, so the caller can ask again.
    do {
        n = pollMany(std::span<PollEntry>(&e, 1),
                     static_cast<int>(std::min<std::uint64_t>(deadline.remainingMs(), 1000)));
    } while (n == 0 && deadline.remainingMs() > 0);
    if (n < 0) return ConnectProgress::Failed;
    if (n == 0) return ConnectProgress::Pending;
    // Writable alone, and a second connect that finds the connection made.
    if (e.writable && !e.readable && !e.failed && connect(to, Deadline::now()) == 0) return ConnectProgress::Connected;
    return ConnectProgress::Failed;
}

// Doesn't wait: with no connection queued on a non-blocking listener the returned socket is
// invalid, and peer stays untouched.
TcpSocket TcpSocket::accept(Endpoint* peer) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Accepted sockets don't inherit these modes from the listener on Linux, so both are requested
    // here.
    SocketHandle h(::accept4(m_handle.fd(), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (h.valid() && peer) *peer = fromSockaddr(sa);
    return TcpSocket(std::move(h));
}

IoResult TcpSocket::read(std::span<std::uint8_t> buffer, Deadline deadline) {
    IoResult r;
    if (!valid()) {
        r.error = EBADF;
        return r;
    }
    const int fd = m_handle.fd();
    for (;;) {
        // Reading comes before waiting, so bytes that have already arrived are returned even if
        // the deadline has passed.
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n), 0};
        if (n == 0) return {IoStatus::Closed, 0, 0};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Error, 0, errno};
        const int p = pollOne(fd, POLLIN, deadline, nullptr);
        if (p == 0) return {IoStatus::Timeout, 0, 0};
        if (p < 0) return {IoStatus::Error, 0, errno};
        deadline = Deadline::now();  // ready now: the next recv decides
    }
}

// Ok means that all the data was handed to the kernel. The deadline covers the whole call, not
// each piece. On a timeout or error the count says how much went out: if 6 of 10 bytes were taken
// before the buffer stayed full, the result is Timeout with 6.
IoResult TcpSocket::write(std::span<const std::uint8_t> data, Deadline deadline) {
    if (!valid()) return {IoStatus::Error, 0, EBADF};
    const int fd = m_handle.fd();
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE could end the process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Error, sent, errno};
        const int p = pollOne(fd, POLLOUT, deadline, nullptr);
        if (p == 0) return {IoStatus::Timeout, sent, 0};
        if (p < 0) return {IoStatus::Error, sent, errno};
    }
    return {IoStatus::Ok, sent, 0};
}

// Looks at waiting bytes without removing them, so the next read gets them again. Returns their
// number, 0 if none are there yet, and -1 once the stream has ended or failed.
int TcpSocket::peek(std::span<std::uint8_t> buffer) {
    if (!valid()) return -1;
    for (;;) {
        const ssize_t n = ::recv(m_handle.fd(), buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        // With an empty buffer recv returns 0 whatever the state, so that case can't be taken for
        // the end of the stream.
        if (n == 0) return buffer.empty() ? 0 : -1;  // end of stream
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

void TcpSocket::shutdownSend() {
    // Closes the sending direction only: the peer sees the end of the stream, and reading can go
    // on.
    if (valid()) ::shutdown(m_handle.fd(), SHUT_WR);
}

// ---------------------------------------------------------------- UDP

UdpPort UdpPort::open(const Endpoint& at, const UdpOptions& options, int* error) {
    SocketHandle h(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!h.valid() || !setNonBlocking(h.fd())) {
        if (error) *error = errno;
        return {};
    }
    setLinger(h.fd(), options.lingerSeconds);
    if (options.reuseAddress) setIntOption(h.fd(), SOL_SOCKET, SO_REUSEADDR, 1);
    const sockaddr_in sa = toSockaddr(at);
    if (::bind(h.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        if (error) *error = errno;
        return {};
    }
    if (error) *error = 0;
    return UdpPort(std::move(h));
}

// Never waits. A full send buffer comes back as Error with EAGAIN, and the caller decides whether
// to try again.
IoResult UdpPort::sendTo(std::span<const std::uint8_t> data, const Endpoint& to) {
    if (!valid()) return {IoStatus::Error, 0, EBADF};
    const sockaddr_in sa = toSockaddr(to);
    for (;;) {
        const ssize_t n = ::sendto(m_handle.fd(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                   reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (n >= 0) return {IoStatus::Ok, static_cast<std::size_t>(n), 0};
        if (errno == EINTR) continue;
        return {IoStatus::Error, 0, errno};
    }
}

IoResult UdpPort::receiveFrom(std::span<std::uint8_t> buffer, Endpoint* from, Deadline deadline) {
    if (!valid()) return {IoStatus::Error, 0, EBADF};
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const ssize_t n = ::recvfrom(m_handle.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sa), &len);
        // Zero is a valid result here, an empty datagram, unlike in TcpSocket::read where it means
        // Closed. A datagram longer than the buffer is cut to fit, and the rest is lost.
        if (n >= 0) {
            if (from) *from = fromSockaddr(sa);
            return {IoStatus::Ok, static_cast<std::size_t>(n), 0};
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Error, 0, errno};
        const int p = pollOne(m_handle.fd(), POLLIN, deadline, nullptr);
        if (p == 0) return {IoStatus::Timeout, 0, 0};
        if (p < 0) return {IoStatus::Error, 0, errno};
        // If the datagram is gone by the next recvfrom, for instance dropped for a bad checksum,
        // the call ends in a timeout and doesn't begin a second full wait.
        deadline = Deadline::now();
    }
}

int UdpPort::connect(const Endpoint& peer) {
    if (!valid()) return EBADF;
    const sockaddr_in sa = toSockaddr(peer);
    // On UDP this sends nothing. It sets the default peer and filters out datagrams from other
    // senders, so no deadline is needed.
    if (::connect(m_handle.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return errno;
    return 0;
}

bool UdpPort::waitReadable(Deadline deadline) {
    if (!valid()) return false;
    short rev = 0;
    // A socket error also ends the wait, but without POLLIN the answer is false.
    return pollOne(m_handle.fd(), POLLIN, deadline, &rev) > 0 && (rev & POLLIN);
}

}  // namespace platform
