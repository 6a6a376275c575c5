// Telegram widths of the field kinds and the renaming of field symbols
// between the two generations of scale programs.
#include "tables/field_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tables;

// `declared` is the length given for the field and `width` the expected number of bytes, 0 for a
// refused type.
struct WidthCase {
    const char* name;
    unsigned type;
    std::int16_t declared;
    std::uint16_t width;
};

class TelegramWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(TelegramWidth, ByKindAndLength) {
    const WidthCase& c = GetParam();
    EXPECT_EQ(telegramWidth(c.type, c.declared), c.width);
}

// Runs from 0 to 15 so that codes on both sides of the accepted range are covered, with GEWICHT as
// the one gap inside it.
TEST(TypeAccepted, OneToElevenButGewicht) {
    for (unsigned type = 0; type < 16; ++type)
        EXPECT_EQ(typeAccepted(type), type >= 1 && type <= 11 && type != GEWICHT) << type;
}

// Text and variable kinds take the declared length as it is, while most number kinds read it as a
// count of digits. The steps follow what fits: 9999 goes into 2 bytes but 99999 needs 4, and
// 999999999 goes into 4 while ten digits can exceed 32 bits and get 8. A width of 0 does not by
// itself mean a refused type, since a STRING declared with length 0 has it too.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TelegramWidth,
    ::testing::Values(WidthCase{"string_is_declared", STRING, 17, 17}, WidthCase{"varstr_is_declared", VARSTR, 3, 3},
                      WidthCase{"vardata_is_declared", VARDATA, 200, 200},
                      WidthCase{"varstruct_is_declared", VARSTRUCT, 44, 44},
                      WidthCase{"text_of_no_length", STRING, 0, 0}, WidthCase{"datum_ignores_length", DATUM, 12, 4},
                      WidthCase{"geld_4_digits", GELD, 4, 2}, WidthCase{"geld_5_digits", GELD, 5, 4},
                      WidthCase{"integer_9_digits", INTEGER, 9, 4}, WidthCase{"integer_10_digits", INTEGER, 10, 8},
                      WidthCase{"intbfdb_6_digits", INTBFDB, 6, 4}, WidthCase{"intbfhx_10_digits", INTBFHX, 10, 8},
                      WidthCase{"intbfex_is_always_2", INTBFEX, 9, 2}, WidthCase{"gewicht_refused", GEWICHT, 4, 0},
                      WidthCase{"code_0_refused", 0, 4, 0}, WidthCase{"code_12_refused", 12, 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The table name, scale type and version are the context that decides whether `symbol` is renamed,
// and in which direction.
struct RenameCase {
    const char* name;
    const char* table;
    const char* symbol;
    char scaleType;
    std::uint16_t version;
    const char* expected;
};

class SymbolRename : public ::testing::TestWithParam<RenameCase> {};

TEST_P(SymbolRename, TowardTheScalesGeneration) {
    const RenameCase& c = GetParam();
    const auto got = symbol_rename(symbolBytes(c.symbol), c.table, c.scaleType, c.version);
    // Takes exactly four characters, so the result needs no terminator.
    EXPECT_EQ(std::string(got.data(), 4), c.expected);
}

// Version 250 is the switch: at 249 LOGN becomes the older LONU, at 250 LONU becomes LOGN, and a
// symbol already of the right generation stays. The table matters as much as the symbol, as TEXT
// turns into MWTE in MWST but HWGT in HWST. Unlisted tables, symbols missing from their table's
// row, blank symbols and type 'A' scales leave the input unchanged.
INSTANTIATE_TEST_SUITE_P(Table, SymbolRename,
                         ::testing::Values(RenameCase{"new_to_old_below_250", "PLST  ", "LOGN", 'S', 249, "LONU"},
                                           RenameCase{"old_to_new_from_250", "PLST  ", "LONU", 'S', 250, "LOGN"},
                                           RenameCase{"old_stays_below_250", "PLST  ", "LONU", 'S', 249, "LONU"},
                                           RenameCase{"new_stays_from_250", "PLST  ", "LOGN", 'S', 251, "LOGN"},
                                           RenameCase{"third_of_a_row", "PLSO  ", "SORA", 'S', 300, "CORA"},
                                           RenameCase{"mwst_text", "MWST  ", "TEXT", 'S', 300, "MWTE"},
                                           RenameCase{"same_symbol_other_table", "HWST  ", "TEXT", 'S', 300, "HWGT"},
                                           RenameCase{"second_of_awst", "AWST  ", "BENU", 'S', 100, "AWBD"},
                                           RenameCase{"symbol_not_in_row", "MAST  ", "PRIC", 'S', 300, "PRIC"},
                                           RenameCase{"table_not_listed", "WARE  ", "TEXT", 'S', 300, "TEXT"},
                                           RenameCase{"short_name_is_padded", "MWST", "TEXT", 'S', 300, "MWTE"},
                                           RenameCase{"type_a_scale_keeps_all", "MWST  ", "TEXT", 'A', 300, "TEXT"},
                                           RenameCase{"blank_symbol_stays", "MWST  ", "    ", 'S', 300, "    "}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
