/*
 * Plays the scale's side of a loopback TCP line from within the test's own thread. The constructor
 * listens, open() points the run at that port and takes the connection, and sends() and reads()
 * then use it. Each wait has a deadline on the system clock.
 */
#include "ovrix_link_testing/scale_end.h"

#include <array>

namespace ovrix_link_testing {

ScaleEnd::ScaleEnd() : m_listener(platform::TcpSocket::listen({platform::makeIpv4(127, 0, 0, 1), 0}, 4)) {}

namespace {

// The test's own waits keep real time, whatever clock the program runs on.
platform::Deadline within(int ms) {
    return platform::Deadline::in(static_cast<std::uint64_t>(ms), platform::systemClock());
}

}  // namespace

bool ScaleEnd::accept(int waitMs) {
    const platform::Deadline deadline = within(waitMs);
    // A connection already held counts as taken; an accept that yields none is tried again until
    // the deadline.
    while (!m_peer.valid()) {
        if (deadline.passed()) return false;
        platform::Waitable* items[] = {&m_listener};
        bool ready[1] = {false};
        platform::waitReadable(items, ready, deadline);
        m_peer = m_listener.accept();
    }
    return true;
}

bool ScaleEnd::open(ovrix::Run& run, ovrix::link::TcpTelegrams& tcp) {
    run.conf._prot = 1;
    run.conf._modart = 2;
    run.chan.IPAddr = "127.0.0.1";
    run.chan.PortAddr = port();
    // The connect completes in the listen backlog, so accept() can come after it.
    return tcp.TCPInit(run.chan, run.hdlc, run.edvConf, run.conf) == 0 && accept();
}

bool ScaleEnd::sends(const std::string& bytes) { return m_peer.write(platform::asBytes(bytes), within(2000)).ok(); }

std::string ScaleEnd::reads(int firstWaitMs) {
    std::string got;
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        // Once bytes have come, 20 ms of silence ends the reading.
        const platform::IoResult r = m_peer.read(buffer, within(got.empty() ? firstWaitMs : 20));
        if (!r.ok()) break;
        got.append(reinterpret_cast<const char*>(buffer.data()), r.bytes);
    }
    return got;
}

void ScaleEnd::close() {
    m_peer.close();
    m_listener.close();
}

}  // namespace ovrix_link_testing
