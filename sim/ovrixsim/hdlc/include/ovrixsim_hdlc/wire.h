#pragma once
// The simulators' side of a line: a wire that takes in what arrived
// without waiting and sends what the simulator says, over a pseudo-
// terminal's controlling side, a loopback socket, or a modem's data path.
//
// The simulators are driven by pump(): one look at the wire, the answers
// that are due, the timers. A test drives them from the program's own
// waits with a DrivingClock, so one thread runs both sides and every wait
// is fake time; a demo or benchmark runs them on a thread of their own
// (ScaleThread) against the system clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/serial.h"
#include "simclock/driving_clock.h"

namespace ovrixsim::hdlc {

class Wire {
public:
    virtual ~Wire() = default;
    // What arrived so far (at most buffer.size() bytes), without waiting.
    virtual std::size_t take(std::span<std::uint8_t> buffer) = 0;
    // Sends the bytes; false when the line refused them.
    virtual bool send(std::span<const std::uint8_t> data) = 0;
    // Waits up to `ms` of real time for bytes (thread mode only).
    virtual void waitReadable(int ms) = 0;
};

// A byte stream the simulator holds: the controlling side of a pseudo-
// terminal whose device the program opens.
class StreamWire : public Wire {
public:
    explicit StreamWire(platform::Stream& stream) : m_stream(stream) {}
    std::size_t take(std::span<std::uint8_t> buffer) override;
    bool send(std::span<const std::uint8_t> data) override;
    void waitReadable(int ms) override;

private:
    platform::Stream& m_stream;
    std::vector<std::uint8_t> m_pending;
};

// A listening loopback socket; the newest accepted connection is the line.
//
// TCP paces small segments in real time (a segment waits for the
// acknowledgement of the one before, which the other side may hold back
// for tens of milliseconds), while a test runs on fake time. A test that
// knows how many bytes the program wrote tells the wire: take() then
// waits, in real time and bounded, for the bytes still on their way.
class SocketWire : public Wire {
public:
    // Listens on 127.0.0.1 at `port` (0: any free port).
    explicit SocketWire(std::uint16_t port = 0);
    bool listening() const { return m_listener.valid(); }
    std::uint16_t port() const { return m_listener.localEndpoint().port; }
    int connections() const { return m_connections; }
    // Closes the connection (the scale hangs up).
    void drop();
    void expectPeer(std::function<std::uint64_t()> peerWritten) { m_peerWritten = std::move(peerWritten); }
    std::uint64_t sent() const { return m_sent; }
    std::uint64_t received() const { return m_received; }

    std::size_t take(std::span<std::uint8_t> buffer) override;
    bool send(std::span<const std::uint8_t> data) override;
    void waitReadable(int ms) override;

private:
    void acceptWaiting();
    platform::TcpSocket m_listener;
    platform::TcpSocket m_connection;
    int m_connections = 0;
    std::function<std::uint64_t()> m_peerWritten;
    std::atomic<std::uint64_t> m_sent{0};
    std::uint64_t m_received = 0;
};

// A simulator that moves when pumped.
class Pumped {
public:
    virtual ~Pumped() = default;
    virtual void pump() = 0;
};

// The simulators' driving clock pumping simulators: the program's waits
// are where the scale gets to answer.
class DrivingClock : public simclock::DrivingClock {
public:
    void drive(Pumped& peer) {
        simclock::DrivingClock::drive(&peer, [&peer](std::uint64_t) { peer.pump(); });
    }
    void undrive(Pumped& peer) { simclock::DrivingClock::undrive(&peer); }
};

// Pumps a simulator on a thread of its own, in real time, until stopped.
class PumpThread {
public:
    explicit PumpThread(Pumped& peer, Wire& wire) : m_peer(peer), m_wire(wire) {}
    ~PumpThread() { stop(); }
    void start();
    void stop();

private:
    Pumped& m_peer;
    Wire& m_wire;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace ovrixsim::hdlc
