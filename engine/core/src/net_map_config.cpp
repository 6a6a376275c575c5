#include "net_map_config.h"

#include "engine/config_items.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "ini_file.h"
#include "toolslib/format_now.h"

namespace engine {

// Only first_device and its update stamp reach the file. The rest of memory
// holds what the open's letters set for this open alone (an address, a log
// level, the defaults of an open without F), which must not replace what
// the file holds for every later caller.
void StoreFirstDevice(Engine& e, std::int32_t device) {
    if (!kFirstDeviceRange.contains(device)) return;
    e.config.first_device = device;
    if (e.config.ini_file.empty()) return;
    TIniFile ini(e, e.config.ini_file);
    ini.hold();
    ini.writeString("general", "last_update", toolslib::formatNow(kLastUpdateLayout));
    ini.writeInteger("general", "first_device", device);
}

void StoreDeviceRangeKey(Engine& e, std::int32_t value) {
    if (!e.config.ini_file.empty() && kDeviceRangeRange.contains(value)) WritekQTcpValues(e, value);
}

bool RenewDayStamp(Engine& e) { return !e.config.ini_file.empty() && WritePcaSysDate(e); }

}  // namespace engine
