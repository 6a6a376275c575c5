#pragma once
// Records of the 500 range that the engine reads its own way: the special
// records 594, 596 and 598, read from the first active device only.
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

// The VL2 line of the record read from the first active device; "no device
// found" when no device is active (result 2), an empty text when the device
// does not answer. Record 596 is read with department 0, 594 and 598 with
// the request's. The output mode is not used.
int ReadSpecialId(Engine& e, int outMode, records::Telegram& tel, std::string& out);

}  // namespace engine
