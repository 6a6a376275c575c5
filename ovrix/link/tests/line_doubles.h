#pragma once
// A test double of the program's line: the run's port with its reads and
// bytes counted.
#include <cstdint>
#include <functional>
#include <span>

#include "ovrix_link/hdlc_line.h"
#include "platform/deadline.h"
#include "platform/net.h"

namespace ovrix::link::testing {

// The program's line with its reads and bytes counted. TCP paces small segments in
// real time while the test runs on fake time: on a socket, a read first
// waits (in real time, bounded) for bytes the scale is known to have sent,
// and the scale's wire does the same for the program's bytes.
class CountedLine : public LineAccess {
public:
    CountedLine(LineAccess& inner, Port& port) : m_inner(inner), m_port(port) {}
    bool isOpen() override { return m_inner.isOpen(); }
    Status openLine(EdvChan& channel) override { return m_inner.openLine(channel); }
    Status configureLine() override { return m_inner.configureLine(); }
    int read(std::span<std::uint8_t> buffer) override {
        ++reads;
        platform::Stream* stream = m_port.stream();
        if (dynamic_cast<platform::TcpSocket*>(stream) != nullptr && peerSent && peerSent() > taken) {
            platform::Waitable* const items[] = {stream};
            bool ready[1] = {};
            platform::waitReadable(items, ready, platform::Deadline::in(2000, platform::systemClock()));
        }
        const int n = m_inner.read(buffer);
        if (n > 0) taken += static_cast<std::uint64_t>(n);
        return n;
    }
    bool ended() override { return m_inner.ended(); }
    int write(std::span<const std::uint8_t> data) override {
        const int n = m_inner.write(data);
        if (n > 0) written += static_cast<std::uint64_t>(n);
        return n;
    }
    void sleepMs(std::uint32_t ms) override { m_inner.sleepMs(ms); }
    Status comWrite(std::span<const std::uint8_t> data) override { return m_inner.comWrite(data); }
    Status comRead(std::span<std::uint8_t> buffer, std::uint16_t& length, std::uint16_t ticks) override {
        return m_inner.comRead(buffer, length, ticks);
    }

    std::function<std::uint64_t()> peerSent;
    std::uint64_t written = 0;
    std::uint64_t taken = 0;
    int reads = 0;  // receptions that found nothing cost one each

private:
    LineAccess& m_inner;
    Port& m_port;
};

}  // namespace ovrix::link::testing
