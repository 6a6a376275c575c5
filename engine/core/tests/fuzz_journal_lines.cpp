// Fuzz target: any bytes as what the scales send for the ticket journal and
// the turnover records. Journal line records become CSV rows, SQL statements
// and record-512 lines, turnover answers are summed and written as VL2 lines;
// none of it may crash or read past a record.
//
// Input: repeated 48-byte line records (header and one journal line); the
// same bytes, 511 at a time, as turnover answers.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "engine/journal.h"
#include "engine/turnover.h"
#include "engine/turnover_report.h"
#include "records/telegram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::Engine e;
    e.config.sql_mode = size % 2;
    for (std::size_t off = 0; off + engine::kLineRecordSize <= size; off += engine::kLineRecordSize) {
        engine::LineRecord r;
        std::memcpy(r.data(), data + off, r.size());
        engine::journalCsvRow(r);
        engine::journalSqlRow(e, r);
    }
    engine::TurnoverSums sums;
    for (std::size_t off = 0; off < size; off += records::kTelegramSize) {
        records::TelegramBytes bytes{};
        std::memcpy(bytes.data(), data + off, std::min(bytes.size(), size - off));
        records::Telegram t;
        records::fromBytes(bytes, t);
        t.Ken = static_cast<std::uint16_t>(400 + t.Ken % 20);
        engine::AddTurnover(sums, t);
        engine::CopyTurnover(sums, t);
        std::string line;
        engine::TurnoverToVl2Line(e, 2, t, line);
    }
    return 0;
}
