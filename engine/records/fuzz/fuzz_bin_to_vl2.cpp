// An arbitrary 511-byte record (shorter input is zero-filled) as a scale's
// answer: converted into a VL2 line and every text format of the lists.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/field_routines.h"
#include "records/html_sql.h"
#include "records/record_dict.h"
#include "records/telegram.h"
#include "records/vl2_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    records::TelegramBytes bytes{};
    std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
    records::Options options;
    options.vxMode = size > bytes.size() ? data[bytes.size()] & 1 : 0;
    records::Telegram t;
    if (!records::fromBytes(bytes, t)) std::abort();
    std::string line;
    const int length = records::StmBinToVl2(line, t, options);
    if (length < 0) return 0;
    if (line.size() > 1024) std::abort();
    const std::string list = records::RecordDefText(1, 0, t.Ken) + ";" + records::RecordDefText(0, 0, t.Ken);
    (void)records::Vl2ToCsvRow(line, list, options);
    (void)records::HtmlHeaderCells(line, list);
    (void)records::SqlInsertRow(t, options);
    records::Telegram again;
    (void)records::StmVl2ToBin(line, again, options);
    return 0;
}
