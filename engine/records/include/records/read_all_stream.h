#pragma once
// The read-all stream: one request with function code 0xC2 makes a scale
// send every record of the ID and department, one answer frame each, and
// close the stream with an end record, an answer whose first data byte is
// 0xFF. The scale's end record and the engine's own stand-in for a stream
// that brought none are built here, beside the test that ends the stream.
#include <cstdint>

#include "records/telegram.h"

namespace records {

inline constexpr std::uint8_t kReadAllFnc = 0xC2;
inline constexpr std::uint8_t kEndMark = 0xFF;

// Whether an answer closes the stream (whatever its status).
bool isEndRecord(const Telegram& answer);

// The end record a scale sends after its last record: the answer's header
// with Flag 1 and one data byte, 0xFF.
Telegram scaleEndRecord(const Telegram& answerHeader);

// The end record the engine puts in place of one that never came: a copy of
// the request with Flag 1, status nibble 1 (Steu | 0x1000) and first data
// byte 0xFF.
Telegram engineEndRecord(const Telegram& request);

}  // namespace records
