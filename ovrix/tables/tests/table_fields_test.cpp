/*
 * Checks reading, writing, describing and range-checking of record fields by symbol, against small
 * tables generated in a temporary directory. The Fields cases share a fixture that writes and
 * opens a fresh two-record table for each case, so a case may change it freely; the other cases
 * build tables of their own. A refused get or put returns -1 and leaves the reason in tbl_error,
 * which is read right after the failing call. A put changes the current record, and moving to
 * another record writes it back, so cases that inspect the file's bytes first go to record 2 and
 * back again.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/table_file.h"
#include "tables_testing/table_gen.h"
#include "vela_testing/temp_dir.h"

namespace {

using namespace tables;
using namespace tables_testing;

using Handle = std::unique_ptr<tbl_handle, int (*)(tbl_handle*)>;

// One field of every type, in an HE93 header so that limits can be given.
GenTable allTypes() {
    GenTable t;
    t.kind = HeaderKind::HE93;
    // Order and widths matter to the cases below. The fields take 5, 6, 4, 2, 4, 8, 4, 4, 2, 4, 2,
    // 4, 6, 2 and 10 bytes, which puts VDAT at offset 45 and LAST at 57. A field added or moved
    // here shifts the fixed offsets and the line count in ListTheFields. HIDN is the one field
    // without the optional flag, and LIM5 the one with limits of its own.
    t.fields = {
        {"TEXT", STRING, 5},    {"VSTR", VARSTR, 6},
        {"DATE", DATUM, 0},     {"SHRT", INTEGER, 3},
        {"LONG", INTEGER, 6},   {"HUGE", GEWICHT, 12},
        {"MONY", GELD, 6},      {"LIM5", INTEGER, 5, true, false, false, fromInt64(0), fromInt64(32767)},
        {"BITD", INTBFDB, 4},   {"BITX", INTBFEX, 9},
        {"BITH", INTBFHX, 4},   {"VDAT", VARDATA, 4},
        {"VSTC", VARSTRUCT, 6}, {"HIDN", INTEGER, 4, false},
        {"LAST", STRING, 10},
    };
    // The values are picked to tell paths apart: blanks at the end of a text, a negative number in
    // two bytes, 70000 which needs more than two, and 1 << 40 which needs more than four. Record 2
    // is the one whose LAST field ends early, as ShortLastFieldReadsOnlyItsStoredBytes needs.
    t.records = {GenRecord{{"AB  ", "   ", 20240131, -5, 70000, std::int64_t{1} << 40, 123456, 7, 5, 9, 0xBEEF,
                            Bytes{1, 2}, Bytes{3, 4, 5}, 77, "last"}},
                 GenRecord{{"", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, Bytes{}, Bytes{}, 0, "Hi"}, true}};
    return t;
}

// The handle is declared after the directory, so it is destroyed first: the table is closed while
// its directory object still exists.
class Fields : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.file("FIELDS.W01");
        ASSERT_TRUE(writeTable(m_path, allTypes()));
        // A freshly opened table stands on record 1. Cases rely on that when they read or write
        // without a tbl_goto.
        m_h.reset(tbl_open(m_path));
        ASSERT_TRUE(m_h);
    }
    tbl_handle* h() { return m_h.get(); }
    vela_testing::TempDir m_dir;
    std::string m_path;
    // A unique_ptr with a function pointer as deleter has no default constructor, so the closing
    // function is given here; the reset in SetUp keeps it.
    Handle m_h{nullptr, tbl_close};
};

TEST_F(Fields, TextReadsTrimmedOrRaw) {
    std::string s;
    // The plain read drops trailing blanks and the raw read keeps them, so a text of blanks alone,
    // as in VSTR, comes back empty. tbl_get_fields follows the plain read.
    ASSERT_EQ(tbl_get_text(h(), "TEXT", s), 0);
    EXPECT_EQ(s, "AB");
    ASSERT_EQ(tbl_get_text_raw(h(), "TEXT", s), 0);
    EXPECT_EQ(s, "AB  ");
    ASSERT_EQ(tbl_get_text(h(), "VSTR", s), 0);
    EXPECT_EQ(s, "");
    const FieldGet gets[] = {{"TEXT", &s}};
    ASSERT_EQ(tbl_get_fields(h(), gets), 0);
    EXPECT_EQ(s, "AB");
}

TEST_F(Fields, TextPutKeepsRoomForTheTerminator) {
    // TEXT has five bytes and one is kept for the terminator, so four of the seven characters are
    // stored.
    ASSERT_EQ(tbl_put_text(h(), "TEXT", "ABCDEFG"), 0);
    std::string s;
    ASSERT_EQ(tbl_get_text_raw(h(), "TEXT", s), 0);
    EXPECT_EQ(s, "ABCD");
    // Trailing blanks are dropped on the way in as well: even the raw read, which would show
    // stored blanks, gives just "X".
    ASSERT_EQ(tbl_put_text(h(), "TEXT", "X  "), 0);
    ASSERT_EQ(tbl_get_text_raw(h(), "TEXT", s), 0);
    EXPECT_EQ(s, "X");
    // The neighbour is untouched.
    ASSERT_EQ(tbl_get_text_raw(h(), "VSTR", s), 0);
    EXPECT_EQ(s, "   ");
}

TEST_F(Fields, TextAsLastFieldOfPutFieldsUsesTheWholeLength) {
    // Through tbl_put_fields this text fills all ten bytes of LAST and leaves no terminator, so
    // the read has to stop at the field's length. tbl_put_text on the same field keeps the last
    // byte free and stores nine characters.
    const FieldPut puts[] = {{"LAST", std::string_view("0123456789ABC")}};
    ASSERT_EQ(tbl_put_fields(h(), puts), 0);
    std::string s;
    ASSERT_EQ(tbl_get_text_raw(h(), "LAST", s), 0);
    EXPECT_EQ(s, "0123456789");
    ASSERT_EQ(tbl_put_text(h(), "LAST", "0123456789ABC"), 0);
    ASSERT_EQ(tbl_get_text_raw(h(), "LAST", s), 0);
    EXPECT_EQ(s, "012345678");
}

TEST_F(Fields, ShortLastFieldReadsOnlyItsStoredBytes) {
    ASSERT_EQ(tbl_goto(h(), 2), 0);
    std::string s;
    ASSERT_EQ(tbl_get_text(h(), "LAST", s), 0);
    EXPECT_EQ(s, "Hi");
    // LAST starts at 57 and the length word of this record is 62, so 62 - 57 - 1 = 4. The room
    // follows the stored record and not the ten bytes the field is defined with.
    EXPECT_EQ(tbl_field_room(h(), "LAST"), 4);  // length word - offset - 1
}

TEST_F(Fields, IntegersByWidth) {
    std::int16_t s = 0;
    std::int32_t l = 0;
    int64_pair p;
    ASSERT_EQ(tbl_get_short(h(), "SHRT", s), 0);
    EXPECT_EQ(s, -5);
    // A wider read of a narrow field must extend the sign: -5 in two bytes would otherwise come
    // back as 65531.
    ASSERT_EQ(tbl_get_long(h(), "SHRT", l), 0);
    EXPECT_EQ(l, -5);
    ASSERT_EQ(tbl_get_i64(h(), "SHRT", p), 0);
    EXPECT_EQ(toInt64(p), -5);
    ASSERT_EQ(tbl_get_long(h(), "LONG", l), 0);
    EXPECT_EQ(l, 70000);
    ASSERT_EQ(tbl_get_i64(h(), "HUGE", p), 0);
    EXPECT_EQ(toInt64(p), std::int64_t{1} << 40);
    ASSERT_EQ(tbl_get_long(h(), "DATE", l), 0);
    EXPECT_EQ(l, 20240131);
    // The 16 bits come back as a signed value, here -16657, so the cast is needed to compare them
    // with 0xBEEF.
    ASSERT_EQ(tbl_get_short(h(), "BITH", s), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(s), 0xBEEF);
}

// A call that must return -1, together with the error code it must leave behind.
struct RefusalCase {
    const char* name;
    std::function<int(tbl_handle*)> call;
    int code;
};

TEST_F(Fields, RefusalsByTypeAndLength) {
    std::int16_t s;
    std::int32_t l;
    int64_pair p;
    std::string text;
    std::vector<std::uint8_t> bytes;
    // For puts the width of the argument decides, not its value: a long of 1 is refused by the
    // two-byte SHRT although it would fit. A long read of an eight-byte field depends on the value
    // instead: 1 << 40 is refused here, while NarrowPutsIntoWideFieldsStoreTheWholeValue reads
    // INT32_MIN from the same field. For BITD a read gives TBL_E_TYPE, but questions about its
    // class, width or room give TBL_E_ATTR.
    const RefusalCase cases[] = {
        {"ShortOfWideInteger", [&](tbl_handle* t) { return tbl_get_short(t, "LONG", s); }, TBL_E_LENGTH},
        {"ShortOfDate", [&](tbl_handle* t) { return tbl_get_short(t, "DATE", s); }, TBL_E_LENGTH},
        {"ShortOfBitFieldDb", [&](tbl_handle* t) { return tbl_get_short(t, "BITD", s); }, TBL_E_TYPE},
        {"LongOfText", [&](tbl_handle* t) { return tbl_get_long(t, "TEXT", l); }, TBL_E_TYPE},
        {"TextOfNumber", [&](tbl_handle* t) { return tbl_get_text(t, "LONG", text); }, TBL_E_TYPE},
        {"VardataOfText", [&](tbl_handle* t) { return tbl_get_vardata(t, "TEXT", bytes); }, TBL_E_TYPE},
        {"I64IntoFourBytes", [&](tbl_handle* t) { return tbl_put_i64(t, "LONG", 0, 1); }, TBL_E_LENGTH},
        {"I64IntoDate", [&](tbl_handle* t) { return tbl_put_i64(t, "DATE", 0, 1); }, TBL_E_LENGTH},
        {"I64IntoTwoBytes", [&](tbl_handle* t) { return tbl_put_i64(t, "SHRT", 0, 1); }, TBL_E_LENGTH},
        {"LongIntoTwoBytes", [&](tbl_handle* t) { return tbl_put_long(t, "SHRT", 1); }, TBL_E_LENGTH},
        {"ShortIntoText", [&](tbl_handle* t) { return tbl_put_short(t, "TEXT", 1); }, TBL_E_TYPE},
        {"TextIntoNumber", [&](tbl_handle* t) { return tbl_put_text(t, "LONG", "1"); }, TBL_E_TYPE},
        {"NotOptional", [&](tbl_handle* t) { return tbl_get_short(t, "HIDN", s); }, TBL_E_FIELD},
        {"NotOptionalPut", [&](tbl_handle* t) { return tbl_put_short(t, "HIDN", 1); }, TBL_E_FIELD},
        {"Unknown", [&](tbl_handle* t) { return tbl_get_long(t, "NONE", l); }, TBL_E_FIELD},
        {"ClassOfBitFieldDb", [&](tbl_handle* t) { return tbl_opt_class(t, "BITD"); }, TBL_E_ATTR},
        {"WidthOfBitFieldDb", [&](tbl_handle* t) { return tbl_field_width(t, "BITD"); }, TBL_E_ATTR},
        {"RoomOfBitFieldDb", [&](tbl_handle* t) { return tbl_field_room(t, "BITD"); }, TBL_E_ATTR},
        {"OptClassOfHidden", [&](tbl_handle* t) { return tbl_opt_class(t, "HIDN"); }, TBL_E_FIELD},
        {"LongOfHugeBeyond32Bits", [&](tbl_handle* t) { return tbl_get_long(t, "HUGE", l); }, TBL_E_LENGTH},
        {"PairOfText", [&](tbl_handle* t) { return tbl_get_i64(t, "TEXT", p); }, TBL_E_TYPE},
    };
    for (const RefusalCase& c : cases) {
        // The call and the look at tbl_error stay in separate statements, so the code is read
        // after the call it belongs to.
        EXPECT_EQ(c.call(h()), -1) << c.name;
        EXPECT_EQ(tbl_error(), c.code) << c.name;
    }
    // A field without the optional flag is refused with the same code as an unknown one.
    // tbl_has_field can tell them apart, as it ignores the flag.
    EXPECT_EQ(tbl_has_field(h(), "HIDN"), 1);
    EXPECT_EQ(tbl_has_field(h(), "NONE"), 0);
}

TEST_F(Fields, NarrowPutsIntoWideFieldsStoreTheWholeValue) {
    // Fill the pair with a pattern first, so a half-written value shows.
    ASSERT_EQ(tbl_put_i64(h(), "HUGE", 0x11111111, 0x22222222), 0);
    // -2 needs all 32 upper bits set. Were just the lower half written, the upper half would still
    // hold 0x11111111 from the pattern.
    ASSERT_EQ(tbl_put_short(h(), "HUGE", -2), 0);
    int64_pair p;
    ASSERT_EQ(tbl_get_i64(h(), "HUGE", p), 0);
    EXPECT_EQ(toInt64(p), -2);
    ASSERT_EQ(tbl_put_long(h(), "HUGE", INT32_MIN), 0);
    ASSERT_EQ(tbl_get_i64(h(), "HUGE", p), 0);
    EXPECT_EQ(toInt64(p), INT32_MIN);
    std::int32_t l = 0;
    ASSERT_EQ(tbl_get_long(h(), "HUGE", l), 0);
    EXPECT_EQ(l, INT32_MIN);
    // LONG held 70000, which is 0x00011170, so both halves start out different from those of -3
    // and a put of two bytes alone would show.
    ASSERT_EQ(tbl_put_short(h(), "LONG", -3), 0);
    ASSERT_EQ(tbl_get_long(h(), "LONG", l), 0);
    EXPECT_EQ(l, -3);
    ASSERT_EQ(tbl_put_short(h(), "DATE", -1), 0);
    ASSERT_EQ(tbl_get_long(h(), "DATE", l), 0);
    EXPECT_EQ(l, -1);
}

TEST_F(Fields, VardataCountIsBigEndianAndBounded) {
    // Five bytes are more than VDAT can take: two of its four bytes hold the count, so two data
    // bytes are stored and the put still succeeds. VSTC has room for four and takes its three
    // whole.
    const std::array<std::uint8_t, 5> five{9, 8, 7, 6, 5};
    ASSERT_EQ(tbl_put_vardata(h(), "VDAT", five), 0);
    ASSERT_EQ(tbl_put_vardata(h(), "VSTC", std::span<const std::uint8_t>(five).first(3)), 0);
    // Leaving the changed record writes it to the file. Without this the bytes read from the file
    // below would still be the old ones.
    ASSERT_EQ(tbl_goto(h(), 2), 0);
    ASSERT_EQ(tbl_goto(h(), 1), 0);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(tbl_get_vardata(h(), "VDAT", out), 0);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 8}));
    ASSERT_EQ(tbl_get_vardata(h(), "VSTC", out), 0);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 8, 7}));

    const Bytes file = readBytes(m_path);
    // Offset 0 of the first record lies at byte 2946 + 2 of the file, and tbl_field_offset counts
    // from there.
    const std::size_t record = 2946 + 2;
    const auto vdat = static_cast<std::size_t>(tbl_field_offset(h(), "VDAT"));
    const auto vstc = static_cast<std::size_t>(tbl_field_offset(h(), "VSTC"));
    // The two types store their count in opposite byte order: the 2 of VDAT is 00 02, high byte
    // first, and the 3 of VSTC is 03 00, low byte first.
    EXPECT_EQ(Bytes(file.begin() + record + vdat, file.begin() + record + vdat + 4), (Bytes{0x00, 0x02, 9, 8}));
    EXPECT_EQ(Bytes(file.begin() + record + vstc, file.begin() + record + vstc + 5), (Bytes{0x03, 0x00, 9, 8, 7}));
}

// Empty values that come without storage: data() is a null pointer.
TEST_F(Fields, EmptyValuesWithoutStorageEmptyTheirFields) {
    const std::span<const std::uint8_t> none;
    // Guards the premise of the case: the span really has no storage behind it.
    ASSERT_EQ(none.data(), nullptr);
    ASSERT_EQ(tbl_put_vardata(h(), "VDAT", none), 0);
    ASSERT_EQ(tbl_put_vardata(h(), "VSTC", none), 0);
    ASSERT_EQ(tbl_put_text(h(), "TEXT", std::string_view()), 0);
    const FieldPut puts[] = {{"VSTR", std::string_view()}, {"VDAT", none}};
    ASSERT_EQ(tbl_put_fields(h(), puts), 0);
    ASSERT_EQ(tbl_goto(h(), 2), 0);
    ASSERT_EQ(tbl_goto(h(), 1), 0);
    // Filled beforehand, so that a read which reports success but leaves the output alone is
    // caught.
    std::vector<std::uint8_t> out{0xEE};
    ASSERT_EQ(tbl_get_vardata(h(), "VDAT", out), 0);
    EXPECT_TRUE(out.empty());
    out = {0xEE};
    ASSERT_EQ(tbl_get_vardata(h(), "VSTC", out), 0);
    EXPECT_TRUE(out.empty());
    std::string text = "x";
    ASSERT_EQ(tbl_get_text_raw(h(), "TEXT", text), 0);
    EXPECT_EQ(text, "");
    const Bytes file = readBytes(m_path);
    const std::size_t vdat = 2946 + 2 + static_cast<std::size_t>(tbl_field_offset(h(), "VDAT"));
    // VDAT held the bytes 1 and 2 before. An empty put clears these as well as the count, so no
    // old data stays behind in the file.
    EXPECT_EQ(Bytes(file.begin() + vdat, file.begin() + vdat + 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(Fields, StoredVardataCountCannotReachBeyondTheField) {
    GenTable t = allTypes();
    Bytes b = tableBytes(t);
    // 45 is the sum of the field sizes before VDAT: 5 + 6 + 4 + 2 + 4 + 8 + 4 + 4 + 2 + 4 + 2. The
    // check on tbl_field_offset below fails first if the layout changes, before a wrong byte can
    // mislead the rest.
    const std::size_t at = 2946 + 2 + 45;  // VDAT
    // With the high byte first this is a count of 32767 in a field with two data bytes. The read
    // must cut it to 2, or it would run on into the following fields and past the record.
    b[at] = 0x7F;
    b[at + 1] = 0xFF;
    const std::string path = m_dir.file("BIGCOUNT.dat");
    ASSERT_TRUE(writeBytes(path, b));
    Handle t2(tbl_open(path), tbl_close);
    ASSERT_EQ(tbl_field_offset(t2.get(), "VDAT"), static_cast<std::int32_t>(at - 2946 - 2));
    std::vector<std::uint8_t> out;
    ASSERT_EQ(tbl_get_vardata(t2.get(), "VDAT", out), 0);
    EXPECT_EQ(out.size(), 2u);
}

TEST_F(Fields, ManyFieldsStopAtTheFirstFailure) {
    std::int32_t longValue = 0;
    std::int16_t shortValue = 0;
    std::string text;
    std::vector<std::uint8_t> bytes;
    const FieldGet gets[] = {{"LONG", &longValue}, {"SHRT", &shortValue}, {"VSTC", &bytes}, {"TEXT", &text}};
    ASSERT_EQ(tbl_get_fields(h(), gets), 0);
    EXPECT_EQ(longValue, 70000);
    EXPECT_EQ(shortValue, -5);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{3, 4, 5}));
    EXPECT_EQ(text, "AB");

    const std::array<std::uint8_t, 2> two{0xAA, 0xBB};
    // BITD is refused in fourth place. The three entries before it stay stored, since nothing is
    // rolled back, and TEXT behind it is never reached. A caller that gets -1 must expect a partly
    // changed record.
    const FieldPut puts[] = {{"LONG", std::int32_t{-70000}},
                             {"SHRT", std::int16_t{12}},
                             {"VDAT", std::span<const std::uint8_t>(two)},
                             {"BITD", std::int16_t{1}},
                             {"TEXT", std::string_view("never")}};
    EXPECT_EQ(tbl_put_fields(h(), puts), -1);
    EXPECT_EQ(tbl_error(), TBL_E_ATTR);
    ASSERT_EQ(tbl_skip(h(), 1), 0);  // the record was marked changed: written back
    ASSERT_EQ(tbl_skip(h(), -1), 0);
    const FieldGet again[] = {{"LONG", &longValue}, {"SHRT", &shortValue}, {"VDAT", &bytes}, {"TEXT", &text}};
    ASSERT_EQ(tbl_get_fields(h(), again), 0);
    EXPECT_EQ(longValue, -70000);
    EXPECT_EQ(shortValue, 12);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(text, "AB");

    const FieldPut wrongForm[] = {{"LONG", std::string_view("text")}};
    EXPECT_EQ(tbl_put_fields(h(), wrongForm), -1);
    EXPECT_EQ(tbl_error(), TBL_E_TYPE);
    // Refused for its 32-bit form, just as tbl_put_long is on this field. The value is not cut to
    // 16 bits.
    const FieldPut tooWide[] = {{"SHRT", std::int32_t{40000}}};
    EXPECT_EQ(tbl_put_fields(h(), tooWide), -1);
    EXPECT_EQ(tbl_error(), TBL_E_LENGTH);
}

// The expected answers of the metadata calls for one field. The maximum is a double because the
// upper limit of DATE, 4294967295, does not fit a signed 32-bit number.
struct MetaCase {
    const char* symbol;
    int cls;
    int width;
    int kind;
    std::int16_t count;
    int type;
    std::int32_t min;
    double max;
    int room;
};

TEST_F(Fields, MetadataByType) {
    // Widths and room leave out the bytes used for bookkeeping: TEXT has 5 - 1 = 4 characters
    // beside its terminator, VDAT 4 - 2 = 2 and VSTC 6 - 2 = 4 data bytes beside their counts. For
    // texts the count is the full size, terminator included. The minimum has just 32 bits: HUGE
    // answers 0, though RangeChecks shows that it accepts kI64Min.
    const MetaCase cases[] = {
        {"TEXT", 1, 4, 3, 5, STRING, 0, 4, 4},
        {"VSTR", 1, 5, 3, 6, VARSTR, 0, 5, 5},
        {"DATE", 4, 10, 2, 1, DATUM, 0, 4294967295.0, 0},
        {"SHRT", 5, 3, 1, 1, INTEGER, -32768, 32767, 3},
        {"LONG", 5, 6, 2, 1, INTEGER, INT32_MIN, 2147483647, 6},
        {"HUGE", 5, 12, 5, 1, GEWICHT, 0, 9223372036854775807.0, 12},
        {"LIM5", 5, 5, 2, 1, INTEGER, 0, 32767, 5},
        {"BITX", 5, 9, 2, 1, INTBFEX, INT32_MIN, 2147483647, 9},
        {"VDAT", 2, 2, 4, 2, VARDATA, 0, 2, 2},
        {"VSTC", 3, 4, 4, 4, VARSTRUCT, 0, 4, 4},
    };
    for (const MetaCase& c : cases) {
        EXPECT_EQ(tbl_opt_class(h(), c.symbol), c.cls) << c.symbol;
        EXPECT_EQ(tbl_field_class(h(), c.symbol), c.cls) << c.symbol;
        EXPECT_EQ(tbl_opt_width(h(), c.symbol), c.width) << c.symbol;
        // Starts at -1, which no case expects, so a call that does not fill the count is noticed.
        std::int16_t count = -1;
        EXPECT_EQ(tbl_opt_kind(h(), c.symbol, &count), c.kind) << c.symbol;
        EXPECT_EQ(count, c.count) << c.symbol;
        EXPECT_EQ(tbl_opt_type(h(), c.symbol), c.type) << c.symbol;
        EXPECT_EQ(tbl_opt_min(h(), c.symbol), c.min) << c.symbol;
        EXPECT_DOUBLE_EQ(tbl_opt_max(h(), c.symbol), c.max) << c.symbol;
        EXPECT_EQ(tbl_field_room(h(), c.symbol), c.room) << c.symbol;
    }
    // The field forms serve fields without the optional flag too.
    EXPECT_EQ(tbl_field_class(h(), "HIDN"), 5);
    // A refused tbl_opt_min returns 0, which is also a valid minimum, so the result alone does not
    // show the refusal. A refused tbl_opt_max returns -1, and with a null handle both return -1.
    EXPECT_EQ(tbl_opt_min(h(), "HIDN"), 0);
    EXPECT_EQ(tbl_opt_max(h(), "HIDN"), -1);
    EXPECT_EQ(tbl_opt_min(h(), "BITD"), 0);
    EXPECT_EQ(tbl_error(), TBL_E_ATTR);
    EXPECT_EQ(tbl_opt_max(nullptr, "TEXT"), -1);
    EXPECT_EQ(tbl_opt_min(nullptr, "TEXT"), -1);
}

TEST_F(Fields, LookupAndFlags) {
    const tbl_field* f = tbl_lookup(h(), "MONY");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, GELD);
    // MONY was given no limits, so it carries the full range of its four bytes.
    EXPECT_EQ(toInt64(f->min), INT32_MIN);
    EXPECT_EQ(tbl_lookup(h(), "MON"), nullptr);  // four bytes, exactly
    EXPECT_EQ(tbl_field_optional(h(), "HIDN"), 0);
    EXPECT_EQ(tbl_field_optional(h(), "TEXT"), 1);
    EXPECT_EQ(tbl_field_key(h(), "TEXT"), 0);
    EXPECT_EQ(tbl_field_offset(h(), "VSTR"), 5);
    EXPECT_EQ(tbl_field_offset(h(), "NONE"), -1);
    // A flag value other than 1 also counts as set, and it takes effect on the open handle: the
    // next read finds HIDN.
    ASSERT_EQ(tbl_set_optional(h(), "HIDN", 3), 0);
    std::int16_t s = 0;
    EXPECT_EQ(tbl_get_short(h(), "HIDN", s), 0);
    EXPECT_EQ(s, 77);
    EXPECT_EQ(tbl_set_optional(h(), "NONE", 1), -1);
}

TEST(FieldsOptional, CountAndSymbolSkipBitFieldsAndHiddenFields) {
    vela_testing::TempDir dir;
    GenTable t;
    t.fields = {{"A", INTEGER, 4}, {"B", INTEGER, 4, false}, {"C", INTBFDB, 4}, {"D", STRING, 8}};
    ASSERT_TRUE(writeTable(dir.file("OPT.dat"), t));
    Handle h(tbl_open(dir.file("OPT.dat")), tbl_close);
    // B lacks the flag and C is of type INTBFDB, so neither counts. Symbols are numbered from 1
    // among the counted fields alone: D is the fourth field but number 2, and a number past the
    // end gives a null pointer.
    EXPECT_EQ(tbl_opt_count(h.get()), 2);
    EXPECT_STREQ(tbl_opt_symbol(h.get(), 1), "A");
    EXPECT_STREQ(tbl_opt_symbol(h.get(), 2), "D");
    EXPECT_EQ(tbl_opt_symbol(h.get(), 3), nullptr);
}

TEST(DoubleToPair, CounterpartOfTheMaximumConversion) {
    // 4294967301 is 1 * 2^32 + 5, hence high 1 and low 5.
    EXPECT_EQ(tbl_double_to_pair(4294967296.0 + 5), (int64_pair{1, 5}));
    // As a double this constant rounds up to 2^63, one more than the largest signed 64-bit value.
    // The high half must stay at 0x7FFFFFFF and not turn negative.
    EXPECT_EQ(tbl_double_to_pair(9223372036854775807.0).high, 0x7FFFFFFF);
    EXPECT_EQ(tbl_double_to_pair(0.0), int64_pair{});
    // The sign is not carried into the high half, so the result is not the pair for -1: read as a
    // 64-bit number it is 4294967295.
    EXPECT_EQ(tbl_double_to_pair(-1.0), (int64_pair{0, 0xFFFFFFFF}));
    EXPECT_EQ(tbl_double_to_pair(std::nan("")), int64_pair{});
}

// A value offered to a field and the expected verdict, 0 for accepted and -1 for refused. The C++
// type of the value matters as well as its number.
struct RangeCase {
    const char* name;
    const char* symbol;
    FieldValue value;
    int result;
};

TEST_F(Fields, RangeChecks) {
    const std::array<std::uint8_t, 3> three{1, 2, 3};
    // LIM5 has four bytes, so 32768 is refused by its own limit and not by its size. BITH has two
    // bytes and no limits given, so its width sets the top at 65535. Dates and texts pass whatever
    // the value, and VDAT is judged by length against its two data bytes. HIDN is checked although
    // gets and puts refuse it.
    const RangeCase cases[] = {
        {"MoneyDefaultLimits", "MONY", std::int32_t{40000}, 0},
        {"LimitedInteger", "LIM5", std::int32_t{32768}, -1},
        {"LimitedIntegerTop", "LIM5", std::int32_t{32767}, 0},
        {"LimitedIntegerNegative", "LIM5", std::int32_t{-1}, -1},
        {"ShortInRange", "SHRT", std::int16_t{-32768}, 0},
        {"ShortTooBig", "SHRT", std::int32_t{40000}, -1},
        {"HugeMin", "HUGE", kI64Min, 0},
        {"HugeMax", "HUGE", kI64Max, 0},
        {"Text", "TEXT", std::string_view("anything"), 0},
        {"Date", "DATE", std::int32_t{-1}, 0},
        {"VardataFits", "VDAT", std::span<const std::uint8_t>(three).first(2), 0},
        {"VardataTooLong", "VDAT", std::span<const std::uint8_t>(three), -1},
        {"HexWithinWidth", "BITH", std::int32_t{65535}, 0},
        {"HexBeyondWidth", "BITH", std::int32_t{65536}, -1},
        {"HexNegative", "BITH", std::int32_t{-1}, -1},
        {"BitFieldDbZeroLimits", "BITD", std::int16_t{0}, 0},
        {"BitFieldDbOutside", "BITD", std::int16_t{1}, -1},
        {"NotOptionalStillChecked", "HIDN", std::int16_t{5}, 0},
        {"Unknown", "NONE", std::int16_t{5}, -1},
    };
    for (const RangeCase& c : cases) EXPECT_EQ(tbl_check_range(h(), c.symbol, c.value), c.result) << c.name;
}

// A hex bit field holds bits: 0xFFFF given as a 16-bit value is 65535.
TEST(HexBitFieldRange, ValuesReadUnsignedAtTheirWidth) {
    vela_testing::TempDir dir;
    GenTable t;
    t.kind = HeaderKind::HE93;
    // NARR has a minimum of 16 and no maximum given, so its two bytes set the upper end at 65535.
    // WIDE has four bytes and ends at 4294967295.
    t.fields = {{"NARR", INTBFHX, 4, true, false, false, fromInt64(16), {}}, {"WIDE", INTBFHX, 9}};
    t.records = {GenRecord{{0, 0}}};
    const std::string path = dir.file("HEX.W01");
    ASSERT_TRUE(writeTable(path, t));
    Handle h(tbl_open(path), tbl_close);
    ASSERT_TRUE(h);
    // A value is first read as unsigned at the width it was passed in. For NARR a short of -1
    // becomes 65535 and passes, but a long of -1 becomes 4294967295 and is refused. The same long
    // passes for WIDE, and a pair of -1 is too large even there.
    const RangeCase cases[] = {
        {"NarrowAllBitsAsShort", "NARR", std::int16_t{-1}, 0},
        {"NarrowTopBitAsShort", "NARR", std::int16_t{-32768}, 0},
        {"NarrowBelowMinimum", "NARR", std::int16_t{15}, -1},
        {"NarrowAllBitsAsLong", "NARR", std::int32_t{0xFFFF}, 0},
        {"NarrowBeyondWidthAsLong", "NARR", std::int32_t{-1}, -1},
        {"WideAllBitsAsLong", "WIDE", std::int32_t{-1}, 0},
        {"WideTopBitAsLong", "WIDE", std::int32_t{INT32_MIN}, 0},
        {"WideAllBitsAsShort", "WIDE", std::int16_t{-1}, 0},
        {"WideBeyondWidthAsPair", "WIDE", fromInt64(std::int64_t{1} << 32), -1},
        {"WideNegativePair", "WIDE", fromInt64(-1), -1},
    };
    for (const RangeCase& c : cases) EXPECT_EQ(tbl_check_range(h.get(), c.symbol, c.value), c.result) << c.name;
}

// Access by symbol goes through a cache of slots: every field of a full
// table (more fields than the cache has places), symbols cut or filled to
// four bytes, the first of two equal symbols, and the optional flag as it
// stands at the time of the access.
TEST(FieldsBySymbol, CachedSlotsFindTheRightField) {
    vela_testing::TempDir dir;
    GenTable full;
    full.kind = HeaderKind::HE93;
    GenRecord values;
    for (int i = 0; i < 100; ++i) {
        // The symbols run from F00x to F99x, four bytes each, and every field holds i * 1000 + 7.
        // A lookup that lands on another field therefore gives a wrong number and not a chance
        // match.
        full.fields.push_back({"F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "x", INTEGER, 9});
        values.values.emplace_back(std::in_place_type<std::int64_t>, i * 1000 + 7);
    }
    full.records = {values};
    ASSERT_TRUE(writeTable(dir.file("FULL.W01"), full));
    Handle h(tbl_open(dir.file("FULL.W01")), tbl_close);
    ASSERT_TRUE(h);
    for (int pass = 0; pass < 3; ++pass) {
        for (int k = 0; k < 100; ++k) {
            // Forwards, backwards, then forwards again. With more symbols than places some must
            // share one, so entries are replaced in different orders, and a place that answered
            // without comparing the symbol would return a neighbour's value.
            const int i = pass == 1 ? 99 - k : k;
            std::int32_t v = -1;
            ASSERT_EQ(tbl_get_long(h.get(), full.fields[static_cast<std::size_t>(i)].symbol, v), 0) << i;
            ASSERT_EQ(v, i * 1000 + 7) << i;
        }
    }

    GenTable odd;
    odd.fields = {{"AB", INTEGER, 4}, {"DUPL", INTEGER, 4}, {"DUPL", INTEGER, 4}, {"ARTN", INTEGER, 4}};
    odd.records = {GenRecord{{1, 2, 3, 4}}};
    ASSERT_TRUE(writeTable(dir.file("ODD.W01"), odd));
    Handle o(tbl_open(dir.file("ODD.W01")), tbl_close);
    ASSERT_TRUE(o);
    std::int16_t v = -1;
    // The second round repeats lookups the first has already made, so the answers must be the same
    // whether or not the cache holds the slot.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(tbl_get_short(o.get(), "AB", v), 0);
        EXPECT_EQ(v, 1);
        // The explicit length keeps the two zero bytes, at which a plain literal would end. "AB"
        // is filled up to exactly this symbol.
        ASSERT_EQ(tbl_get_short(o.get(), std::string_view("AB\0\0", 4), v), 0);
        EXPECT_EQ(v, 1);
        ASSERT_EQ(tbl_get_short(o.get(), "DUPL", v), 0);
        EXPECT_EQ(v, 2);
        ASSERT_EQ(tbl_get_short(o.get(), "ARTNXY", v), 0);
        EXPECT_EQ(v, 4);
    }
    EXPECT_EQ(tbl_get_short(o.get(), "ABC", v), -1);
    EXPECT_EQ(tbl_error(), TBL_E_FIELD);
    // The slot of DUPL is cached by now, yet the cleared flag must count at once. The refused read
    // also shows that the lookup does not move on to the second DUPL. tbl_field_offset ignores the
    // flag and still finds the first one, behind the two bytes of AB.
    ASSERT_EQ(tbl_set_optional(o.get(), "DUPL", 0), 0);
    EXPECT_EQ(tbl_get_short(o.get(), "DUPL", v), -1);
    EXPECT_EQ(tbl_error(), TBL_E_FIELD);
    EXPECT_EQ(tbl_field_offset(o.get(), "DUPL"), 2);
    ASSERT_EQ(tbl_set_optional(o.get(), "DUPL", 1), 0);
    ASSERT_EQ(tbl_get_short(o.get(), "DUPL", v), 0);
    EXPECT_EQ(v, 2);
}

// The expected text of one formatted value; no text means that the call refuses.
struct FormatCase {
    const char* name;
    const char* symbol;
    std::size_t size;
    FieldValue value;
    std::optional<std::string> text;
};

TEST_F(Fields, FormatValues) {
    const std::array<std::uint8_t, 3> bytes{'x', 'y', 'z'};
    // HUGE is right-aligned to 21 characters: the smallest value takes 20 and gets one blank, 42
    // gets 19. Bit fields print unsigned at their own width. A number too long for the buffer is
    // cut, size 4 leaving "-70" and a terminator, but texts and byte values are refused instead.
    // TEXT needs a size above its five bytes, while vardata needs no more than the length of the
    // value.
    const FormatCase cases[] = {
        {"Short", "SHRT", 32, std::int16_t{-12}, "-12"},
        {"Long", "LONG", 32, std::int32_t{-70000}, "-70000"},
        {"Huge", "HUGE", 32, kI64Min, " -9223372036854775808"},
        {"HugeRightAligned", "HUGE", 32, fromInt64(42), std::string(19, ' ') + "42"},
        {"BitFieldUnsigned", "BITH", 32, std::int16_t{-1}, "65535"},
        {"WideBitField", "BITX", 32, std::int32_t{-1}, "4294967295"},
        {"Date", "DATE", 32, std::int32_t{20240131}, "20240131"},
        {"Text", "TEXT", 6, std::string_view("abc"), "abc"},
        {"TextBufferNotLongerThanField", "TEXT", 5, std::string_view("abc"), std::nullopt},
        {"Vardata", "VDAT", 3, std::span<const std::uint8_t>(bytes), "xyz"},
        {"VardataBufferTooSmall", "VDAT", 2, std::span<const std::uint8_t>(bytes), std::nullopt},
        {"CutToTheBuffer", "LONG", 4, std::int32_t{-70000}, "-70"},
        {"Unknown", "NONE", 32, std::int16_t{1}, std::nullopt},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(tbl_format_value(h(), c.symbol, c.size, c.value), c.text) << c.name;
}

TEST_F(Fields, DescribeAField) {
    auto text = tbl_field_describe(tbl_lookup(h(), "MONY"), 1024);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "Symbol: MONY\n"
              "Schl\xFCsselfeld: Nein\n"
              "Optional: Ja\n"
              "Minimalwert: -2147483648\n"
              "Maximalwert: 2147483647\n"
              "Offset: 4\n"
              "Feldl\xE4nge: 6\n"
              "Attributtyp: GELD\n");
    EXPECT_EQ(tbl_field_describe(nullptr, 1024), std::nullopt);
    // The size includes a terminator, so 8 leaves seven characters.
    EXPECT_EQ(tbl_field_describe(tbl_lookup(h(), "MONY"), 8), "Symbol:");
}

TEST_F(Fields, ListTheFields) {
    // One heading and fifteen fields make 16 lines of 108 bytes, with one more byte for the
    // terminator. Fields without the optional flag are listed too. The umlauts are single bytes in
    // this text, otherwise the heading would be longer than the other lines.
    auto text = tbl_field_list(h(), 16 * 108 + 1);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), 16u * 108);
    for (std::size_t line = 0; line < 16; ++line) EXPECT_EQ((*text)[line * 108 + 107], '\n') << line;
    EXPECT_EQ(text->substr(0, 108),
              "Bezeichnung\tSchl\xFCsselfeld\tOptional\t          Minimalwert\t          Maximalwert\tOffset\t"
              "Feldl\xE4nge\tAttributtyp\n");
    // LONG: fifth field; widths 5 + 6 + 4 + 2 + 4 so far.
    EXPECT_EQ(text->substr(5 * 108, 108),
              "LONG       \t         Nein\t      Ja\t          -2147483648\t           2147483647\t    21\t"
              "        6\t    INTEGER\n");
    // Too small a size cuts the list to size - 1 bytes and is not an error, whereas a null handle
    // gives no text.
    EXPECT_EQ(tbl_field_list(h(), 100)->size(), 99u);
    EXPECT_EQ(tbl_field_list(nullptr, 100), std::nullopt);
}

TEST(BitList, EightByteValue) {
    vela_testing::TempDir dir;
    GenTable t;
    t.fields = {{"WBIT", GEWICHT, 12}};
    // The upper half is 5 and the lower 0x80000002. The expected list is that of both halves
    // joined by OR, 0x80000007: entries 1 to 3 and 32 are set, which neither half would give
    // alone.
    t.records = {GenRecord{{(std::int64_t{0x5} << 32) | 0x80000002}}};
    ASSERT_TRUE(writeTable(dir.file("WARE1.dat"), t));
    std::int32_t count = 0;
    std::array<char, 2048> text{};
    ASSERT_EQ(tbl_bit_list(dir.file("WARE1.dat"), count, text), 0);
    EXPECT_EQ(count, 32);
    const std::string s(text.data());
    EXPECT_EQ(s.substr(0, 24), "1: 1, 2: 1, 3: 1, 4: 0, ");
    EXPECT_EQ(s.substr(s.size() - 5), "32: 1");
}

TEST(BitList, ExtensionBytesAndBoundedOutput) {
    vela_testing::TempDir dir;
    GenTable t;
    t.fields = {{"WMAX", INTEGER, 4}, {"WEXT", STRING, 128}};
    std::string ext(128, '\x01');
    // Entry n is taken from byte n of WEXT, and byte 0 is not shown. 0x30 and 0x7F have bit 0x20
    // set and are listed with 1, while 0x10 lacks it and is listed with 0; the byte follows in
    // hex.
    ext[1] = '\x30';
    ext[2] = '\x10';
    ext[3] = '\x7F';
    t.records = {GenRecord{{3, ext}}};
    ASSERT_TRUE(writeTable(dir.file("WARE2.dat"), t));
    ASSERT_EQ(recordBytes(t, t.records[0]).size(), 132u);
    std::int32_t count = 0;
    std::array<char, 2048> text{};
    ASSERT_EQ(tbl_bit_list(dir.file("WARE2.dat"), count, text), 0);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(text.data(), "1: 1: 30, 2: 0: 10, 3: 1: 7F");

    // A count beyond the buffer is bounded, and so is the output.
    t.records = {GenRecord{{32000, ext}}};
    ASSERT_TRUE(writeTable(dir.file("WARE3.dat"), t));
    std::array<char, 16> small{};
    ASSERT_EQ(tbl_bit_list(dir.file("WARE3.dat"), count, small), 0);
    EXPECT_EQ(count, 128);
    // The output fills all 16 places without a terminator, so the string is built with an explicit
    // length.
    EXPECT_EQ(std::string(small.data(), small.size()), "1: 1: 30, 2: 0: ");
}

TEST(BitList, Failures) {
    vela_testing::TempDir dir;
    std::int32_t count = 0;
    std::array<char, 64> text{};
    // tbl_bit_list returns the error code itself, not -1 with the code left in tbl_error.
    EXPECT_EQ(tbl_bit_list(dir.file("missing"), count, text), TBL_E_OPEN);
    ASSERT_TRUE(writeBytes(dir.file("empty"), {}));
    EXPECT_EQ(tbl_bit_list(dir.file("empty"), count, text), TBL_E_EMPTY);
    ASSERT_TRUE(writeBytes(dir.file("short"), {0x42, 0x05, 0, 0}));
    EXPECT_EQ(tbl_bit_list(dir.file("short"), count, text), TBL_E_READ);
    GenTable t;
    t.fields = {{"OTHR", INTEGER, 4}};
    t.records = {GenRecord{{1}}};
    ASSERT_TRUE(writeTable(dir.file("other"), t));
    // A table with none of the fields it looks for is no error: the call succeeds and the text is
    // empty.
    EXPECT_EQ(tbl_bit_list(dir.file("other"), count, text), 0);
    EXPECT_EQ(text[0], '\0');
}

}  // namespace
