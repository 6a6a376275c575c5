/*
 * Readies a test process to load the engine against simulated scales on loopback. One function
 * puts the engine's ini file in place under the common application data folder. The other sets the
 * port variable, then tries random address blocks until a network starts.
 */
#include "gui_testing/engine_rig.h"

#include <filesystem>
#include <random>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace gui_testing {

bool prepareEngineDataFolder() {
    const std::string dataFolder = platform::joinPath(platform::commonAppDataFolder(), "Garrow/VelakQ_Win32");
    std::error_code ec;
    std::filesystem::create_directories(dataFolder, ec);
    return platform::writeFile(platform::joinPath(dataFolder, "kQVela.ini"), "", true);
}

std::unique_ptr<kqsim::Network> startLoopbackScales(kqsim::Options& options, const char* port) {
    platform::setEnv("VELA_KQ_PORT", port);
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Both middle octets are drawn from 1 to 254, for example 17 and 203 for 127.17.203.0. A
        // network that fails to start is destroyed at the end of its round, before the next block
        // is tried.
        options.baseAddress = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + ".0";
        auto net = std::make_unique<kqsim::Network>(options);
        if (net->start()) return net;
    }
    return nullptr;
}

}  // namespace gui_testing
