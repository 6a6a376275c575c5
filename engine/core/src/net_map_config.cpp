#include "net_map_config.h"

#include "engine/config_items.h"
#include "engine/engine_config.h"
#include "ini_file.h"
#include "toolslib/format_now.h"

namespace engine {

// Only first_device and its update stamp reach the file. The rest of memory
// holds what the open's letters set for this open alone (an address, a log
// level, the defaults of an open without F), which must not replace what
// the file holds for every later caller.
void StoreFirstDevice(std::int32_t device) {
    if (!kFirstDeviceRange.contains(device)) return;
    config().first_device = device;
    if (config().ini_file.empty()) return;
    TIniFile ini(config().ini_file);
    ini.hold();
    ini.writeString("general", "last_update", toolslib::formatNow(kLastUpdateLayout));
    ini.writeInteger("general", "first_device", device);
}

void StoreDeviceRangeKey(std::int32_t value) {
    if (!config().ini_file.empty() && kDeviceRangeRange.contains(value)) WritekQTcpValues(value);
}

bool RenewDayStamp() { return !config().ini_file.empty() && WritePcaSysDate(); }

}  // namespace engine
