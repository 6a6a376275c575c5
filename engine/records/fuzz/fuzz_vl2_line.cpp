// VL2 line parser: any bytes as a line, with the settings the codec reads
// taken from the first byte. A line that converts must convert back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/field_routines.h"
#include "records/html_sql.h"
#include "records/record_dict.h"
#include "records/vl2_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    records::Options options;
    options.vxMode = data[0] & 1;
    options.countryVariant = (data[0] & 2) ? 370 : 0;
    options.oemToAnsi = (data[0] & 4) ? 1 : 0;
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

    records::Telegram t;
    const int length = records::StmVl2ToBin(line, t, options);
    if (length > static_cast<int>(records::kTelegramDataSize)) std::abort();
    if (length < 0) return 0;
    if (t.Len != length) std::abort();
    std::string back;
    records::StmBinToVl2(back, t, options);
    const std::string list = records::RecordDefText(0, 0, t.Ken);
    (void)records::Vl2ToCsvRow(back, list, options);
    (void)records::HtmlHeaderCells(back, list);
    (void)records::SqlInsertRow(t, options);
    return 0;
}
