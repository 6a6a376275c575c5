#pragma once
// The line codec as it stood before its layouts were compiled at load: the
// packed layouts walked record by record, every field through its own text.
// Kept as the oracle of the differential tests: the codec in use must give
// the same bytes and texts for every input.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/record_dict.h"
#include "records/vl2_codec.h"

namespace records::reference {

int Vl2TextToRecord(std::string_view line, RecordData& record, Vl2Header& header, const Options& options);
int RecordToVl2Text(std::span<const std::uint8_t> data, const Vl2Header& header, std::string& line,
                    const Options& options);
std::string Vl2ToCsvRow(std::string_view vl2Line, std::string_view fieldList, const Options& options);
int ClassifyKenID(int ken);

}  // namespace records::reference
