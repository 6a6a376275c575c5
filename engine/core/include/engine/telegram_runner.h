#pragma once
// The telegram runner: one request Telegram, already built from a VL2 line,
// run by its record-ID range through the routine that reads, lists, writes
// or controls that kind of record; the routine puts its answer into `out`.
//
//   2, 200..399  reads, lists and writes by the access mode (list reads)
//   5            the device list
//   500..599     the special readers, else the read-all capture
//   900..999     "Unknown Csv ID = %d" with error 70006
// Record IDs outside every range run nothing: `out` stays as it was.
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

int kQVelaXCmd(Engine& e, int ken, int outMode, records::Telegram& tel, std::string& out);

}  // namespace engine
