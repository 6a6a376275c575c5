#pragma once
// Records of the 500 range that the engine reads its own way: record 505,
// a turnover overview per department put together from records 206, 408 and
// 406, and records 594, 596 and 598, read from the first active
// device only.
#include <cstdint>
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

// The VL2 line of the record read from the first active device; "no device
// found" when no device is active (result 2), an empty text when the device
// does not answer. Record 596 is read with department 0, 594 and 598 with
// the request's. The output mode is not used.
int ReadSpecialId(Engine& e, int outMode, records::Telegram& tel, std::string& out);

// A turnover read: the record the request names, summed over the devices of
// its department, into `answer`; 0 and 1 mean an answer.
using TurnoverReader = std::uint8_t (*)(Engine& e, const records::Telegram& request, records::Telegram& answer);

// Record 505 as VL2 lines: for each department (the request's, else every
// department of the map) its name line, a line per article with turnover
// (Betrag or Posten not 0) within the request's article range, and three
// total lines; then one end line. Turnover records are read through `read`.
// Always 0.
int Id505Lines(Engine& e, records::Telegram& tel, std::string& out, TurnoverReader read);
// Record 505 with the engine's own turnover read (summed over the devices).
// The mode is not used.
int ReadId505(Engine& e, int mode, records::Telegram& tel, std::string& out);

}  // namespace engine
