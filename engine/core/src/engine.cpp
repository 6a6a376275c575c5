/*
 * Constructs the engine with its options filled from the optionTable() result.
 */
#include "engine/engine.h"

#include "option_table.h"

namespace engine {

Engine::Engine() : options(optionTable()) {}

}  // namespace engine
