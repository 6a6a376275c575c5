// Telegram widths of the scale field list, the transfer field list built
// from table-file headers, and the key filter of sends.
#include "ovrix_convert/field_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "convert_fixture.h"
#include "ovrix_convert/statuses.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace ovrix::convert;
using namespace tables;
using convert_testing::ConvertFixture;
using convert_testing::Row;
using ovrix::Status;
using tables_testing::Bytes;
using tables_testing::GenField;
using tables_testing::GenTable;

// Builds a table-file header of the given kind, with only kind and field list set, so whatever
// else GenTable holds keeps its defaults. The list is taken by value so that it can be moved into
// the description.
Bytes header(HeaderKind kind, std::vector<GenField> fields) {
    GenTable t;
    t.kind = kind;
    t.fields = std::move(fields);
    return tables_testing::headerBytes(t);
}

// Takes exactly four characters, so the comparison doesn't depend on a terminator behind the
// symbol.
std::string symbolOf(const TbfEntry& e) { return std::string(e.symbol.data(), 4); }

// Adds nothing to the fixture; the empty class gives the width tests their own suite name, and
// each test still starts with a fresh run.
class Widths : public ConvertFixture {};

// Padding only touches the odd text here: STRING 5 takes 6 bytes with it and 5 without. The other
// widths are even already, so the sums are 6+2+4+8+4+2 = 26 and 25. A number's width follows from
// its digits, not its length in bytes: GELD 4 needs 2, INTEGER 9 needs 4, INTBFHX 10 needs 8.
// DATUM takes 4 although its length is 0.
TEST_F(Widths, WithAndWithoutPadding) {
    scaleFields({{"TEXT", STRING, 5},
                 {"MONY", GELD, 4},
                 {"NUMB", INTEGER, 9},
                 {"HEXA", INTBFHX, 10},
                 {"DATE", DATUM, 0},
                 {"BITS", INTBFEX, 3, false}});
    std::uint16_t length = 0;
    EXPECT_EQ(PCgetlen(run, length, true), 0);
    EXPECT_EQ(length, 26);
    EXPECT_EQ(std::vector<std::uint16_t>(run.tel.widths.begin(), run.tel.widths.begin() + 6),
              (std::vector<std::uint16_t>{6, 2, 4, 8, 4, 2}));
    EXPECT_TRUE(run.tel.attributes[5].optional);
    // The second call works on the same state and must overwrite the padded widths, so widths[0]
    // goes from 6 back to 5.
    EXPECT_EQ(PCgetlen(run, length, false), 0);
    EXPECT_EQ(length, 25);
    EXPECT_EQ(run.tel.widths[0], 5);
    EXPECT_EQ(run.tel._Q_Nummer, 0);
}

TEST_F(Widths, StopAtTheFirstRefusedType) {
    scaleFields({{"AAAA", STRING, 3}, {"BBBB", INTEGER, 2}, {"CCCC", GEWICHT, 4}, {"DDDD", DATUM, 0}});
    // 99 is a marker no row here would produce, so a width that was written can be told from one
    // that was left alone.
    run.tel.widths.fill(99);
    std::uint16_t length = 0;
    // The refusal comes back as level 4, with the reason in _Q_Nummer. The length still holds the
    // sum of the rows before it, 3 + 2 = 5, so a caller must look at the level before using the
    // length.
    EXPECT_EQ(PCgetlen(run, length, false), 4);
    EXPECT_EQ(run.tel._Q_Nummer, EDV_ATRTYP);
    EXPECT_EQ(length, 5);
    // The refused row itself is set to 0, not left at its old value.
    EXPECT_EQ(run.tel.widths[2], 0);
    EXPECT_EQ(run.tel.widths[3], 99);  // no further row is looked at
    // The type goes into the trace as the raw byte 4, not as the digit.
    EXPECT_NE(debugText().find("PCgetlen: g_tel._Q_Nummer = EDV_ATRTYP, Typ=\x04\n"), std::string::npos);
}

TEST_F(Widths, CountBeyondTheRowsIsBounded) {
    // Each row gets a two-byte INTEGER, so the sum tells how many rows were counted: 200 / 2 =
    // 100, although the telegram state claims 500.
    for (tbl_field& row : run.tel.attributes) row = convert_testing::field({"AAAA", INTEGER, 2});
    run.tel._Q_Feldanz = 500;
    std::uint16_t length = 0;
    EXPECT_EQ(PCgetlen(run, length, false), 0);
    EXPECT_EQ(length, 200);
}

class TransferList : public ConvertFixture {};

// File offsets come from unpadded widths, each being the sum of the widths before it: 0, 0+5 = 5,
// 5+4 = 9, 9+4 = 13, 13+10 = 23. INTEGER 6 takes 4 bytes and INTEGER 12 takes 8. NUMB sits at the
// odd offset 5, which shows that nothing is aligned.
TEST_F(TransferList, OffsetsAndWidthsOfTheFileLayout) {
    scaleFields(
        {{"TEXT", STRING, 5}, {"NUMB", INTEGER, 6}, {"DATE", DATUM, 0}, {"BLOB", VARDATA, 10}, {"PAIR", INTEGER, 12}});
    const Bytes h = header(HeaderKind::HE93, {{"TEXT", STRING, 5, true, true},
                                              {"NUMB", INTEGER, 6, false},
                                              {"DATE", DATUM, 0},
                                              {"BLOB", VARDATA, 10},
                                              {"PAIR", INTEGER, 12}});
    TBF tbf;
    // Starts at 1 so that the check for 0 proves that PCfbl clears the status on success.
    Status status = 1;
    EXPECT_EQ(PCfbl(run, tbf, h, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tbf.TBF_anz, 5);
    const std::uint16_t offsets[] = {0, 5, 9, 13, 23};
    const std::uint16_t widths[] = {5, 4, 4, 10, 8};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(tbf.entries[k].used, 1) << k;
        EXPECT_EQ(tbf.entries[k].index, k) << k;
        EXPECT_EQ(tbf.entries[k].offset, offsets[k]) << k;
        EXPECT_EQ(tbf.entries[k].width, widths[k]) << k;
    }
    // The last two flags of the TEXT row and the single false of NUMB arrive here: the fifth value
    // of a row marks a key, the fourth feeds the selection.
    EXPECT_EQ(tbf.entries[0].key, 1);
    EXPECT_EQ(tbf.entries[1].selection, 0);
    EXPECT_EQ(tbf.entries[3].type, VARDATA);
    EXPECT_NE(debugText().find("PCfbl[HE93]: anzfb= 5\nPCfbl: head->HE93._F_Feld[0].typ= 1\n"), std::string::npos);
}

// Entries stand in the scale's order, while index and offset speak of the file. AAAA is entry 0
// but the file's second field, so its index is 1 and its offset 3, behind the three bytes of CCCC.
// BBBB is missing from the file and gets an unused, zeroed entry.
TEST_F(TransferList, ScaleFieldsFoundBySymbol) {
    // The scale has A, B, C; the file C, A.
    scaleFields({{"AAAA", INTEGER, 6}, {"BBBB", INTEGER, 6}, {"CCCC", STRING, 3}});
    const Bytes h = header(HeaderKind::HE922, {{"CCCC", STRING, 3}, {"AAAA", INTEGER, 6}});
    TBF tbf;
    tbf.entries[1].used = 7;  // whatever was there goes
    Status status = 0;
    EXPECT_EQ(PCfbl(run, tbf, h, status), 0);
    // Counts the fields of the file, not the scale's three entries, so a loop over the entries
    // must not stop at TBF_anz: CCCC is at entry 2.
    EXPECT_EQ(tbf.TBF_anz, 2);
    EXPECT_EQ(tbf.entries[0].used, 1);
    EXPECT_EQ(tbf.entries[0].index, 1);
    EXPECT_EQ(tbf.entries[0].offset, 3);
    EXPECT_EQ(tbf.entries[1].used, 0);
    EXPECT_EQ(tbf.entries[1].width, 0);
    EXPECT_EQ(tbf.entries[2].used, 1);
    EXPECT_EQ(tbf.entries[2].index, 0);
    EXPECT_EQ(tbf.entries[2].offset, 0);
    EXPECT_EQ(run.tel._Q_Feldanz, 3);  // the scale's list stays
}

TEST_F(TransferList, FileDictatesTheList) {
    scaleFields({{"XXXX", INTEGER, 2}});
    // With this option the header's fields replace the scale's list in the telegram state,
    // symbols, types, limits and key flags included. Without it, as in the test before, the list
    // stays as it was.
    run.tel.optionFlags = 1;
    const Bytes h =
        header(HeaderKind::HE93,
               {{"CCCC", STRING, 3}, {"AAAA", GELD, 10, true, true, false, fromInt64(-7), fromInt64(0x123456789)}});
    TBF tbf;
    Status status = 0;
    EXPECT_EQ(PCfbl(run, tbf, h, status), 0);
    EXPECT_EQ(run.tel._Q_Feldanz, 2);
    EXPECT_EQ(std::string(run.tel.attributes[1].symbol.data(), 4), "AAAA");
    EXPECT_EQ(run.tel.attributes[1].type, GELD);
    EXPECT_EQ(run.tel.attributes[1].min, fromInt64(-7));
    EXPECT_EQ(run.tel.attributes[1].max, fromInt64(0x123456789));
    EXPECT_TRUE(run.tel.attributes[1].key);
    EXPECT_EQ(tbf.entries[1].offset, 3);
    // GELD with 10 digits takes 8 bytes, where GELD 4 took 2.
    EXPECT_EQ(tbf.entries[1].width, 8);
}

// The file calls the field TEXT, this scale calls it MWTE. The file's symbol has to be renamed
// before the search by symbol, or entry 0 would stay unused. The offset 2 is the width of MWNU,
// which comes first in the file.
TEST_F(TransferList, SymbolsRenamedToTheScalesGeneration) {
    run.tel.tableName = "MWST  ";
    run.conf.scaleType = 'S';
    run.conf.scaleVersion = 300;
    scaleFields({{"MWTE", STRING, 20}, {"MWNU", INTEGER, 2}});
    const Bytes h = header(HeaderKind::HE922, {{"MWNU", INTEGER, 2}, {"TEXT", STRING, 20}});
    TBF tbf;
    Status status = 0;
    PCfbl(run, tbf, h, status);
    EXPECT_EQ(tbf.entries[0].used, 1);
    EXPECT_EQ(symbolOf(tbf.entries[0]), "MWTE");
    EXPECT_EQ(tbf.entries[0].offset, 2);
}

// One bit-field type in one header kind. The level is what PCfbl returns, and the width is what
// the entry gets, 0 when the type is refused.
struct KindCase {
    const char* name;
    HeaderKind kind;
    unsigned type;
    std::int16_t length;
    std::uint16_t level;
    std::uint16_t width;
};

// WithParamInterface only adds GetParam; the test base already comes from the fixture, and
// TestWithParam would bring in a second one.
class HeaderKindWidths : public ConvertFixture, public ::testing::WithParamInterface<KindCase> {};

TEST_P(HeaderKindWidths, BitFieldsByHeaderKind) {
    const KindCase& c = GetParam();
    scaleFields({{"BITS", static_cast<AttrType>(c.type), c.length}});
    // NEXT stands behind the field under test so that the count can show whether the build went on
    // after a refusal.
    const Bytes h = header(c.kind, {{"BITS", static_cast<AttrType>(c.type), c.length}, {"NEXT", STRING, 4}});
    TBF tbf;
    Status status = 0;
    EXPECT_EQ(PCfbl(run, tbf, h, status), c.level);
    EXPECT_EQ(status, c.level == 0 ? 0 : EDV_ATRTYP);
    EXPECT_EQ(tbf.entries[0].width, c.width);
    EXPECT_EQ(tbf.TBF_anz, 2);  // the build goes on behind a refused field
}

// The header kind decides for the same field: INTBFDB with 6 digits is 2 bytes wide in HE922 but 4
// in HE93, and INTBFHX is known to HE93 only. INTBFEX stays at 2 bytes even with 9 digits.
INSTANTIATE_TEST_SUITE_P(Kinds, HeaderKindWidths,
                         ::testing::Values(KindCase{"intbfhx_in_he922_refused", HeaderKind::HE922, INTBFHX, 6, 4, 0},
                                           KindCase{"intbfhx_in_he93_by_digits", HeaderKind::HE93, INTBFHX, 6, 0, 4},
                                           KindCase{"intbfdb_in_he922_two_bytes", HeaderKind::HE922, INTBFDB, 6, 0, 2},
                                           KindCase{"intbfdb_in_he93_by_digits", HeaderKind::HE93, INTBFDB, 6, 0, 4},
                                           KindCase{"intbfex_always_two", HeaderKind::HE93, INTBFEX, 9, 0, 2},
                                           KindCase{"gewicht_refused", HeaderKind::HE93, GEWICHT, 4, 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferList, TooManyFieldsBuildsNothing) {
    scaleFields({{"AAAA", INTEGER, 2}});
    GenTable t;
    t.kind = HeaderKind::HE93;
    // An HE93 slot takes 26 bytes, so 26 * 101 = 2626 is one field more than the 100 allowed.
    t.fieldListLength = 2626;  // 101 fields
    const Bytes h = tables_testing::headerBytes(t);
    TBF tbf;
    tbf.TBF_anz = 9;
    Status status = 0;
    EXPECT_EQ(PCfbl(run, tbf, h, status), 3);
    EXPECT_EQ(status, kTooManyFields);
    // The count is checked before the list is touched, so the caller's old list survives this
    // error. A refused type is different: there the list has been rebuilt.
    EXPECT_EQ(tbf.TBF_anz, 9);
    // HE922 slots are counted by tens.
    t.kind = HeaderKind::HE922;
    t.fieldListLength = 1010;
    EXPECT_EQ(PCfbl(run, tbf, tables_testing::headerBytes(t), status), 3);
}

// An old header is no error: level 0, with just a line in the trace. The entries are still
// cleared, so a caller sees an empty list, not the one from before.
TEST_F(TransferList, OldHeaderGivesAnEmptyList) {
    scaleFields({{"AAAA", INTEGER, 2}, {"BBBB", STRING, 2}});
    GenTable t;
    t.kind = HeaderKind::Old;
    t.fields = {{"AAAA", INTEGER, 2}};
    TBF tbf;
    tbf.entries[0].used = 1;
    Status status = 0;
    EXPECT_EQ(PCfbl(run, tbf, tables_testing::headerBytes(t), status), 0);
    EXPECT_EQ(tbf.TBF_anz, 0);
    EXPECT_EQ(tbf.entries[0].used, 0);
    EXPECT_EQ(tbf.entries[1].used, 0);
    EXPECT_NE(debugText().find("Unknown header size\n"), std::string::npos);
}

class FileList : public ConvertFixture {};

// Only the scale's fields are compared, in order, so the extra CCCC of the file doesn't count.
// Flag and list start with odd values: the flag must be reset to 0, while the list must stay at 42
// because PCfbl isn't needed.
TEST_F(FileList, SameListNeedsNoFileList) {
    scaleFields({{"AAAA", INTEGER, 6, true, true}, {"BBBB", STRING, 9}});
    const Bytes h =
        header(HeaderKind::HE93, {{"AAAA", INTEGER, 6, true, true}, {"BBBB", STRING, 9}, {"CCCC", DATUM, 0}});
    ovrix::QtrFile file;
    TBF tbf;
    tbf.TBF_anz = 42;
    std::uint8_t flag = 9;
    EXPECT_EQ(PCsetfbl(run, kHeaderVersionHE93, flag, h, file, tbf), 0);
    EXPECT_EQ(flag, 0);  // a header with more fields does not need it
    EXPECT_EQ(tbf.TBF_anz, 42);
    // Two rows of 26 bytes: the transfer record describes the scale's two fields, not the file's
    // three.
    EXPECT_EQ(file.fieldListLength, 52);
    EXPECT_EQ(std::string(file.fieldRows[1].symbol.data(), 4), "BBBB");
}

// The second field of the file; the scale's is always BBBB, STRING, 9 and no key.
struct DifferenceCase {
    const char* name;
    GenField second;
};

class FileListDifferences : public ConvertFixture, public ::testing::WithParamInterface<DifferenceCase> {};

// The first field is the same on both sides, so the flag can only come from the second one. One
// differing property is enough to have the list built.
TEST_P(FileListDifferences, EachDifferenceBuildsTheList) {
    scaleFields({{"AAAA", INTEGER, 6, true, true}, {"BBBB", STRING, 9}});
    const Bytes h = header(HeaderKind::HE922, {{"AAAA", INTEGER, 6, true, true}, GetParam().second});
    ovrix::QtrFile file;
    TBF tbf;
    std::uint8_t flag = 0;
    EXPECT_EQ(PCsetfbl(run, kHeaderVersionHE922, flag, h, file, tbf), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(tbf.TBF_anz, 2);
}

INSTANTIATE_TEST_SUITE_P(Fields, FileListDifferences,
                         ::testing::Values(DifferenceCase{"symbol", {"BBBX", STRING, 9}},
                                           DifferenceCase{"length", {"BBBB", STRING, 8}},
                                           DifferenceCase{"type", {"BBBB", VARSTR, 9}},
                                           DifferenceCase{"key", {"BBBB", STRING, 9, true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file with fewer fields than the scale needs the list even though the fields it has are equal.
// With no scale fields there is nothing to compare, and the flag, still 1 from the first call,
// must go back to 0.
TEST_F(FileList, FewerFileFieldsOrNoScaleFields) {
    scaleFields({{"AAAA", INTEGER, 6}, {"BBBB", STRING, 9}});
    ovrix::QtrFile file;
    TBF tbf;
    std::uint8_t flag = 0;
    PCsetfbl(run, kHeaderVersionHE93, flag, header(HeaderKind::HE93, {{"AAAA", INTEGER, 6}}), file, tbf);
    EXPECT_EQ(flag, 1);
    run.tel._Q_Feldanz = 0;
    EXPECT_EQ(PCsetfbl(run, kHeaderVersionHE93, flag, header(HeaderKind::HE93, {{"AAAA", INTEGER, 6}}), file, tbf), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(file.fieldListLength, 0);
}

// GEWICHT differs from INTEGER, so the build starts, and PCfbl then refuses the type. The flag
// stays 0 so that the broken list isn't used, and status and level are kept in the transfer record
// as well as returned.
TEST_F(FileList, FailedBuildGoesToTheTransferRecord) {
    scaleFields({{"AAAA", INTEGER, 6}});
    ovrix::QtrFile file;
    TBF tbf;
    std::uint8_t flag = 0;
    EXPECT_EQ(PCsetfbl(run, kHeaderVersionHE93, flag, header(HeaderKind::HE93, {{"AAAA", GEWICHT, 6}}), file, tbf), 4);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(file._E_Status, EDV_ATRTYP);
    EXPECT_EQ(file._E_level, 4);
}

// A case sets the telegram letter, the scale and the protocol that decide whether a check applies,
// then the key value and its width in bytes.
struct FilterCase {
    const char* name;
    char letter;
    char scaleType;
    std::uint16_t version;
    std::uint8_t prot;
    int mode;
    std::int32_t value;
    std::uint16_t width;
    const char* rangeSymbol;  // nullptr: no key-range entry
    Status status;            // 0: passes
};

class Filter : public ConvertFixture, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(Filter, KeyFieldOfASend) {
    const FilterCase& c = GetParam();
    const bool shortField = c.width == 2;
    // Four digits give a two-byte key, six a four-byte one. The minimum drops to 0 when a key
    // range is set, so that a value such as 9 can only fail on the range 10 to 20, not on the
    // field's own limits.
    scaleFields({{"ARNU", INTEGER, static_cast<std::int16_t>(shortField ? 4 : 6), true, true, false,
                  fromInt64(c.rangeSymbol ? 0 : 1), fromInt64(999)}});
    run.tel._AktIdent = c.letter;
    run.conf.scaleType = c.scaleType;
    run.conf.scaleVersion = c.version;
    run.conf._prot = c.prot;
    if (c.rangeSymbol) run.tel.keyRanges[0] = {symbolBytes(c.rangeSymbol), 10, 20};
    std::uint8_t value[4];
    // The value is laid out low byte first: 1000 becomes E8 03 00 00. With a width of 2 only the
    // first two bytes are passed on.
    for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.value) >> (8 * i));
    EXPECT_EQ(qtr_filter(run, std::span(value, c.width), 0, c.width, c.mode), c.status == 0 ? 0 : 2);
    EXPECT_EQ(run.tel._Q_Nummer, c.status);
}

// The field limits apply to letter S from version 250 on for scale type S and from 999 on for type
// A. Key ranges need letter R and protocol 2, and a range list without the field is an error of
// its own. In short_negative the bytes FF FF must be read as -1, below the minimum; read unsigned
// they would be 65535 and above the maximum.
INSTANTIATE_TEST_SUITE_P(
    Sends, Filter,
    ::testing::Values(FilterCase{"above_maximum", 'S', 'S', 250, 1, QTF_FILTER, 1000, 4, nullptr, kKeyAboveMaximum},
                      FilterCase{"below_minimum", 'S', 'S', 250, 1, QTF_FILTER, 0, 4, nullptr, kKeyBelowMinimum},
                      FilterCase{"in_range", 'S', 'S', 250, 1, QTF_FILTER, 500, 4, nullptr, 0},
                      FilterCase{"short_above_maximum", 'S', 'S', 250, 1, QTF_FILTER, 1000, 2, nullptr,
                                 kKeyAboveMaximum},
                      FilterCase{"short_negative", 'S', 'S', 250, 1, QTF_FILTER, -1, 2, nullptr, kKeyBelowMinimum},
                      FilterCase{"mode_one_passes", 'S', 'S', 250, 1, kFilterKeyRangesOnly, 1000, 4, nullptr, 0},
                      FilterCase{"old_scale_passes", 'S', 'S', 249, 1, QTF_FILTER, 1000, 4, nullptr, 0},
                      FilterCase{"type_a_from_999", 'S', 'A', 999, 1, QTF_FILTER, 1000, 4, nullptr, kKeyAboveMaximum},
                      FilterCase{"type_a_below_999", 'S', 'A', 998, 1, QTF_FILTER, 1000, 4, nullptr, 0},
                      FilterCase{"fetch_passes", 'H', 'S', 250, 1, QTF_FILTER, 1000, 4, nullptr, 0},
                      FilterCase{"range_above", 'R', 'S', 250, 2, QTF_FILTER, 21, 4, "ARNU", kKeyAboveRange},
                      FilterCase{"range_below", 'R', 'S', 250, 2, QTF_FILTER, 9, 4, "ARNU", kKeyBelowRange},
                      FilterCase{"range_inside", 'R', 'S', 250, 2, QTF_FILTER, 15, 4, "ARNU", 0},
                      FilterCase{"range_of_another_field", 'R', 'S', 250, 2, QTF_FILTER, 15, 4, "XXXX", EDV_KEYNID},
                      FilterCase{"range_only_over_hdlc", 'R', 'S', 250, 1, QTF_FILTER, 21, 4, "ARNU", 0},
                      FilterCase{"range_only_for_r", 'S', 'S', 250, 2, QTF_FILTER, 21, 4, "ARNU", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertFixture, FilterTracesTheRefusedValue) {
    scaleFields({{"ARNU", INTEGER, 6, true, true, false, fromInt64(1), fromInt64(999)}});
    run.tel._AktIdent = 'S';
    run.conf.scaleVersion = 250;
    // 1000 with the low byte first, one more than the maximum of 999.
    const std::uint8_t value[4] = {0xE8, 0x03, 0, 0};
    qtr_filter(run, value, 0, 4, QTF_FILTER);
    // Searched as one piece, so the two lines must follow each other with nothing between them.
    EXPECT_NE(debugText().find("qtr_filter: mode = QTF_FILTER (ARNU) = 1000\n"
                               "qtr_filter: err_lev=2, g_tel._Q_Nummer=25112 \n"),
              std::string::npos);
}

// The same 1000 would be refused if ARNU were a key, but its fifth value is false. TEXT is a key
// but no number, and index 7 lies behind the two rows; the filter passes both instead of failing.
TEST_F(ConvertFixture, FilterLooksOnlyAtNumericKeyFields) {
    scaleFields(
        {{"ARNU", INTEGER, 6, true, false, false, fromInt64(1), fromInt64(999)}, {"TEXT", STRING, 4, true, true}});
    run.tel._AktIdent = 'S';
    run.conf.scaleVersion = 250;
    const std::uint8_t value[4] = {0xE8, 0x03, 0, 0};
    EXPECT_EQ(qtr_filter(run, value, 0, 4, QTF_FILTER), 0);
    EXPECT_EQ(qtr_filter(run, value, 1, 4, QTF_FILTER), 0);
    EXPECT_EQ(qtr_filter(run, value, 7, 4, QTF_FILTER), 0);  // no such field
}

}  // namespace
