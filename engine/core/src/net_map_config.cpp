#include "net_map_config.h"

#include "engine/config_items.h"
#include "engine/engine_config.h"

namespace engine {

// Only first_device changes: reloading the stored configuration here, in
// the middle of an open, would drop the values the open's letters set.
void StoreFirstDevice(std::int32_t device) {
    config().first_device = device;
    if (!config().ini_file.empty()) writekQIni(config().ini_file);
}

void StoreDeviceRangeKey(std::int32_t value) {
    if (!config().ini_file.empty()) WritekQTcpValues(value);
}

bool RenewDayStamp() { return !config().ini_file.empty() && WritePcaSysDate(); }

}  // namespace engine
