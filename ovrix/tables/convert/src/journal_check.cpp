/*
 * Rewrites the STYP field of journal records whose group is not whole. boka_check_end walks
 * backward and turns records into 9995 until it meets an end marker or a sentinel;
 * boka_mark_groups walks forward and adds an offset to groups that hold a sentinel or a change of
 * receipt number. Both return 0 when they found something and 1 otherwise, also for a journal that
 * does not open. boka_mark_groups counts records from 0, while tbl_goto takes them from 1.
 */
#include "ovrix_convert/journal_check.h"

#include <filesystem>
#include <memory>

#include "ovrix_convert/statuses.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/text.h"
#include "tables/table_file.h"

namespace ovrix::convert {
namespace {

constexpr std::int16_t kStart = 1;
constexpr std::int16_t kIncomplete = 9995;
constexpr std::int16_t kFlaggedAbove = 10000;
constexpr std::uint16_t kSentinelLevel = 4;
constexpr std::uint16_t kChangeLevel = 1;

using Table = std::unique_ptr<tables::tbl_handle, int (*)(tables::tbl_handle*)>;

Table openJournal(const std::string& journal) {
    // The error code keeps remove from throwing, so a .idx file that cannot be removed does not
    // stop the open.
    std::error_code ignored;
    std::filesystem::remove(journal + ".idx", ignored);
    return Table(tables::tbl_open(journal), tables::tbl_close);
}

bool sentinel(std::int16_t styp) { return styp >= 9996 && styp <= 9999; }

// The current record's record type (field STYP).
std::int16_t styp(tables::tbl_handle* h) {
    std::int16_t value = 0;
    tables::tbl_get_short(h, "STYP", value);
    return value;
}

// The current record's receipt number (field BONU).
std::int32_t bonu(tables::tbl_handle* h) {
    std::int32_t value = 0;
    tables::tbl_get_long(h, "BONU", value);
    return value;
}

// The journal's records from `first` through `last` (counted from 0) get the
// group offset added to their STYP, unless they carry it already.
bool flagRecords(tables::tbl_handle* h, std::int32_t first, std::int32_t last, std::int16_t offset) {
    bool flagged = false;
    for (std::int32_t j = first; j <= last; ++j) {
        tables::tbl_goto(h, j + 1);
        const std::int16_t value = styp(h);
        // With an offset of 10000 a STYP of 2 becomes 10002, which is above the limit, so a second
        // pass over the same records adds nothing.
        if (value > kFlaggedAbove) continue;
        tables::tbl_put_short(h, "STYP", static_cast<std::int16_t>(value + offset));
        flagged = true;
    }
    return flagged;
}

// A message about record `record`, with the telegram state's text unless
// it has its own; the telegram state itself is left as it is.
void message(Run& run, std::int32_t record, Status status, std::uint16_t level, const std::string* text) {
    elog_from_tel(run.elog, run.tel);
    run.elog.arec = static_cast<std::uint32_t>(record);
    run.elog._E_Nummer = status;
    run.elog.level = level;
    if (text != nullptr) run.elog.text = *text;
    elog_show(run, kOutputConsoleAndLogs);
}

}  // namespace

int boka_check_end(const std::string& journal, std::int16_t endMarker) {
    const Table table = openJournal(journal);
    if (!table) return 1;
    tables::tbl_handle* h = table.get();
    int result = 1;
    if (tables::tbl_count(h) > 1) {
        tables::tbl_goto(h, -2);
        // With an end marker of 90, a walk that meets 2, 1, 90 turns the first two into 9995 and
        // stops at 90.
        for (std::int16_t value = styp(h); value < endMarker && !sentinel(value); value = styp(h)) {
            result = 0;
            tables::tbl_put_short(h, "STYP", kIncomplete);
            // The first record ends the walk: there is none before it.
            const std::int32_t recno = tables::tbl_recno(h);
            if (recno <= 1) break;
            tables::tbl_goto(h, recno - 1);
        }
    }
    return result;
}

int boka_mark_groups(Run& run, const std::string& journal, std::int16_t endMarker, std::int16_t groupOffset) {
    const Table table = openJournal(journal);
    if (!table) return 1;
    tables::tbl_handle* h = table.get();
    int result = 1;
    const std::int32_t count = tables::tbl_count(h);
    if (count <= 1) return result;

    bool waiting = true;
    std::int32_t start = 0;
    std::int32_t groupNumber = 0;
    std::int32_t marked = 0;  // index of the group's last sentinel or number change; 0: none
    auto flag = [&](std::int32_t first, std::int32_t last) {
        if (flagRecords(h, first, last, groupOffset)) result = 0;
    };
    for (std::int32_t i = 0; i < count; ++i) {
        tables::tbl_goto(h, i + 1);
        const std::int16_t value = styp(h);
        const std::int32_t number = bonu(h);
        if (value == kStart && waiting) {
            start = i;
            // Later records are held against this number. It does not follow a change, so each
            // record of the group that differs from the first is reported.
            groupNumber = number;
            marked = 0;
            waiting = false;
        } else if (value == endMarker) {
            waiting = true;
            // A closed group without a sentinel or number change stays untouched; otherwise its
            // end marker is flagged with it.
            if (marked != 0) flag(start, i);
        } else if (sentinel(value)) {
            const std::string text = strf("BOKA STYP=%d", value);
            message(run, i, kSentinelRecord, kSentinelLevel, &text);
            marked = i;
            // In an open group the records before the sentinel are flagged and the sentinel starts
            // the next range; with no group open the sentinel is flagged too. flag moves the table
            // to other records, so value and number had to be read before.
            if (i > 0) flag(start, waiting ? i : i - 1);
            start = i;
            waiting = true;
        } else if (value == kIncomplete) {
            // Nothing is rewritten, but the caller still learns of the mark. This test comes
            // before the one against the end marker, which 9995 may exceed.
            result = 0;
        } else if (value > endMarker) {
            groupNumber = number;
            marked = 0;
            start = i;
            waiting = true;
        }
        if (number != groupNumber) {
            message(run, i, kReceiptNumberChanged, kChangeLevel, nullptr);
            marked = i;
        }
    }
    return result;
}

}  // namespace ovrix::convert
