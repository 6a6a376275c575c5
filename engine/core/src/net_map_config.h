#pragma once
// What a map read leaves in the configuration file: the first device (the
// configuration letter K), the device range of the last map page, and the
// day stamp PcaSysDate that lets the scales' clocks be set once a day.
#include <cstdint>

namespace engine {

struct Engine;

// first_device := device, and first_device with last_update are written to
// ini_file; nothing else of the configuration. A device outside 1..63 is
// refused as the configuration item K would be.
void StoreFirstDevice(Engine& e, std::int32_t device);
// device_range := value in section general of ini_file (EngineConfig keeps
// its own); a value outside 1..63 is not written.
void StoreDeviceRangeKey(Engine& e, std::int32_t value);
// True when PcaSysDate differed from today (layout 5) and was rewritten.
bool RenewDayStamp(Engine& e);

}  // namespace engine
