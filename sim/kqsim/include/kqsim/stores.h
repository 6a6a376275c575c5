#pragma once
// Filling the scales' record stores the way a real network holds them: a
// record of class 1 on every scale, of class 2 on every scale of its
// department, of class 3 on one scale. Records are made from VL2 lines by
// the engine's own codec, so a test writes what a list must show again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kqsim/kqsim.h"

namespace kqsim {

// The record of a VL2 line (its record ID, department and data bytes), or
// nothing when the codec does not know the line.
std::optional<Record> recordFromVl2(std::string_view line);

// Puts the record where its class keeps it: class 1 on every scale, class 2
// on every scale that serves its department, class 3 (and records without
// a class) on scale `device` (every scale of the department when 0). The
// number of scales that took it.
int putByClass(Network& net, const Record& r, int device = 0);

// Article (record 207) `plu` of department `abt`: barcode 2000000 + plu,
// name "Artikel <plu>", prices derived from the number.
std::string articleLine(std::uint32_t plu, std::uint16_t abt, std::string_view name = {});
// Articles first..first+count-1 into every scale of department `abt`.
void putArticles(Network& net, std::uint16_t abt, std::uint32_t first, int count);

// Department record 206 (number and name).
std::string departmentLine(std::uint16_t abt, std::string_view name);
// Text block `block` (1..7) of article `plu` (record 209); block 0 is the
// article's own 209 record.
std::string blockLine(std::uint32_t plu, std::uint16_t abt, int block, std::string_view text);
// Text database `number` of record 297 with its record counts.
std::string textDatabaseLine(std::uint16_t number, std::uint16_t abt, int device, int maxRecords, int usedRecords);

}  // namespace kqsim
