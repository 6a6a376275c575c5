#pragma once
// HTML table cells and rows of the engine's lists, and the SQL texts: the
// CREATE TABLE statements of the three tables, INSERT statements for a few
// record IDs and two ready SELECT texts. The SQL is plain text; the engine
// runs no database.
//
// Escaping lives in exactly two helpers: htmlCellText for every HTML cell
// and sqlLiteral for every SQL text value.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/options.h"
#include "records/telegram.h"

namespace records {

// Row kinds of HtmlRows.
enum HtmlRowKind : int { kHtmlHeaderRow = 0, kHtmlDataRow = 1, kHtmlDataRowAlt = 2 };
// Output form that makes HtmlRows build a row (1 CSV, 2 VL2, 3 HTML, 4 SQL).
inline constexpr int kOutputHtml = 3;

// The text with & < > " replaced by entities, so a record text cannot open
// a tag or an attribute in the list page.
std::string htmlCellText(std::string_view text);

// A quoted SQL text literal in the options' quote (double quotes unless
// told otherwise); the quote character inside the text is doubled, so a
// record text can never end the literal early.
std::string sqlLiteral(std::string_view text, const Options& options = {});

// The record's cells "<th>..</th>" by the field list (style-0 field text
// with its N5;S4;N4;N2 head), walking the VL2 line from its second character.
std::string HtmlHeaderCells(std::string_view vl2Line, std::string_view fieldList);

// Output form 3: the CSV text (fields at the options' separator) as one
// table row of the given kind (an unknown kind gives the empty text); any
// other form: the CSV text unchanged.
std::string HtmlRows(int rowKind, int outputForm, std::string_view csvText, const Options& options = {});

// At most 100 bytes of a record text, up to its first zero byte and without
// trailing blanks, as an SQL literal.
std::string SqlTextField(std::span<const std::uint8_t> bytes, const Options& options = {});

// 1 SonData, 2 PluData, 3 TafData; any other kind the empty text.
std::string SqlCreateTable(int tableKind);

// The INSERT statement of an answer record (IDs 204, 206, 207, 210, 214,
// 215, 218); any other ID gives the empty text.
std::string SqlInsertRow(const Telegram& telegram, const Options& options = {});

struct SqlSelect {
    std::int32_t id = 0;
    std::string text;
};

// The ready SELECT text of a record ID: 0 and `out` filled, or -1.
int SqlSelectText(std::int32_t id, SqlSelect& out);

}  // namespace records
