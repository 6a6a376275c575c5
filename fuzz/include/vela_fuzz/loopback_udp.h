#pragma once
// What the fuzz targets that play a UDP peer on loopback share: the peer's
// two ports, and a clock that lets the peer act whenever the side under
// test reads the time, so that the peer answers in the same thread before
// the side waits.
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/net.h"

namespace vela_fuzz {

// The port a scripted peer answers from and another port of the same
// address, whose datagrams the side under test must not take.
struct LoopbackUdpPeer {
    platform::UdpPort own;
    platform::UdpPort other;

    bool open() {
        const platform::Endpoint loopback{platform::makeIpv4(127, 0, 0, 1), 0};
        own = platform::UdpPort::open(loopback);
        other = platform::UdpPort::open(loopback);
        return own.valid() && other.valid();
    }
};

// A fake clock that moves `stepMs` at every reading of the milliseconds
// and then lets the peer act (never from within its own action).
class ServingClock : public platform::FakeClock {
public:
    ServingClock(std::uint64_t stepMs, std::function<void()> serve) : m_step(stepMs), m_serve(std::move(serve)) {}
    std::uint64_t millis() override {
        advanceMs(m_step);
        if (!m_serving) {
            m_serving = true;
            m_serve();
            m_serving = false;
        }
        return FakeClock::millis();
    }

private:
    std::uint64_t m_step;
    std::function<void()> m_serve;
    bool m_serving = false;
};

}  // namespace vela_fuzz
