#include "engine/engine_config.h"

namespace engine {

EngineConfig& config() {
    static EngineConfig record;
    return record;
}

}  // namespace engine
