#pragma once
// A moment by which a wait must end, on the replaceable clock
// (platform::clock()) unless a peer that keeps real time inside a test
// process (a simulator) names the system clock. Every read, write, connect
// and readiness wait of this layer takes one: the wait polls the system in
// short real slices and reads the deadline's clock between them, so a test
// that moves a FakeClock ends a long wait at once.
#include <cstdint>

#include "platform/clock.h"

namespace platform {

class Deadline {
public:
    // `ms` milliseconds from now on `c`.
    static Deadline in(std::uint64_t ms, Clock& c = clock()) { return Deadline(c.millis() + ms, &c); }
    // A moment of c.millis().
    static Deadline at(std::uint64_t clockMs, Clock& c = clock()) { return Deadline(clockMs, &c); }
    // Due already: a call looks once and does not wait.
    static Deadline now() { return Deadline(0, nullptr); }

    std::uint64_t clockMs() const { return m_at; }
    bool passed() const { return m_clock == nullptr || m_clock->millis() >= m_at; }
    // What is left, 0 once the moment has passed.
    std::uint64_t remainingMs() const;

private:
    Deadline(std::uint64_t at, Clock* c) : m_at(at), m_clock(c) {}
    std::uint64_t m_at;
    Clock* m_clock;
};

}  // namespace platform
