/*
 * Builds text from record data: HTML table rows, and SQL statements put together as plain strings.
 * For HTML, a fixed-width header line or a separated line is cut into fields, and each cell text
 * is escaped on its way into the row. For SQL, SqlInsertRow reads a telegram's bytes in layout
 * order into a SonRow, or hands record 207 to pluInsert, and both paths write through ValuesText
 * so that the rows end with the same three columns. CREATE and SELECT texts come from constant
 * tables. An unknown table kind or record ID gives an empty string, an unknown select ID gives -1.
 */
#include "records/html_sql.h"

#include <algorithm>
#include <array>

#include "field_text.h"
#include "platform/bytes.h"
#include "platform/numconv.h"
#include "records/field_routines.h"
#include "records/text_utils.h"
#include "toolslib/format_now.h"

namespace records {

namespace {

// Record texts longer than this were never taken into an SQL value.
constexpr std::size_t kSqlTextMax = 100;
// FilNum of every row the engine writes.
constexpr int kFilNum = 17;

struct Column {
    const char* name;
    const char* type;
};

// A statement is opening, then name, blank, type and comma for each column, then closing. Since
// even the last column gets its comma, closing has to start with a further column or a constraint.
struct TableDef {
    const char* opening;
    std::span<const Column> columns;
    const char* closing;
};

// Status is left out because the closing text in kTables carries it, so a column appended here
// still comes before Status in the created table.
constexpr Column kSonColumns[] = {
    {"KenID", "INTEGER"},    {"Geraet", "INTEGER"},   {"Key1", "INTEGER"},        {"Key2", "INTEGER"},
    {"Key3", "INTEGER"},     {"Text1", "CHAR(21)"},   {"Text2", "CHAR(101)"},     {"Text3", "CHAR(201)"},
    {"Num1", "INTEGER"},     {"Num2", "INTEGER"},     {"Num3", "INTEGER"},        {"Num4", "INTEGER"},
    {"BegDate", "CHAR(21)"}, {"EndDate", "CHAR(21)"}, {"UpdateTime", "CHAR(21)"}, {"FilNum", "INTEGER"},
};

// A column added here gets no value until pluInsert names it as well and writes one at the
// matching place.
constexpr Column kPluColumns[] = {
    {"KenID", "INTEGER"},         {"Abt", "INTEGER"},
    {"Plu", "INTEGER"},           {"Ean", "CHAR(14)"},
    {"Tlu", "CHAR(101)"},         {"VK1", "INTEGER"},
    {"VK2", "INTEGER"},           {"MwSt1", "INTEGER"},
    {"MwSt2", "INTEGER"},         {"EK1", "INTEGER"},
    {"SANr", "INTEGER"},          {"StaffelPreis1", "INTEGER"},
    {"StaffelPreis2", "INTEGER"}, {"StaffelLimit1", "INTEGER"},
    {"StaffelLimit2", "INTEGER"}, {"Wgr", "INTEGER"},
    {"TaraNr", "INTEGER"},        {"ArtFlg", "INTEGER"},
    {"RotGelbLimit", "INTEGER"},  {"GelbGruenLimit", "INTEGER"},
    {"KompText", "INTEGER"},      {"UpdateTime", "CHAR(12)"},
    {"FilNum", "INTEGER"},        {"Status", "CHAR(2)"},
};

// Used for the CREATE TABLE text alone; SqlInsertRow builds no row for TafData.
constexpr Column kTafColumns[] = {
    {"KenID", "INTEGER"},     {"BonNr", "INTEGER"},       {"Datum", "CHAR(11)"},
    {"Zeit", "CHAR(6)"},      {"PosNr", "INTEGER"},       {"Buchungstext", "CHAR(31)"},
    {"RecType", "INTEGER"},   {"AbtNr", "INTEGER"},       {"Geraet", "INTEGER"},
    {"BedNr", "INTEGER"},     {"BuSto", "INTEGER"},       {"Text", "CHAR(31)"},
    {"BuType", "INTEGER"},    {"PreisType", "INTEGER"},   {"PluWgr", "INTEGER"},
    {"GewStck", "INTEGER"},   {"Betrag", "INTEGER"},      {"WgrNr", "INTEGER"},
    {"MwStNr", "INTEGER"},    {"VerkType", "INTEGER"},    {"AnzPosten", "INTEGER"},
    {"SumGew", "INTEGER"},    {"Erloesart", "INTEGER"},   {"Zahlungsmit", "INTEGER"},
    {"Kuerzel", "CHAR(4)"},   {"NK", "CHAR(4)"},          {"Rundung", "INTEGER"},
    {"Faktor", "INTEGER"},    {"Kurs", "INTEGER"},        {"Gegeben", "INTEGER"},
    {"Rueckgeld", "INTEGER"}, {"MwStSatz", "INTEGER"},    {"MwStUmsatz", "INTEGER"},
    {"AufAbNr", "INTEGER"},   {"AufAbBetrag", "INTEGER"}, {"Prozentsatz", "INTEGER"},
    {"BonType", "INTEGER"},   {"KundenNr", "INTEGER"},    {"KBonNr", "INTEGER"},
    {"KDatum", "CHAR(11)"},   {"KZeit", "CHAR(6)"},       {"SCNr", "INTEGER"},
    {"SCText", "CHAR(20)"},   {"TerminalID", "INTEGER"},  {"BelegNr", "INTEGER"},
    {"TraceNr", "INTEGER"},   {"KartenArt", "INTEGER"},   {"FilNum", "INTEGER"},
};

// SonData's last column is followed by ", " (comma and blank), unlike every
// other column; the statement keeps that.
const TableDef kTables[] = {
    {"CREATE TABLE SonData (", kSonColumns,
     "Status CHAR(2), CONSTRAINT sqlite_autoindex_SonData_1 PRIMARY KEY (FilNum, KenID, Geraet, Key1, Key2, Key3))"},
    {"CREATE TABLE PluData (", kPluColumns, "CONSTRAINT sqlite_autoindex_PluData_1 PRIMARY KEY (FilNum, Abt, Plu))"},
    {"CREATE TABLE TafData (", kTafColumns,
     "CONSTRAINT sqlite_autoindex_TafData_1 PRIMARY KEY (FilNum, BonNr, Datum, Zeit, PosNr))"},
};

struct SelectRow {
    std::int32_t id;
    const char* text;
};

// The entry with ID -1 ends the search in SqlSelectText, so further selects go before it. It is
// tested ahead of the match, which means that asking for -1 itself reports not found.
constexpr SelectRow kSelects[] = {
    {206,
     "select KenID, Geraet, Key1 as Abt, Text1 as Bez,Num1 as HAbt, Num2 as EAN_Code from SonData where KenID=206"},
    {204, "select KenID, Key1 as Abt, Geraet, Key2 as Bed, Text1 as Name from SonData where KenID=204"},
    {-1, ""},
};

// HtmlRows indexes this directly with rowKind, so the order must follow the numeric values of the
// row kind constants.
constexpr const char* kRowOpen[] = {
    "<tr bgcolor=\"#FF9900\">",
    "<tr bgcolor=\"#99CC99\">",
    "<tr bgcolor=\"#99FFCC\">",
};

// Does the escaping itself, so callers pass raw text; text escaped beforehand would show its
// entities literally.
std::string headerCell(std::string_view text) {
    std::string cell = "<th>";
    cell += htmlCellText(text);
    cell += "</th>";
    return cell;
}

// Characters [pos, pos+width) of the line; missing characters count as
// absent, and a zero byte ends the text as it ends a C string.
std::string_view lineField(std::string_view line, std::size_t pos, std::size_t width) {
    // substr throws when pos lies beyond the end, so a short line is answered here with an empty
    // field. A width reaching past the end is merely cut: width 5 at position 8 of a 10-character
    // line gives two characters.
    if (pos >= line.size()) return {};
    std::string_view field = line.substr(pos, width);
    return field.substr(0, field.find('\0'));
}

// Leading and inner blanks stay. A text of blanks alone becomes empty.
std::string_view trimTrailingBlanks(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// One SonData row; the columns not given are 0 or empty texts.
struct SonRow {
    int geraet = 0;
    int key1 = 0;
    int key2 = 0;
    int key3 = 0;
    // A finished SQL literal including its quotes, not raw text. Even an empty field yields two
    // quote characters, so an empty string here means that the record has no such text.
    std::string text1;
    int num1 = 0;
    int num2 = 0;
};

// The VALUES list of an INSERT statement: numbers and literals each followed
// by ", ", closed by the columns every row ends with.
class ValuesText {
public:
    // Keeps a reference to the options, so they must outlive this object.
    ValuesText(std::string prefix, const Options& options) : m_text(std::move(prefix)), m_options(options) {}
    void num(std::int64_t v) {
        m_text += platform::decimal(v);
        m_text += ", ";
    }
    void txt(const std::string& literal) {
        m_text += literal;
        m_text += ", ";
    }
    // UpdateTime (local time, layout 6), FilNum and the Status "C".
    std::string finish() {
        txt(SqlTextField(platform::asBytes(toolslib::formatNow(6)), m_options));
        num(kFilNum);
        m_text += sqlLiteral("C", m_options);
        m_text += ");";
        // Moves the buffer out, so finish may be called once, as the last step on the object.
        return std::move(m_text);
    }

private:
    std::string m_text;
    const Options& m_options;
};

// The calls must follow the column list of the statement, 17 names against 17 values, the last
// three of which come from finish. Nothing checks this: two swapped numbers would still make valid
// SQL with the values in the wrong columns.
std::string sonInsert(const Telegram& t, const SonRow& r, const Options& options) {
    const std::string empty = sqlLiteral("", options);
    ValuesText v(
        "INSERT INTO SonData(KenID, Geraet, Key1, Key2, Key3, Text1, Text2, Text3, Num1, Num2, Num3, Num4, "
        "BegDate, EndDate, UpdateTime, FilNum, Status) VALUES(",
        options);
    v.num(t.Ken);
    v.num(r.geraet);
    v.num(r.key1);
    v.num(r.key2);
    v.num(r.key3);
    // text1 is already quoted and goes in as it is. An unset text needs the empty literal, since
    // writing nothing would leave two commas in a row.
    v.txt(r.text1.empty() ? empty : r.text1);
    v.txt(empty);
    v.txt(empty);
    v.num(r.num1);
    v.num(r.num2);
    // Num3 and Num4, and below them BegDate and EndDate, have no source in SonRow; the constants
    // keep the number of values right.
    v.num(0);
    v.num(0);
    v.txt(empty);
    v.txt(empty);
    return v.finish();
}

// Each read moves the reader on, so the lines below are the byte layout of the record as well as
// the column order. They take 158 bytes in total, multi-byte integers being little-endian. Adding,
// dropping or moving a read shifts the fields after it.
std::string pluInsert(const Telegram& t, const Options& options) {
    const std::span<const std::uint8_t> data(t.Data.data(), t.Data.size());
    platform::ByteReader in(data);
    ValuesText v(
        "INSERT INTO PluData(KenID, Abt, Plu, Ean, Tlu, VK1, VK2, MwSt1, MwSt2, EK1, SANr, StaffelPreis1, "
        "StaffelPreis2, StaffelLimit1, StaffelLimit2, Wgr, TaraNr, ArtFlg, RotGelbLimit, GelbGruenLimit, "
        "KompText,UpdateTime, FilNum, Status) VALUES(",
        options);
    v.num(t.Ken);
    // KenID and Abt are taken from the telegram's own fields; the data bytes start with Plu.
    v.num(t.Abt);
    v.num(in.i32le());                              // Plu, 32 bits shown with %d
    v.txt(SqlTextField(in.bytes(13), options));     // Ean
    // The 100 bytes are exactly kSqlTextMax; a wider field would lose its end in SqlTextField.
    v.txt(SqlTextField(in.bytes(100), options));    // Tlu
    v.num(in.i32le());                              // VK1
    v.num(in.i32le());                              // VK2
    v.num(in.u8());                                 // MwSt1
    v.num(in.u8());                                 // MwSt2
    v.num(in.i32le());                              // EK1
    v.num(in.u16le());                              // SANr
    for (int i = 0; i < 4; ++i) v.num(in.i32le());  // StaffelPreis1/2, StaffelLimit1/2
    v.num(in.u16le());                              // Wgr
    v.num(in.u8());                                 // TaraNr
    v.num(in.u16le());                              // ArtFlg
    v.num(in.u8());                                 // RotGelbLimit
    v.num(in.u8());                                 // GelbGruenLimit
    v.num(in.u16le());                              // KompText
    return v.finish();
}

}  // namespace

// Works in a single pass over the input, so the ampersand of an entity just written is not escaped
// again. An apostrophe passes through unchanged.
std::string htmlCellText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A quote character inside the text is doubled, which is how SQL writes it within a literal. With
// an apostrophe as sqlQuote, O'K becomes 'O''K'. The reserve covers the text and the outer quotes;
// doubling can make the string grow further.
std::string sqlLiteral(std::string_view text, const Options& options) {
    const char quote = options.sqlQuote;
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (char c : text) {
        out += c;
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

// fieldList describes the line as items of a letter and a width: the letter chooses how the
// characters are shown, the width moves pos on. With "s1;n4;c20" the control word takes position 1
// and gives no cell, the number is read from positions 2 to 5 and the text from 6 to 25, counted
// from 0.
std::string HtmlHeaderCells(std::string_view vl2Line, std::string_view fieldList) {
    std::string list(fieldList);
    // Converts ASCII letters by hand, so the result does not depend on the locale and the switch
    // below needs capitals only.
    std::transform(list.begin(), list.end(), list.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    const int items = CountCsvFields(list, ';');
    std::string cells;
    std::size_t pos = 1;  // the type character is not a column
    for (int i = 1; i <= items; ++i) {
        const std::string item = GetCsvField(list, i, ';');
        // An empty item takes no characters from the line, and front() below needs at least one.
        if (item.empty()) continue;
        const char kind = item.front();
        // A negative width is held at 0, because as size_t it would wrap and move pos backwards.
        const int width = std::max(0, platform::atoi32(std::string_view(item).substr(1)));
        const std::string_view chars = lineField(vl2Line, pos, static_cast<std::size_t>(width));
        switch (kind) {
            case 'N':
            case 'B':
            case 'I':
            case 'L':
            case 'W': cells += headerCell(platform::decimal(platform::atoi32(chars))); break;
            case 'C':
            case 'F':
            case 'V':
            case 'Z': cells += headerCell(trimTrailingBlanks(chars)); break;
            case 'A': {
                const int code = CsvColumnCode(std::string(chars));
                const std::string_view name = field_text::codeName(code);
                // A code without a name is shown as its number, so the column still gets a
                // heading.
                cells += headerCell(name.empty() ? platform::decimal(code) : std::string(name));
                break;
            }
            default: break;  // S (the control word) and unknown letters give no cell
        }
        // Also runs for items that give no cell; otherwise the columns after them would be read
        // from the wrong place.
        pos += static_cast<std::size_t>(width);
    }
    return cells;
}

std::string HtmlRows(int rowKind, int outputForm, std::string_view csvText, const Options& options) {
    // Tested first, so for other output forms the text comes back unchanged whatever rowKind is.
    if (outputForm != kOutputHtml) return std::string(csvText);
    // Keeps the index into kRowOpen within its entries.
    if (rowKind < kHtmlHeaderRow || rowKind > kHtmlDataRowAlt) return {};
    const char sep = options.separator;
    const int fields = CountCsvFields(csvText, sep);
    std::string row = kRowOpen[rowKind];
    // Fields are numbered from 1. An empty field still gets its cell, which keeps the columns of
    // different rows aligned.
    for (int n = 1; n <= fields; ++n) row += headerCell(GetCsvField(csvText, n, sep));
    row += "</tr>";
    return row;
}

// The order of steps matters: limit the length, end at the first zero byte, drop trailing blanks,
// then quote. Blanks standing before the zero byte go as well, so A, B, two blanks, a zero byte
// and X give the literal of AB. The limit counts raw bytes; doubled quotes can make the literal
// longer.
std::string SqlTextField(std::span<const std::uint8_t> bytes, const Options& options) {
    const std::size_t n = std::min(bytes.size(), kSqlTextMax);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), n);
    text = text.substr(0, text.find('\0'));
    return sqlLiteral(trimTrailingBlanks(text), options);
}

// tableKind counts from 1: SonData, PluData, TafData. Kind 2 begins "CREATE TABLE PluData (KenID
// INTEGER,Abt INTEGER," with no blank after the commas.
std::string SqlCreateTable(int tableKind) {
    if (tableKind < 1 || tableKind > 3) return {};
    const TableDef& table = kTables[tableKind - 1];
    std::string s = table.opening;
    for (const Column& c : table.columns) {
        s += c.name;
        s += ' ';
        s += c.type;
        s += ',';
    }
    s += table.closing;
    return s;
}

// Each case reads in the order of the record's bytes, so its lines cannot be rearranged. Record
// 206 takes bytes 0 and 1 as key1, 2 to 21 as text1, 22 and 23 as num1 and 24 as num2. Callers
// have to expect an empty string for a record ID without a case.
std::string SqlInsertRow(const Telegram& t, const Options& options) {
    const std::span<const std::uint8_t> data(t.Data.data(), t.Data.size());
    platform::ByteReader in(data);
    SonRow r;
    switch (t.Ken) {
        case 204:
            r.key2 = in.u8();
            r.text1 = SqlTextField(in.bytes(20), options);
            break;
        case 206:
            r.geraet = t.Ger;
            r.key1 = in.u16le();
            r.text1 = SqlTextField(in.bytes(20), options);
            r.num1 = in.u16le();
            r.num2 = in.u8();
            break;
        case 210:
            r.geraet = t.Ger;
            r.key1 = t.Abt;
            r.key2 = in.u16le();
            r.text1 = SqlTextField(in.bytes(20), options);
            r.num1 = in.u16le();
            break;
        case 214:
            r.geraet = t.Ger;
            r.key1 = t.Abt;
            r.key2 = in.u8();
            r.key3 = in.u8();
            r.text1 = SqlTextField(in.bytes(13), options);
            break;
        case 215:
            r.geraet = t.Ger;
            r.key1 = t.Abt;
            r.key2 = in.u8();
            r.num1 = in.i32le();
            break;
        case 218:
            r.geraet = t.Ger;
            r.key1 = t.Abt;
            r.key2 = in.u8();
            r.num1 = in.u16le();
            break;
        // pluInsert opens its own reader at byte 0; in and r play no part for this record.
        case 207: return pluInsert(t, options);
        default: return {};
    }
    return sonInsert(t, r, options);
}

// Returns 0 and fills out on a match. On -1 out keeps its former content, so the result has to be
// checked first.
int SqlSelectText(std::int32_t id, SqlSelect& out) {
    for (const SelectRow& row : kSelects) {
        if (row.id == -1) return -1;
        if (row.id == id) {
            out.id = row.id;
            out.text = row.text;
            return 0;
        }
    }
    return -1;
}

}  // namespace records
