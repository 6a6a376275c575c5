/*
 * Formats values from run.tel as pieces, a column with its text, and hands them to
 * run.console.showRow for the row in run.conf.statusRow. A negative row turns the output off.
 * status_field picks the pieces by letter and passes 'P' on to status_heading, while status_text
 * puts a caller's own text at a column. The formats have minimum widths, so a shorter new value
 * still covers the old one.
 */
#include "ovrix_run/status_row.h"

#include <vector>

#include "ovrix_run/text.h"

namespace ovrix {
namespace {

// A zero letter becomes a space, since strf would otherwise keep the zero byte in the text.
std::string letterText(const Tel& t) { return strf("%c", t._AktIdent ? t._AktIdent : ' '); }
// Width and precision are both six: "WARE" gets two spaces on its left, and a longer name is cut
// after six characters.
std::string tableText(const Tel& t) { return strf("%6.6s", t.tableName.c_str()); }
std::string scaleText(const Tel& t) { return strf("%3hu", t.scaleNumber); }
std::string number9(std::uint32_t v) { return strf("%9lu", static_cast<unsigned long>(v)); }
// The largest 16-bit number, 65535, just fills the five columns.
std::string number5(std::uint16_t v) { return strf("%5hu", v); }

// A numeric field: first blanked over its width, then the value.
void numeric(std::vector<console::Piece>& pieces, int column, std::size_t width, std::string value) {
    pieces.push_back({column, std::string(width, ' ')});
    pieces.push_back({column, std::move(value)});
}

}  // namespace

void status_heading(Run& run) {
    if (run.conf.statusRow < 0) return;
    const Tel& t = run.tel;
    const console::Piece pieces[] = {
        {0, kStatusHeading},
        {25, letterText(t)},
        {27, tableText(t)},
        {35, scaleText(t)},
    };
    run.console.showRow(run.conf.statusRow, pieces);
}

void status_text(Run& run, int column, const std::string& text) {
    if (run.conf.statusRow < 0) return;
    const console::Piece piece{column, text};
    run.console.showRow(run.conf.statusRow, std::span(&piece, 1));
}

Status status_field(Run& run, char letter) {
    const Tel& t = run.tel;
    const auto maxrec = static_cast<std::uint32_t>(t.maxrec);
    std::vector<console::Piece> pieces;
    switch (letter) {
        case 'A': pieces.push_back({53, number9(t.arec)}); break;
        case 'C': pieces.push_back({0, std::string(80, ' ')}); break;
        case 'E':
            pieces.push_back({72, std::string(5, ' ')});
            pieces.push_back({72, number5(t._Q_Nummer)});
            break;
        case 'I':
            pieces.push_back({25, letterText(t)});
            pieces.push_back({27, tableText(t)});
            numeric(pieces, 35, 3, scaleText(t));
            numeric(pieces, 41, 9, number9(maxrec));
            numeric(pieces, 53, 9, number9(t.arec));
            numeric(pieces, 65, 5, number5(t.frameCount));
            numeric(pieces, 72, 5, number5(t._Q_Nummer));
            break;
        case 'M':
            numeric(pieces, 41, 9, number9(maxrec));
            numeric(pieces, 53, 9, number9(t.arec));
            numeric(pieces, 65, 5, number5(t.frameCount));
            break;
        // status_heading checks the row and writes by itself, so this case returns without using
        // the list of pieces.
        case 'P': status_heading(run); return RET_OK;
        case 'T':
            pieces.push_back({65, std::string(5, ' ')});
            pieces.push_back({65, number5(t.frameCount)});
            pieces.push_back({72, std::string(5, ' ')});
            pieces.push_back({72, number5(t._Q_Nummer)});
            break;
        case 'Z': pieces.push_back({35, scaleText(t)}); break;
        // An unknown letter is reported even when the status row is off, because the row is
        // checked after the switch.
        default: return kStatusFieldLetter;
    }
    if (run.conf.statusRow < 0) return RET_OK;
    run.console.showRow(run.conf.statusRow, pieces);
    // Once the 80 columns are blank, the cursor is set to the start of the row.
    if (letter == 'C') status_cursor(run, 0);
    return RET_OK;
}

void status_cursor(Run& run, int column) {
    if (run.conf.statusRow < 0) return;
    run.console.con_goto(column, run.conf.statusRow);
}

}  // namespace ovrix
