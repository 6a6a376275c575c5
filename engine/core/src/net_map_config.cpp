#include "net_map_config.h"

#include "engine/engine_config.h"
#include "ini_file.h"
#include "toolslib/format_now.h"

namespace engine {

void StoreFirstDevice(std::int32_t device) {
    config().first_device = device;
    if (!config().ini_file.empty()) writekQIni(config().ini_file);
}

void StoreDeviceRangeKey(std::int32_t value) {
    if (config().ini_file.empty()) return;
    TIniFile ini(config().ini_file);
    ini.writeInteger("general", "device_range", value);
}

bool RenewDayStamp() {
    if (config().ini_file.empty()) return false;
    TIniFile ini(config().ini_file);
    const std::string today = toolslib::formatNow(5);
    if (ini.readString("general", "PcaSysDate", "") == today) return false;
    ini.writeString("general", "PcaSysDate", today);
    return true;
}

}  // namespace engine
