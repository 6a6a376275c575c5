/*
 * Moves raw bytes for a simulated peer over a stream or a loopback TCP connection, and runs that
 * peer on a thread. PumpThread alternates the peer's pump() with waitReadable(), so an idle loop
 * sleeps instead of spinning. StreamWire waits by reading, and what it reads meanwhile stays in
 * m_pending until the next take(). SocketWire waits on its sockets without reading and keeps the
 * newest connection.
 */
#include "ovrixsim_hdlc/wire.h"

#include <algorithm>

namespace ovrixsim::hdlc {
namespace {

// The simulators keep real time whatever clock the program runs on.
constexpr std::uint64_t kSendWaitMs = 2000;      // room on the line; the program reads in between
constexpr std::uint64_t kInFlightWaitMs = 2000;  // bytes known to be on their way

platform::Deadline realIn(std::uint64_t ms) { return platform::Deadline::in(ms, platform::systemClock()); }

}  // namespace

std::size_t StreamWire::take(std::span<std::uint8_t> buffer) {
    std::size_t n = std::min(buffer.size(), m_pending.size());
    std::copy_n(m_pending.begin(), n, buffer.begin());
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
    // Pending bytes are older, so they go first: with 3 pending and room for 512, up to 509 more
    // are read without waiting.
    if (n < buffer.size()) {
        const platform::IoResult r = m_stream.read(buffer.subspan(n), platform::Deadline::now());
        if (r.ok()) n += r.bytes;
    }
    return n;
}

bool StreamWire::send(std::span<const std::uint8_t> data) { return m_stream.write(data, realIn(kSendWaitMs)).ok(); }

void StreamWire::waitReadable(int ms) {
    if (!m_pending.empty()) return;
    std::uint8_t buffer[512];
    const platform::IoResult r = m_stream.read(buffer, realIn(static_cast<std::uint64_t>(ms)));
    if (r.ok()) m_pending.insert(m_pending.end(), buffer, buffer + r.bytes);
}

SocketWire::SocketWire(std::uint16_t port) {
    m_listener = platform::TcpSocket::listen({platform::makeIpv4(127, 0, 0, 1), port}, 4);
}

void SocketWire::acceptWaiting() {
    if (!m_listener.valid()) return;
    // Empties the backlog; each accepted connection replaces the one before, so the last one
    // waiting is kept.
    for (;;) {
        platform::TcpSocket next = m_listener.accept();
        if (!next.valid()) return;
        m_connection = std::move(next);
        ++m_connections;
    }
}

void SocketWire::drop() { m_connection.close(); }

std::size_t SocketWire::take(std::span<std::uint8_t> buffer) {
    acceptWaiting();
    if (!m_connection.valid()) return 0;
    // With 120 bytes written by the peer and 100 received, 20 are still on their way, and the read
    // may wait for them.
    const bool inFlight = m_peerWritten && m_peerWritten() > m_received;
    const platform::IoResult r =
        m_connection.read(buffer, inFlight ? realIn(kInFlightWaitMs) : platform::Deadline::now());
    if (r.status == platform::IoStatus::Closed) m_connection.close();
    if (!r.ok()) return 0;
    m_received += r.bytes;
    return r.bytes;
}

bool SocketWire::send(std::span<const std::uint8_t> data) {
    if (!m_connection.valid()) return false;
    const platform::IoResult r = m_connection.write(data, realIn(kSendWaitMs));
    m_sent += r.bytes;
    return r.ok();
}

void SocketWire::waitReadable(int ms) {
    platform::Waitable* const items[] = {&m_listener, &m_connection};
    bool ready[2] = {};
    platform::waitReadable(items, ready, realIn(static_cast<std::uint64_t>(ms)));
}

void PumpThread::start() {
    m_stop = false;
    m_thread = std::thread([this] {
        while (!m_stop) {
            m_peer.pump();
            m_wire.waitReadable(10);
        }
    });
}

void PumpThread::stop() {
    m_stop = true;
    // The loop sees m_stop after its current pump and wait; joinable() lets stop() run twice or
    // without start().
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace ovrixsim::hdlc
