/*
 * Rules for the fields of a table file when they travel to or from a scale: which types and
 * declared lengths are accepted, how many bytes a value takes in a telegram, and which of two
 * symbols a field goes by. Widths of most numeric types follow from the declared digit count,
 * while text kinds use the declared length itself. Everything here depends only on the arguments
 * and a constant rename table, so the functions keep no state and may be called in any order.
 */
#include "tables/field_list.h"

#include <algorithm>
#include <string>

namespace tables {
namespace {

// The rename table: per table, up to five symbols that the scale programs
// from version 250 on call otherwise. A blank pair ends a row's list.
struct RenameRow {
    // Exactly six characters, padded with blanks, or the comparison in symbol_rename never
    // matches. Entries at the same index of the two lists belong together. No symbol may stand in
    // both lists of a row, since a hit in either ends the search.
    std::string_view table;
    std::array<std::string_view, 5> oldSymbols;
    std::array<std::string_view, 5> newSymbols;
};
constexpr std::string_view kBlank = "    ";
constexpr RenameRow kRenames[] = {
    {"PLST  ", {"LONU", "TERM", "TEXT", kBlank, kBlank}, {"LOGN", "TSNU", "PLTE", kBlank, kBlank}},
    {"PLSO  ", {"SONU", "SOFD", "SORA", kBlank, kBlank}, {"CONU", "COFD", "CORA", kBlank, kBlank}},
    {"MWST  ", {"TEXT", kBlank, kBlank, kBlank, kBlank}, {"MWTE", kBlank, kBlank, kBlank, kBlank}},
    {"HWST  ", {"TEXT", kBlank, kBlank, kBlank, kBlank}, {"HWGT", kBlank, kBlank, kBlank, kBlank}},
    {"HAST  ", {"TEXT", kBlank, kBlank, kBlank, kBlank}, {"HATE", kBlank, kBlank, kBlank, kBlank}},
    {"TRST  ", {"TEXT", kBlank, kBlank, kBlank, kBlank}, {"TSTE", kBlank, kBlank, kBlank, kBlank}},
    {"MAST  ", {"HKEY", "AUTO", kBlank, kBlank, kBlank}, {"TSFC", "AUMO", kBlank, kBlank, kBlank}},
    {"AWST  ", {"AWNU", "AWBD", kBlank, kBlank, kBlank}, {"STAB", "BENU", kBlank, kBlank, kBlank}},
};

// The lengths are compared too, so a table entry that is not exactly four characters matches
// nothing.
bool same(const std::array<char, 4>& symbol, std::string_view text) {
    return std::equal(symbol.begin(), symbol.end(), text.begin(), text.end());
}

}  // namespace

bool isTextKind(unsigned type) { return type == STRING || type == VARSTR || type == VARDATA || type == VARSTRUCT; }

bool typeAccepted(unsigned type) { return type >= STRING && type <= VARSTRUCT && type != GEWICHT; }

// Negative lengths go first, because the cast to size_t would turn them into huge values. The
// digit limit is that of a signed 64-bit number, whose largest value has 19 digits.
bool lengthAccepted(unsigned type, std::int16_t declared) {
    constexpr std::int16_t kMostDigits = 19;
    if (declared < 0 || static_cast<std::size_t>(declared) > kRecordBufferSize - 2) return false;
    return !(type == GEWICHT || type == GELD || type == INTEGER) || declared <= kMostDigits;
}

// The largest number of the given digits must fit the signed width: 9999 fits 16 bits but 99999
// does not, and 999999999 fits 32 bits but ten digits may not.
std::uint16_t widthByDigits(std::int16_t digits) { return digits < 5 ? 2 : digits < 10 ? 4 : 8; }

// DATUM and INTBFEX have fixed widths whatever length is declared. GEWICHT, which typeAccepted
// refuses, falls to the default and gives 0, as unknown codes do.
std::uint16_t telegramWidth(unsigned type, std::int16_t declared) {
    switch (type) {
        case STRING:
        case VARSTR:
        case VARDATA:
        case VARSTRUCT: return declared > 0 ? static_cast<std::uint16_t>(declared) : 0;
        case DATUM: return 4;
        case GELD:
        case INTEGER:
        case INTBFDB:
        case INTBFHX: return widthByDigits(declared);
        case INTBFEX: return 2;
        default: return 0;
    }
}

// Translates in both directions: in table MWST, "TEXT" becomes "MWTE" for version 250, and "MWTE"
// becomes "TEXT" for version 249. A symbol already right for the version, or not listed, comes
// back unchanged. The table name is needed because "TEXT" has a different successor in each table.
std::array<char, 4> symbol_rename(std::array<char, 4> headerSymbol, std::string_view tableName, char scaleType,
                                  std::uint16_t scaleVersion) {
    if (scaleType != 'S') return headerSymbol;
    // Table names are compared over their six blank-padded characters.
    std::string table(tableName.substr(0, 6));
    // Only a missing tail is padded; zero bytes inside the name stay and match no row.
    table.resize(6, ' ');
    for (const RenameRow& row : kRenames) {
        if (row.table != table) continue;
        for (std::size_t j = 0; j < 5; ++j) {
            if (same(headerSymbol, row.oldSymbols[j])) {
                if (scaleVersion >= 250) return symbolBytes(row.newSymbols[j]);
                return headerSymbol;
            }
            if (same(headerSymbol, row.newSymbols[j])) {
                if (scaleVersion < 250) return symbolBytes(row.oldSymbols[j]);
                return headerSymbol;
            }
            if (row.oldSymbols[j] == kBlank && row.newSymbols[j] == kBlank) break;
        }
        // Each table has a single row, so no later one can match.
        break;
    }
    return headerSymbol;
}

}  // namespace tables
