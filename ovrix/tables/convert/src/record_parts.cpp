/*
 * Tests a field by scale type, field type and symbol together, and prints a record's progress line
 * from a log entry filled out of the telegram state.
 */
#include "record_parts.h"

#include "ovrix_run/logs.h"
#include "ovrix_run/text.h"

namespace ovrix::convert {

bool isEco1(const Run& run, const tables::tbl_field& f) {
    return run.conf.scaleType == 'S' && f.type == tables::VARSTR && f.symbol == tables::symbolBytes("ECO1");
}

void showRecord(Run& run, std::int32_t maxrec, std::int32_t ablk, std::uint32_t arec, const KeyValues& keys) {
    if (run.conf.printLevel < 1) return;
    elog_from_tel(run.elog, run.tel);
    // Other levels from 1 up keep the telegram's own text; keys a record does not have show as 0.
    if (run.conf.printLevel == 2)
        run.elog.text =
            strf("maxrec=%d ablk=%d arec=%d key1=%d key2=%d key3=%d", static_cast<int>(maxrec), static_cast<int>(ablk),
                 static_cast<int>(arec), keys.value[0], keys.value[1], keys.value[2]);
    run.elog.outputMode = kOutputConsoleAndLogs;
    elog_console(run, run.elog);
}

}  // namespace ovrix::convert
