// CSV command line to VL2 line: the first two bytes pick the record ID (little
// endian), the rest is the CSV text, converted by the ID's write field list
// and then into a Telegram and back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/field_routines.h"
#include "records/record_dict.h"
#include "records/vl2_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int ken = data[0] | (data[1] << 8);
    const std::string csv(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string list = records::RecordDefText(0, 0, ken);
    std::string line = records::CsvToVl2Line(csv, list);
    records::Telegram t;
    const int length = records::StmVl2ToBin(line, t);
    if (length > static_cast<int>(records::kTelegramDataSize)) std::abort();
    if (length >= 0) {
        std::string back;
        records::StmBinToVl2(back, t);
        (void)records::Vl2ToCsvRow(back, list);
    }
    (void)records::ExpandVl2Line(line, list);
    return 0;
}
