#pragma once
// A fake clock that lets simulated peers act in fake time. Installed as
// platform::clock(), it lets a program on the test's thread talk to a
// simulator without real waiting and without a second thread: the program's
// waits are where the peers get their turn.
//
// Every sleep moves the clock on and then runs each driven peer with the
// time now. With a step, every reading of the milliseconds first moves the
// clock on by the step and runs the peers too, so a program that polls the
// clock instead of sleeping still reaches its deadlines in a bounded number
// of readings. A peer that reads or sleeps on the clock during its own turn
// does not start another round of turns.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace simclock {

class DrivingClock : public platform::FakeClock {
public:
    // A peer's turn, with the clock's milliseconds.
    using Turn = std::function<void(std::uint64_t nowMs)>;

    explicit DrivingClock(std::uint64_t stepMs = 0, std::int64_t seconds = 1'700'000'000)
        : FakeClock(seconds), m_step(stepMs) {}

    // Adds a peer; `key` names it for undrive (null: never taken off).
    // Peers are added and taken off outside their turns.
    void drive(const void* key, Turn turn);
    void drive(Turn turn) { drive(nullptr, std::move(turn)); }
    // Takes the peers added under `key` off.
    void undrive(const void* key);

    std::uint64_t millis() override;
    void sleepMs(std::uint32_t ms) override;

private:
    void serve();

    struct Peer {
        const void* key;
        Turn turn;
    };
    std::uint64_t m_step;
    std::vector<Peer> m_peers;
    bool m_serving = false;
};

}  // namespace simclock
