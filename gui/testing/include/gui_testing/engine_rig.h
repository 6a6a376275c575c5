#pragma once
// The real kQVela and engine of the output folder behind a window test,
// against a kqsim network on a loopback block of its own.
#include <memory>
#include <string>

#include "kqsim/kqsim.h"

namespace gui_testing {

// Writes an empty kQVela.ini into the engine's data folder under this
// process's PROGRAMDATA, so that loading the engine is not a first start
// (which would write the file and end the process).
bool prepareEngineDataFolder();

// Sets VELA_KQ_PORT to `port` and starts a network of `scales` scales on a
// fresh 127.a.b.0 block (another one when a bind fails); null when none
// could be had. options.baseAddress then names the block.
std::unique_ptr<kqsim::Network> startLoopbackScales(kqsim::Options& options, const char* port);

}  // namespace gui_testing
