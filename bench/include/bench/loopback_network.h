#pragma once
// A kqsim network for a benchmark on a loopback block of its own (another
// block when a bind fails), filled before it starts serving on its thread.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "kqsim/kqsim.h"

namespace bench {

inline std::unique_ptr<kqsim::Network> startLoopbackNetwork(kqsim::Options options,
                                                            const std::function<void(kqsim::Network&)>& fill,
                                                            const char* program) {
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        options.baseAddress = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + ".0";
        auto net = std::make_unique<kqsim::Network>(options);
        fill(*net);
        if (net->start()) return net;
    }
    std::fprintf(stderr, "%s: no loopback block free\n", program);
    std::exit(1);
}

}  // namespace bench
