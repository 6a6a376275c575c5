#pragma once
// Turnover reading: one turnover record (IDs 400 to 418) read from every
// selected scale and summed field by field, each sum in its field's own
// width (so a sum wraps as the scale's field would). Records 400, 402, 403
// and 407 are built from several reads of records 401 and 406.
//
// Result record of an ID: its first H bytes are the request's bytes as it
// was before sending (header and key), each summed field holds the sum over
// the answers added, each kept field the value of the last answer added or
// copied (zero when none was). The caller's 511-byte answer gets the result
// over its first N bytes; the rest is the kept answer of the last read when
// that read had a good answer, else it stays as it was.
#include <array>
#include <cstdint>

#include "records/telegram.h"

namespace engine {

struct Engine;

inline constexpr std::uint16_t kFirstTurnoverKen = 400;
inline constexpr std::uint16_t kLastTurnoverKen = 418;

// Result codes of ReadTurnover and TurnoverRead.
inline constexpr std::uint8_t kTurnoverComplete = 0;
inline constexpr std::uint8_t kTurnoverKeysDiffered = 1;
inline constexpr std::uint8_t kTurnoverTimeOut = 3;
inline constexpr std::uint8_t kTurnoverNoAnswer = 4;
inline constexpr std::uint8_t kTurnoverNotSent = 255;

// The sums and kept values of one read: an image of the record's data in
// which summed fields accumulate and kept fields are overwritten.
struct TurnoverSums {
    std::uint16_t ken = 0;
    std::array<std::uint8_t, 64> data{};
};

struct TurnoverState {
    TurnoverSums sums;
};

// Reads the turnover record named by request.Ken into `answer`; 0 and 1
// are success. IDs without a reader (419 and above) and record 400 in a net
// map without departments answer 4 and leave `answer` as it was.
std::uint8_t TurnoverRead(Engine& e, const records::Telegram& request, records::Telegram& answer);
// One read of one record ID from every selected target, summed into the
// engine's TurnoverSums (which the caller clears); on a good answer
// `answer` receives the kept answer.
std::uint8_t ReadTurnover(Engine& e, records::Telegram& request, records::Telegram& answer);
// Adds (copies) every summed field of the answer's data into its sum and
// stores every kept field; an ID without a layout changes nothing.
void AddTurnover(TurnoverSums& sums, const records::Telegram& answer);
void CopyTurnover(TurnoverSums& sums, const records::Telegram& answer);
void ClearTurnover(TurnoverSums& sums);

// The signed value of a summed or kept number field of a record's data.
std::int32_t turnoverValue(const records::Telegram& t, std::size_t offset, int width);
// The record length N of a turnover ID read from the scales or built here
// (0 for other IDs).
int turnoverRecordLength(std::uint16_t ken);

}  // namespace engine
