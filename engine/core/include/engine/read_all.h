#pragma once
// Read-all capture: one request with function code 0xC2 makes a scale
// stream every record of an ID, one answer frame after another, closed by
// an end record (first data byte 0xFF). The stream of the first device of
// each of the first two device groups is captured into a temporary file of
// whole Telegrams and then turned into VL2 lines. Also the write that hands
// the answer (or the request) back to its caller.
#include <string>

#include "engine/net_map.h"
#include "records/telegram.h"

namespace engine {

inline constexpr std::uint8_t kReadAllFnc = 0xC2;

TargetListTable& ReadAllTargets();

// RememberRequest and VerteileDaten; out is the request with Flag 1 when no
// device answered well (3), else a copy of the answer buffer.
int WriteToTargets(const records::Telegram& request, records::Telegram& out);
// One VL2 line per captured record, each with LF; 0, or -1 when a record
// could not be written to the capture file (reported; the text then holds
// the records captured before it).
int ReadAllToText(const records::Telegram& request, std::string& text);
// 0 a good answer copied; 2 not sent; 3 timer 2 ran out.
int ReadAllDevice(int node, records::Telegram& request, records::Telegram& out);
int ReadAllGroup(records::Telegram& request, int group, int last);
int SelectNodes(const records::Telegram& request, int group);
int SendReadAll(records::Telegram& request, int place);

}  // namespace engine
