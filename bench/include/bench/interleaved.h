#pragma once
// An engine and its floor measured in alternating rounds of the same run:
// one round of the engine, one of the floor, and so on; each figure is the
// median of its rounds, in wall time. Whatever slows the machine during the
// run slows both sides alike.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

struct Interleaved {
    double engineUs = 0;  // median wall time of one engine call
    double floorUs = 0;   // median wall time of one floor call
    double ratio() const { return floorUs > 0 ? engineUs / floorUs : 0; }
};

inline double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `rounds` rounds of `perRound` calls each side; `beforeRound` runs untimed
// before every round of either side.
inline Interleaved interleave(int rounds, int perRound, const std::function<void()>& engine,
                              const std::function<void()>& floor, const std::function<void()>& beforeRound = {}) {
    using Steady = std::chrono::steady_clock;
    std::vector<double> engineUs, floorUs;
    auto timed = [&](const std::function<void()>& call, std::vector<double>& out) {
        if (beforeRound) beforeRound();
        const auto start = Steady::now();
        for (int i = 0; i < perRound; ++i) call();
        out.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count() / perRound);
    };
    for (int r = 0; r < rounds; ++r) {
        timed(engine, engineUs);
        timed(floor, floorUs);
    }
    return {medianOf(engineUs), medianOf(floorUs)};
}

}  // namespace bench
