#pragma once
// Test support for the scale link: a loopback block of its own for every
// test (so tests run in parallel), a kqsim network on it, and a clock that
// moves by itself so that long waits end at once without real sleeping.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "kqsim/kqsim.h"
#include "platform/clock.h"
#include "simclock/driving_clock.h"

namespace linktest {

// A clock that advances by `stepMs` on every reading of the milliseconds,
// so a 55-second wait ends after a bounded number of short real polls: the
// simulators' driving clock with no peer to drive.
using SteppingClock = simclock::DrivingClock;

// Starts a kqsim network on a fresh 127.a.b.0/24 block (another block when
// a bind fails), served by its own thread or, driven, by the caller's polls.
// Null when no block could be had.
std::unique_ptr<kqsim::Network> startNetwork(kqsim::Options options, void (*prepare)(kqsim::Network&) = nullptr,
                                             bool driven = false);

// The "-OPENTCP=" letters that point the engine at a network: base address,
// port mapping, trace address on the same block.
std::string openItems(const kqsim::Network& net, const std::string& extra = "");

// Bounded wait for something another thread (the simulator) does.
template <typename Pred>
bool eventually(Pred pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

}  // namespace linktest
