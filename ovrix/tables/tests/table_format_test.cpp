/*
 * Checks how a table header is laid out on disk, and the small rules around it. A generated sample
 * table goes through three header kinds: its bytes are compared at fixed offsets, parsed back, and
 * cut at each shorter length to see that both parseHeader() and tbl_open() refuse it. The slot
 * cases do the same for a single field description against literal bytes. The rest need no table
 * file: lengths that name a kind, storage widths, filled-in limits and index file names.
 */
#include "tables/table_format.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <string>
#include <vector>

#include "tables/table_file.h"
#include "tables_testing/table_gen.h"
#include "vela_testing/temp_dir.h"

namespace {

using namespace tables;

// Cases show by their names in test listings.
template <typename T>
requires requires(const T& t) { t.name; }
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case structs.
void PrintTo(const T& c, std::ostream* os) { *os << c.name; }
using namespace tables_testing;

using Handle = std::unique_ptr<tbl_handle, int (*)(tbl_handle*)>;

// The fields take 4, 8 and 8 bytes in a record, since INTEGER of length 6 and GELD of length 12
// are stored in binary; the expected record length of 20 rests on this. Limits are set for HE93
// alone because the 10-byte slots of the other kinds have no place for them.
GenTable sampleTable(HeaderKind kind) {
    GenTable t;
    t.kind = kind;
    t.name = "WARE  ";
    t.parameter = "WAREparameters";
    t.scaleVersion = 8;
    t.scaleRevision = 5;
    t.ident = "QTPROG01";
    t.scaleNumber = 0x0203;
    t.fields = {{"ARTN", INTEGER, 6, true, true}, {"NAME", STRING, 8}, {"PRIC", GELD, 12}};
    if (kind == HeaderKind::HE93) {
        t.fields[0].min = fromInt64(-5);
        t.fields[0].max = fromInt64(0x100000002);
    }
    t.records = {{{1, "One", 100}}, {{2, "Two", -200}}};
    return t;
}

// The last two numbers close the header: for HE922 the record length takes two bytes at 1340 and
// the count four at 1342, which ends at 1346, the header's length.
struct KindCase {
    const char* name;
    HeaderKind kind;
    std::size_t length;
    std::size_t recordLengthAt;
    std::size_t countAt;
    std::size_t slotSize;
};

class HeaderKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(HeaderKinds, GoldenHeaderBytes) {
    const KindCase& c = GetParam();
    const Bytes b = headerBytes(sampleTable(c.kind));
    ASSERT_EQ(b.size(), c.length);
    EXPECT_EQ(u16At(b, 0), c.length);
    // The explicit 14 keeps the zeros in the expected text; the literal alone would end after the
    // two blanks.
    EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 16), std::string("WARE  \0\0\0\0\0\0\0\0", 14));
    EXPECT_EQ(u16At(b, 16), 8);
    EXPECT_EQ(u16At(b, 18), 5);
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 36), std::string("QTPROG01\0\0\0\0", 12));
    EXPECT_EQ(u16At(b, 144), 0xFFFF);
    EXPECT_EQ(std::string(b.begin() + 146, b.begin() + 156), std::string(10, ' '));
    EXPECT_EQ(u16At(b, 156), 9);
    EXPECT_EQ(u16At(b, 158), 62);
    EXPECT_EQ(std::string(b.begin() + 176, b.begin() + 256), "WAREparameters" + std::string(66, ' '));
    EXPECT_EQ(u16At(b, 336), 0x0203);
    // The list is measured in bytes, not fields: 30 with 10-byte slots, 78 with 26-byte ones.
    EXPECT_EQ(u16At(b, 338), 3 * c.slotSize);
    EXPECT_EQ(u16At(b, c.recordLengthAt), 4 + 8 + 8);
    EXPECT_EQ(u32At(b, c.countAt), 2u);
    // Slots beyond the field count stay zero.
    for (std::size_t i = kSlotOffset + 3 * c.slotSize; i < c.recordLengthAt; ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_P(HeaderKinds, ParsedAsWritten) {
    const KindCase& c = GetParam();
    HeaderError error;
    auto h = parseHeader(headerBytes(sampleTable(c.kind)), error);
    ASSERT_TRUE(h) << int(error);
    EXPECT_EQ(h->layout.length, c.length);
    EXPECT_EQ(h->layout.countAt, c.countAt);
    EXPECT_EQ(h->recordLength, 20);
    EXPECT_EQ(h->recordCount, 2u);
    EXPECT_EQ(h->scaleNumber, 0x0203);
    EXPECT_EQ(std::string(h->ident.data()), "QTPROG01");
    EXPECT_EQ(std::string(h->tableSymbol.data(), 4), "WARE");
    ASSERT_EQ(h->fields.size(), 3u);
    EXPECT_EQ(h->fields[0].symbolText(), "ARTN");
    EXPECT_TRUE(h->fields[0].key);
    EXPECT_TRUE(h->fields[0].optional);
    EXPECT_EQ(h->fields[2].type, GELD);
    EXPECT_EQ(h->fields[2].length, 12);
}

TEST_P(HeaderKinds, EveryTruncatedPrefixIsRefused) {
    const KindCase& c = GetParam();
    const Bytes full = tableBytes(sampleTable(c.kind));
    vela_testing::TempDir dir;
    const std::string path = dir.file("prefix.W01");
    for (std::size_t n = 0; n < c.length; ++n) {
        Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        HeaderError error;
        ASSERT_FALSE(parseHeader(prefix, error)) << n;
        ASSERT_TRUE(writeBytes(path, prefix));
        tbl_handle* h = tbl_open(path);
        ASSERT_EQ(h, nullptr) << "prefix of " << n << " bytes";
        // With 0 or 1 bytes not even the leading length word is complete, which counts as a bad
        // header; from 2 bytes on the length is known and the rest cannot be read. tbl_error()
        // takes no handle, so it is asked right after the failed open.
        ASSERT_EQ(tbl_error(), n < 2 ? TBL_E_HEADER : TBL_E_READ) << n;
    }
    // The whole header (no records yet) opens.
    Bytes header(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length));
    HeaderError error;
    // The count says two records although none follow, so parseHeader() must not weigh it against
    // the bytes it is given.
    EXPECT_TRUE(parseHeader(header, error));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeaderKinds,
                         ::testing::Values(KindCase{"HE922", HeaderKind::HE922, 1346, 1340, 1342, 10},
                                           KindCase{"HE93", HeaderKind::HE93, 2946, 2940, 2942, 26},
                                           KindCase{"Old", HeaderKind::Old, 1146, 1140, 1142, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SlotCase {
    const char* name;
    HeaderLayout layout;
    Bytes bytes;
};

class SlotForms : public ::testing::TestWithParam<SlotCase> {};

// Values that expose mix-ups: length 0x0106 has two different bytes, -5 needs its sign carried
// into the high half, and 0x100000002 has 1 in the high half and 2 in the low.
tbl_field slotField() {
    tbl_field f;
    f.symbol = symbolBytes("ARTN");
    f.length = 0x0106;
    f.type = INTEGER;
    f.key = true;
    f.optional = true;
    f.slot = true;
    f.min = fromInt64(-5);
    f.max = fromInt64(0x100000002);
    return f;
}

TEST_P(SlotForms, GoldenBytesBothWays) {
    const SlotCase& c = GetParam();
    // The filler makes a byte that encodeSlot() leaves out visible in the comparison.
    Bytes out(c.layout.slotSize, 0xEE);
    encodeSlot(c.layout, slotField(), out);
    EXPECT_EQ(out, c.bytes);
    tbl_field f = decodeSlot(c.layout, c.bytes);
    EXPECT_EQ(f.symbolText(), "ARTN");
    EXPECT_EQ(f.length, 0x0106);
    EXPECT_EQ(f.type, INTEGER);
    EXPECT_TRUE(f.key && f.optional && f.slot);
    if (c.layout.kind == HeaderKind::HE93) {
        EXPECT_EQ(toInt64(f.min), -5);
        EXPECT_EQ(toInt64(f.max), 0x100000002);
    } else {
        EXPECT_EQ(f.min, int64_pair{});
    }
}

// The length 0x0106 is stored as 06 01 in these forms. HE93 puts the limits between length and
// type, high half first: -5 is FF FF FF FF, then FB FF FF FF. Old has no separate flag bytes; the
// type 6 and the three set flags share the byte 0x6E.
INSTANTIATE_TEST_SUITE_P(
    Forms, SlotForms,
    ::testing::Values(SlotCase{"HE922", kHE922Layout, {'A', 'R', 'T', 'N', 0x06, 0x01, 6, 1, 1, 1}},
                      SlotCase{"HE93", kHE93Layout, {'A',  'R',  'T',  'N',  0x06, 0x01, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
                                                     0x02, 0x00, 0x00, 0x00, 6,    1,    1,    1}},
                      SlotCase{"Old", kOldLayout, {'A', 'R', 'T', 'N', 0x06, 0x01, 0x00, 0x6E, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x80 and 0x02 both have the lowest bit clear, so a decoder that tested that bit, or compared
// with 1, would lose these flags.
TEST(SlotForms, AnyNonZeroByteIsASetFlag) {
    const Bytes slot{'K', 'E', 'Y', '1', 4, 0, 6, 0x80, 0x02, 0x00};
    tbl_field f = decodeSlot(kHE922Layout, slot);
    EXPECT_TRUE(f.key);
    EXPECT_TRUE(f.optional);
    EXPECT_FALSE(f.slot);
}

TEST(HeaderLengths, OnlyTheThreeKindsAreTables) {
    for (std::uint32_t length : {1146u, 1346u, 2946u}) EXPECT_TRUE(layoutFor(length)) << length;
    for (std::uint32_t length : {0u, 1345u, 1347u, 2947u, 2000u, 1200u}) EXPECT_FALSE(layoutFor(length)) << length;
}

TEST(HeaderLengths, FieldCountFollowsTheFieldListLength) {
    GenTable t = sampleTable(HeaderKind::HE922);
    t.fields.assign(43, GenField{"F", INTEGER, 4});
    HeaderError error;
    auto h = parseHeader(headerBytes(t), error);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->fieldListLength, 430);
    EXPECT_EQ(h->fields.size(), 43u);

    t.kind = HeaderKind::HE93;
    t.fields.assign(100, GenField{"F", INTEGER, 4});
    h = parseHeader(headerBytes(t), error);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->fieldListLength, 2600);
    EXPECT_EQ(h->fields.size(), 100u);
}

// Each length is one slot over the limit: 101 slots of 10 bytes, 101 of 26, and 81 of 10. Setting
// fieldListLength overrides what the three sample fields would give.
TEST(HeaderLengths, MoreFieldsThanSlotsIsNoTable) {
    struct Case {
        HeaderKind kind;
        std::uint16_t fieldListLength;
    };
    for (Case c : {Case{HeaderKind::HE922, 1010}, Case{HeaderKind::HE93, 2626}, Case{HeaderKind::Old, 810}}) {
        GenTable t = sampleTable(c.kind);
        t.fieldListLength = c.fieldListLength;
        HeaderError error;
        EXPECT_FALSE(parseHeader(headerBytes(t), error));
        EXPECT_EQ(error, HeaderError::NotATable);
    }
}

TEST(HeaderLengths, OldHeaderUsesItsOwnOffsets) {
    GenTable t = sampleTable(HeaderKind::Old);
    t.fields.assign(80, GenField{"F", INTEGER, 4});
    t.records.clear();
    // Set by hand with the records cleared, so the 7 below does not come from counting records.
    // The record length of 160 is 80 fields of 2 bytes.
    t.recordCount = 7;
    HeaderError error;
    auto h = parseHeader(headerBytes(t), error);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->fields.size(), 80u);
    EXPECT_EQ(h->recordLength, 160);
    EXPECT_EQ(h->recordCount, 7u);
}

struct WidthCase {
    AttrType type;
    std::int16_t length;
    std::size_t width;
};

// Numeric types step with the declared length: up to 4 takes 2 bytes, 5 to 9 takes 4, and 10 takes
// 8. INTBFHX stays at 4 bytes even for length 12, DATUM ignores the length, and a negative length
// or unknown type gives 0.
TEST(StorageWidths, ByTypeAndDeclaredLength) {
    const WidthCase cases[] = {
        {STRING, 20, 20},  {VARSTR, 7, 7},  {DATUM, 0, 4},       {DATUM, 12, 4},       {INTEGER, 4, 2},
        {INTEGER, 5, 4},   {INTEGER, 9, 4}, {INTEGER, 10, 8},    {GEWICHT, 3, 2},      {GELD, 18, 8},
        {INTBFEX, 9, 4},   {INTBFDB, 4, 2}, {INTBFHX, 5, 4},     {INTBFHX, 12, 4},     {VARDATA, 10, 10},
        {VARSTRUCT, 6, 6}, {STRING, -3, 0}, {AttrType(0), 5, 0}, {AttrType(12), 5, 0},
    };
    for (const WidthCase& c : cases) {
        tbl_field f;
        f.type = c.type;
        f.length = c.length;
        EXPECT_EQ(storageWidth(f), c.width) << attrTypeName(c.type) << " " << c.length;
    }
}

struct DefaultCase {
    const char* name;
    AttrType type;
    std::int16_t length;
    std::uint32_t maxLow;
    std::int16_t expectLength;
    std::int64_t expectMin;
    std::int64_t expectMax;
};

// A bit field of length 0 gets its length from its maximum: 16 gives 4 and 17 gives 9, while
// INTBFEX changes between 32767 and 32768. Text takes its length as maximum. A numeric field with
// a length but no limits gets the range of its storage width: GELD of length 7 is stored in 4
// bytes, hence INT32_MIN and INT32_MAX. One given limit keeps both, as 0 and 99 show.
TEST(Defaults, AppliedByFirstMatchingRule) {
    const DefaultCase cases[] = {
        {"BitFieldSmallMax", INTBFDB, 0, 16, 4, 0, 16},
        {"BitFieldLargeMax", INTBFHX, 0, 17, 9, 0, 17},
        {"ExBitFieldSmall", INTBFEX, 0, 32767, 4, 0, 32767},
        {"ExBitFieldLarge", INTBFEX, 0, 32768, 9, 0, 32768},
        {"TextMaxIsLength", STRING, 12, 0, 12, 0, 12},
        {"VardataMaxIsLength", VARDATA, 30, 0, 30, 0, 30},
        {"Money7", GELD, 7, 0, 7, INT32_MIN, INT32_MAX},
        {"Integer4", INTEGER, 4, 0, 4, -32768, 32767},
        {"Weight10", GEWICHT, 10, 0, 10, INT64_MIN, INT64_MAX},
        {"ExBitField5", INTBFEX, 5, 0, 5, INT32_MIN, INT32_MAX},
        {"DateKeepsZero", DATUM, 0, 0, 0, 0, 0},
        {"StructKeepsZero", VARSTRUCT, 8, 0, 8, 0, 0},
        {"GivenLimitsKept", INTEGER, 6, 99, 6, 0, 99},
    };
    for (const DefaultCase& c : cases) {
        tbl_field f;
        f.type = c.type;
        f.length = c.length;
        f.max = {0, c.maxLow};
        applyDefaults(f);
        EXPECT_EQ(f.length, c.expectLength) << c.name;
        EXPECT_EQ(toInt64(f.min), c.expectMin) << c.name;
        EXPECT_EQ(toInt64(f.max), c.expectMax) << c.name;
    }
}

TEST(IndexFileName, DerivedFromTheTableFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"RECORD", "RECORD.idx"},
        {"dir.x\\RECORD", "dir.x\\RECORD.idx"},
        {"dir.x/RECORD", "dir.x/RECORD.idx"},
        {"A.W12", "A.I12"},
        {"A.w05", "A.i05"},
        {"A.wxx", "A.###"},
        {"A.dat", "A.###"},
        {"A.W1", "A.###"},
        {"A.W123", "A.###"},
        {"A.", "A.###"},
        {"dir/a.b.W03", "dir/a.b.I03"},
        {"A.longext", "A.###"},
    };
    for (auto [table, index] : cases) EXPECT_EQ(indexFileName(table), index) << table;
}

TEST(AttrTypeNames, KnownCodesOnly) {
    EXPECT_EQ(attrTypeName(GEWICHT), "GEWICHT");
    EXPECT_EQ(attrTypeName(VARSTRUCT), "VARSTRUCT");
    EXPECT_EQ(attrTypeName(0), "");
    EXPECT_EQ(attrTypeName(12), "");
}

}  // namespace
