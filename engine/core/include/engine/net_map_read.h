#pragma once
// Talking to the scales about the network itself: reading the map (record
// 240), polling every device's status (record 238), the scales' clocks, the
// memory report (record 259) and the two small records 241 and 244.
#include <array>
#include <cstdint>
#include <string>

#include "engine/net_map.h"

namespace engine {

struct Engine;

// 0 ok; else the result of ReadNetMapData.
int ReadNetMap(Engine& e, int mode);
// mode 1 scans for an answering device, 0 asks the current net-map node.
// 0 ok; 106 no answer; 2, 3 or 4 the send result of the last request.
int ReadNetMapData(Engine& e, int mode);
// Stores the entries of one good map page (Len / 52 of them) from `place`
// on, as ReadNetMapData does with every page; the number of entries.
std::size_t StoreMapPage(Engine& e, const records::Telegram& answer, int& place);
// Places 1..64 of the map; with refresh the device status is polled first
// (its result returned), else 0.
int CopyNetMap(Engine& e, std::array<NetMapEntry, kMaxNodes + 1>& out, bool refresh);
int DeviceStatus(Engine& e, int setTime);
void SetScaleTime(Engine& e);
void ScaleTimeText(Engine& e, std::string& text);
int PrintMemoryUsage(Engine& e);
int WriteId241(Engine& e, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
int WriteId244(Engine& e, std::int32_t department, std::int32_t device);

}  // namespace engine
