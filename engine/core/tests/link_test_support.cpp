/*
 * Starts a simulated scale network on a random loopback block and turns its address and port
 * mapping into the items with which a test connects the engine.
 */
#include "link_test_support.h"
#include "platform/env.h"
#include "platform/process.h"

#include <random>

namespace linktest {

std::unique_ptr<kqsim::Network> startNetwork(kqsim::Options options, void (*prepare)(kqsim::Network&), bool driven) {
    // The scale port moved above 1023 for engine and simulator alike, so the
    // tests need no privilege to listen.
    if (platform::getEnv("VELA_KQ_PORT").empty()) platform::setEnv("VELA_KQ_PORT", "21010");
    if (platform::getEnv("VELA_KQ_DLPORT").empty()) platform::setEnv("VELA_KQ_DLPORT", "25001");
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        options.baseAddress = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + ".0";
        // Each attempt builds a new network, so prepare runs again for it, and does so before the
        // start, so that the stores are filled when the first request comes.
        auto net = std::make_unique<kqsim::Network>(options);
        if (prepare) prepare(*net);
        if (driven ? net->startDriven() : net->start()) return net;
    }
    return nullptr;
}

std::string openItems(const kqsim::Network& net, const std::string& extra) {
    return "I" + net.baseAddress() + ";M" + std::to_string(net.portMapping()) + extra;
}

}  // namespace linktest
