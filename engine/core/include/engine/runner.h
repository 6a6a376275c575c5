#pragma once
// The telegram runner: one request Telegram, already built from a VL2 line,
// run by its record-ID range through the routine that reads, lists, writes
// or controls that kind of record; the routine puts its answer into `answer`.
//
//   2, 200..399  reads, lists and writes by the access mode (list reads)
//   5            the device list
//   500..599     the special readers, else the read-all capture
//   900..999     "Unknown Csv ID = %d" with error 70006
// Record IDs outside every range run nothing: `answer` stays as it was, and
// the result is -1. The turnover records (400..499), the ticket journal
// (512, 911, 914) and the control records (600..699, 800..899) have no
// reader here yet and run nothing either.
#include <cstdint>
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

std::int32_t kQVelaXCmd(Engine& e, std::int32_t ken, std::int32_t outputMode, records::Telegram& request,
                        std::string& answer);

}  // namespace engine
