#pragma once
// What the engine tells about the scales of its network beyond the map
// itself: the extended map (each map entry joined with the scale's own
// description, record 320) and the wireless list drawn from it, the short
// and the full scale list with the program number decoded into country,
// scale family, application and display, the device information texts
// kept between calls, and the version text of a scale's USB part.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/net_map.h"
#include "records/scale_description.h"

namespace engine {

struct Engine;

// One scale of the extended map: its map entry and its description (all
// zero and empty when the scale did not answer).
struct DeviceInfo {
    NetMapEntry entry;
    records::ScaleDescription scale;
};

// The device information texts: department counts, devices, FCG, types and
// program numbers, as the last refresh found them.
struct ScaleInfoState {
    std::array<std::string, 5> texts;
};

// "%ld".
std::string LongText(long number);
// The CSV row of one scale, 36 columns, without line end; empty when the
// entry's State is 0.
std::string DeviceInfoRow(const DeviceInfo& info);
// Mode 1 the extended map CSV, mode 2 the wireless list, into `answer`;
// reads record 320 from every scale of the map. Returns 0.
int ScaleInfoCsv(Engine& e, int mode, std::string& answer);
// Mode 0 the short scale list ("%02d|%s" items joined by ";"), mode 1 the
// scale list with header and decoded program numbers.
std::string ScaleListCsv(Engine& e, int mode);
// Sets `name` to the country of a three-character code; leaves it
// unchanged for a code the table lacks. Names are ANSI code page texts.
void CountryName(std::string_view code, std::string& name);

// The pieces of a program number, each empty when no rule matches.
struct ProgramNumberParts {
    std::string country;
    std::string scale;
    std::string application;
    std::string display;
};
ProgramNumberParts DecodeProgramNumber(std::string_view progNo);

// Mode 99 refreshes the five texts from the map and answers "Read kQInfo
// Data"; 0 answers all five on lines of their own, 1, 2, 6 and 7 one of
// them; any other mode leaves `answer` as it was.
void kQInfo(Engine& e, int mode, std::string& answer);

// Reads record 314 (selector 1003) from `device` and sets `text` to its USB
// version text (empty when no device answered well). The read's result; a
// device number outside 1..63, or whose address would pass the last octet
// 254, is refused unsent (result 2).
int ReadUsbVersion(Engine& e, int device, std::string& text);

}  // namespace engine
