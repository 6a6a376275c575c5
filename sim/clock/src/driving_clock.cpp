#include "simclock/driving_clock.h"

#include <utility>

namespace simclock {

void DrivingClock::drive(const void* key, Turn turn) { m_peers.push_back({key, std::move(turn)}); }

void DrivingClock::undrive(const void* key) {
    std::erase_if(m_peers, [key](const Peer& p) { return p.key == key; });
}

std::uint64_t DrivingClock::millis() {
    if (m_step == 0) return FakeClock::millis();
    advanceMs(m_step);
    serve();
    return FakeClock::millis();
}

void DrivingClock::sleepMs(std::uint32_t ms) {
    FakeClock::sleepMs(ms);
    serve();
}

void DrivingClock::serve() {
    if (m_serving) return;
    // Cleared however the turns end: a test may end a runaway wait by
    // throwing from a peer.
    struct Serving {
        bool& flag;
        explicit Serving(bool& f) : flag(f) { flag = true; }
        ~Serving() { flag = false; }
    } serving(m_serving);
    for (const Peer& p : m_peers) p.turn(FakeClock::millis());
}

}  // namespace simclock
