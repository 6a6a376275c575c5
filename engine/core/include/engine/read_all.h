#pragma once
// Read-all capture: one request with function code 0xC2 makes a scale
// stream every record of an ID, one answer frame after another, closed by
// an end record (first data byte 0xFF). The stream of the first device of
// each of the first two device groups is captured into a temporary file of
// whole Telegrams and then turned into VL2 lines. Also the write that hands
// the answer (or the request) back to its caller.
#include <string>

#include "engine/net_map.h"
#include "platform/file.h"
#include "records/read_all_stream.h"
#include "records/telegram.h"

namespace engine {

inline constexpr std::uint8_t kReadAllFnc = records::kReadAllFnc;

struct Engine;

struct ReadAllState {
    // The capture file of one ReadAllToText: whole 511-byte Telegrams.
    platform::File file;
    std::string path;
    bool failed = false;       // a record could not be written: the text lacks it
    std::uint32_t serial = 0;  // makes every capture file name new
    TargetListTable targets;
};

// RememberRequest and VerteileDaten; out is the request with Flag 1 when no
// device answered well (3), else a copy of the answer buffer.
int WriteToTargets(Engine& e, const records::Telegram& request, records::Telegram& out);
// One VL2 line per captured record, each with LF; 0, or -1 when a record
// could not be written to the capture file (reported; the text then holds
// the records captured before it).
int ReadAllToText(Engine& e, const records::Telegram& request, std::string& text);
// 0 a good answer copied; 2 not sent; 3 timer 2 ran out.
int ReadAllDevice(Engine& e, int node, records::Telegram& request, records::Telegram& out);
int ReadAllGroup(Engine& e, records::Telegram& request, int group, int last);
int SelectNodes(Engine& e, const records::Telegram& request, int group);
int SendReadAll(Engine& e, records::Telegram& request, int place);

}  // namespace engine
