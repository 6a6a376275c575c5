/*
 * Both functions turn their text into pieces with fixed columns and hand them to the console's
 * showRow, and both return at once while the configured row is negative.
 */
#include "ovrix_run/status_row.h"

#include "ovrix_run/text.h"

namespace ovrix {

void status_heading(Run& run) {
    if (run.conf.statusRow < 0) return;
    const Tel& t = run.tel;
    const console::Piece pieces[] = {
        {0, kStatusHeading},
        {25, strf("%c", t._AktIdent ? t._AktIdent : ' ')},
        {27, strf("%6.6s", t.tableName.c_str())},
        {35, strf("%3hu", t.scaleNumber)},
    };
    run.console.showRow(run.conf.statusRow, pieces);
}

void status_text(Run& run, int column, const std::string& text) {
    if (run.conf.statusRow < 0) return;
    const console::Piece piece{column, text};
    run.console.showRow(run.conf.statusRow, std::span(&piece, 1));
}

}  // namespace ovrix
