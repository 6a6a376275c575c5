// Headers of received tables, byte for byte, the set tables' field lists and
// records, reading headers back, and the status file of sends.
#include "ovrix_convert/received_header.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "convert_fixture.h"
#include "ovrix_convert/statuses.h"
#include "platform/file.h"
#include "tables/table_file.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace ovrix::convert;
using namespace tables;
using convert_testing::ConvertFixture;
using convert_testing::Row;
using tables_testing::Bytes;
using tables_testing::GenTable;
using tables_testing::u16At;
using tables_testing::u32At;

// Zeros inside the range are kept, so expected texts must spell out their zero bytes. The range is
// not checked: test the size of `b` first.
std::string textAt(const Bytes& b, std::size_t offset, std::size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(offset),
                       b.begin() + static_cast<std::ptrdiff_t>(offset + n));
}
// The 80 characters run from '!' to 'p' without a repeat, so a copy that is shifted or cut short
// cannot compare equal.
std::string kund() {
    std::string s;
    for (int i = 0; i < 80; ++i) s += static_cast<char>('!' + i % 90);
    return s;
}

using Table = std::unique_ptr<tbl_handle, int (*)(tbl_handle*)>;
// The handle is closed when the table goes out of scope. Check it for null before use, as a file
// the library rejects gives no table.
Table openTable(const std::string& name) { return Table(tbl_open(name), tbl_close); }

// Holds a scale program, a transfer record and a header buffer for the tests to pass to
// `qtr_mkhead`. The defaults describe a fetch (letter H) from an S scale of version 300, which
// gets the long header of 2946 bytes; tests change single values from there.
class Headers : public ConvertFixture {
protected:
    Headers() {
        // Every value of the header its own bytes.
        ovrix::ScaleProgram& s = run.scale;
        // Stored low byte first, VERS, REV and DATE give the bytes 13, 14 15, 16 17 18 19 in
        // rising order, so swapped bytes or exchanged fields show up in the golden comparison.
        s.FLAG = 0x41;
        s.VERS = 0x13;
        s.REV = 0x1514;
        s.DATE = 0x19181716;
        s.PROG = "PROGRAMM12345";  // cut to 11 and a zero
        s.KUND = kund();
        s.SOND = "Sonder-Text 20 Bytes";
        s.LDBV = 0x2B2A;
        s.LDBR = 0x2D2C;
        s.IBDT = 0x31302F2E;
        s.COPG = 0x3332;
        run.identity.date = 0x47464544;
        // The two names differ in case on purpose: the expected header shows whether the name came
        // from the telegram state (ARTK) or from the transfer record (artk).
        run.tel.tableName = "ARTK";
        run.tel.scaleNumber = 0x0B0A;
        transfer._D_Name = "artk";
        transfer._fsw = file("table.dat");
        transfer.commandLetter = 'H';
        transfer.recordLength = 0x0E0D;
        transfer.P_len = 5;
        transfer.P_Feld = "PARAM";
        run.conf.scaleType = 'S';
        run.conf.scaleVersion = 300;
        // The maximum 0x1122334455 needs more than 32 bits and the minimum is negative, so both
        // the upper half and the sign of a limit must survive the way into a slot and back.
        scaleFields({{"ARNU", INTEGER, 6, true, true, false, fromInt64(-3), fromInt64(0x1122334455)},
                     {"NAME", STRING, 21, false, false}});
        run.tel.attributes[1].slot = true;
    }
    // The default mode empties the file, so a test that opens it a second time starts again from
    // nothing.
    platform::File open(const char* mode = "w+b") { return platform::File::open(transfer._fsw, mode); }
    // A header as qtr_rdhead would have read it into the buffer.
    void loadHeader(const GenTable& t) {
        // Only as many bytes as the header has are replaced. After a short header, the end of the
        // buffer keeps what it held before.
        const Bytes old = tables_testing::headerBytes(t);
        std::copy(old.begin(), old.end(), header.begin());
    }
    void loadHeader(HeaderKind kind) {
        GenTable t;
        t.kind = kind;
        loadHeader(t);
    }
    // Reads through the file system, not through the open stream. Close the stream first, unless
    // `qtr_mkhead` has closed it already, or buffered bytes may be missing.
    Bytes onDisk() { return tables_testing::readBytes(transfer._fsw); }

    ovrix::QtrFile transfer;
    HeaderBuffer header{};
};

// Where the two header kinds differ. The record length stands 6 bytes before the end of the header
// (1346 - 6 = 1340, 2946 - 6 = 2940) and the record count in the last 4.
struct KindCase {
    const char* name;
    std::uint16_t version;
    std::uint16_t length;
    std::size_t slotSize;
    std::size_t recordLengthAt;
    std::string tableName;  // HE93: the telegram state's, blank-padded; HE922: the transfer record's
};

class HeaderKinds : public Headers, public ::testing::WithParamInterface<KindCase> {};

// Compares the header of a fetch field by field at fixed offsets. Up to offset 340 both kinds
// share one layout; after that, slot size and header length decide the positions.
TEST_P(HeaderKinds, GoldenHeaderOfAFetch) {
    const KindCase& c = GetParam();
    run.conf.scaleVersion = c.version;
    platform::File stream = open();
    ASSERT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderNew), 0);
    stream.close();
    const Bytes b = onDisk();
    ASSERT_EQ(b.size(), c.length);
    // The caller's buffer must hold the same bytes as the file, because later calls rewrite the
    // header or its count from that buffer.
    EXPECT_EQ(Bytes(header.begin(), header.begin() + c.length), b);
    EXPECT_EQ(u16At(b, 0), c.length);
    // The name takes 6 bytes and 8 zeros follow. The padding of the name itself differs by kind:
    // zeros for HE922, blanks for HE93.
    EXPECT_EQ(textAt(b, 2, 14), c.tableName + std::string(8, '\0'));
    EXPECT_EQ(u16At(b, 16), 0x13);
    EXPECT_EQ(u16At(b, 18), 0x1514);
    EXPECT_EQ(u32At(b, 20), 0x19181716u);
    EXPECT_EQ(textAt(b, 24, 12), std::string("PROGRAMM123\0", 12));
    EXPECT_EQ(textAt(b, 36, 80), kund());
    EXPECT_EQ(textAt(b, 116, 20), "Sonder-Text 20 Bytes");
    EXPECT_EQ(u16At(b, 136), 0x2B2A);
    EXPECT_EQ(u16At(b, 138), 0x2D2C);
    EXPECT_EQ(u32At(b, 140), 0x31302F2Eu);
    EXPECT_EQ(u16At(b, 144), 0x3332);
    EXPECT_EQ(textAt(b, 146, 10), std::string(10, ' '));
    EXPECT_EQ(u16At(b, 156), 9);
    EXPECT_EQ(u16At(b, 158), 62);
    EXPECT_EQ(u32At(b, 160), 0x47464544u);
    EXPECT_EQ(textAt(b, 164, 12), std::string("00000009620\0", 12));
    EXPECT_EQ(textAt(b, 176, 80), "PARAM" + std::string(75, ' '));
    EXPECT_EQ(u16At(b, 256), 0x41);
    EXPECT_EQ(textAt(b, 258, 78), std::string(78, ' '));
    EXPECT_EQ(u16At(b, 336), 0x0B0A);
    // The length of the field list in bytes, not the number of fields: two fields give 20 with
    // 10-byte slots and 52 with 26-byte slots.
    EXPECT_EQ(u16At(b, 338), 2 * c.slotSize);
    const HeaderLayout layout = *layoutFor(c.length);
    // The slots are read back with the layout that belongs to the header's length, so this also
    // checks that writer and reader agree on it.
    const tbl_field first = decodeSlot(layout, std::span(b).subspan(340, c.slotSize));
    const tbl_field second = decodeSlot(layout, std::span(b).subspan(340 + c.slotSize, c.slotSize));
    EXPECT_EQ(std::string(first.symbol.data(), 4), "ARNU");
    EXPECT_EQ(first.length, 6);
    EXPECT_EQ(first.type, INTEGER);
    EXPECT_TRUE(first.key);
    EXPECT_TRUE(first.optional);
    EXPECT_FALSE(second.optional);
    EXPECT_TRUE(second.slot);
    // A 10-byte slot is filled by symbol, length, type and flags and has no room for limits, so
    // they can only be compared for the 26-byte slots.
    if (c.slotSize == 26) {
        EXPECT_EQ(first.min, fromInt64(-3));
        EXPECT_EQ(first.max, fromInt64(0x1122334455));
    }
    // All slots behind the last field must be zero up to the record length.
    for (std::size_t i = 340 + 2 * c.slotSize; i < c.recordLengthAt; ++i) ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(u16At(b, c.recordLengthAt), 0x0E0D);
    // No record has been written yet, so the count starts at 0.
    EXPECT_EQ(u32At(b, c.recordLengthAt + 2), 0u);
    // The transfer record keeps the field list it wrote.
    EXPECT_EQ(transfer.fieldListLength, 2 * c.slotSize);
    EXPECT_EQ(std::string(transfer.fieldRows[1].symbol.data(), 4), "NAME");
}

// Versions 249 and 250 lie on either side of the step from the short to the long header.
INSTANTIATE_TEST_SUITE_P(Kinds, HeaderKinds,
                         ::testing::Values(KindCase{"he922", 249, 1346, 10, 1340, std::string("artk\0\0", 6)},
                                           KindCase{"he93", 250, 2946, 26, 2940, "ARTK  "}),
                         [](const auto& info) { return std::string(info.param.name); });

// A scale's type and version with the header length they lead to.
struct ScaleCase {
    const char* name;
    char type;
    std::uint16_t version;
    std::size_t length;  // 0: no header
};

class KindByScale : public Headers, public ::testing::WithParamInterface<ScaleCase> {};

// A scale without a header is no error: the call returns 0 and the file stays at zero bytes.
TEST_P(KindByScale, HeaderKindFollowsTheScale) {
    const ScaleCase& c = GetParam();
    run.conf.scaleType = c.type;
    run.conf.scaleVersion = c.version;
    platform::File stream = open();
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderNew), 0);
    stream.close();
    EXPECT_EQ(onDisk().size(), c.length);
}

// The pairs sit on the version limits. An S scale gets the short header from 150 and the long one
// from 250; an A scale gets them from 207 and 281. Any change of these limits must be made per
// scale type.
INSTANTIATE_TEST_SUITE_P(Scales, KindByScale,
                         ::testing::Values(ScaleCase{"s_149_none", 'S', 149, 0}, ScaleCase{"s_150", 'S', 150, 1346},
                                           ScaleCase{"s_249", 'S', 249, 1346}, ScaleCase{"s_250", 'S', 250, 2946},
                                           ScaleCase{"a_206_none", 'A', 206, 0}, ScaleCase{"a_207", 'A', 207, 1346},
                                           ScaleCase{"a_280", 'A', 280, 1346}, ScaleCase{"a_281", 'A', 281, 2946},
                                           ScaleCase{"other_type_none", 'X', 900, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The text field at 176 is always 80 bytes wide. Parameter data goes in only up to a length of
// 231; from 232 on the field stays blank.
TEST_F(Headers, ParameterTextOnlyForShortParameterData) {
    struct Case {
        std::int32_t length;
        std::string data;
        std::string text;
    };
    const std::string hundred(100, 'p');
    // In the last case the length says 7 but the data has 3 characters: the missing 4 become
    // zeros, and only the remaining 73 bytes are blanks.
    for (const Case& c : {Case{0, "", std::string(80, ' ')}, Case{100, hundred, std::string(80, 'p')},
                          Case{231, hundred, std::string(80, 'p')}, Case{232, hundred, std::string(80, ' ')},
                          Case{7, "abc", std::string("abc\0\0\0\0", 7) + std::string(73, ' ')}}) {
        transfer.P_len = c.length;
        transfer.P_Feld = c.data;
        platform::File stream = open();
        qtr_mkhead(run, stream, header, transfer, kHeaderNew);
        EXPECT_EQ(std::string(header.begin() + 176, header.begin() + 256), c.text) << c.length;
    }
}

// With the letter N the function closes the stream itself. Since no header was written for type X,
// the empty file is removed as well, yet the result is still 0.
TEST_F(Headers, NoHeaderForAnotherScaleTypeAndTheEmptyFileGoes) {
    run.conf.scaleType = 'X';
    transfer.commandLetter = 'N';
    run.tel.tableName = "PARA  ";
    platform::File stream = open();
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderNew), 0);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(std::filesystem::exists(transfer._fsw));
}

// For a PARA answer the header alone is the result: two slots of 10 bytes, a record count of 0 and
// nothing behind it.
TEST_F(Headers, ParaOnAnHe922ScaleKeepsOnlyItsHeader) {
    run.conf.scaleVersion = 200;
    transfer.commandLetter = 'N';
    run.tel.tableName = "PARA  ";
    platform::File stream = open();
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderNew), 0);
    EXPECT_FALSE(stream.isOpen());  // the letter N closes the file
    const Bytes b = onDisk();
    ASSERT_EQ(b.size(), 1346u);
    EXPECT_EQ(u16At(b, 338), 20);
    // Each slot holds the symbol, the length with its low byte first, the type and three flag
    // bytes. The last flag is the one the fixture sets for NAME.
    EXPECT_EQ(Bytes(b.begin() + 340, b.begin() + 360),
              (Bytes{'A', 'R', 'N', 'U', 6, 0, INTEGER, 1, 1, 0, 'N', 'A', 'M', 'E', 21, 0, STRING, 0, 0, 1}));
    EXPECT_EQ(u32At(b, 1342), 0u);
    EXPECT_EQ(transfer.fieldListLength, 0);  // only a fetch notes the length
    EXPECT_EQ(std::string(transfer.fieldRows[0].symbol.data(), 4), "ARNU");
}

// The scale's attribute rows become the records of a table with five fields of its own, so the
// file's field list describes the columns and not the attributes themselves.
TEST_F(Headers, FilterAnswerBecomesATableOfItsAttributes) {
    transfer.commandLetter = 'N';
    run.tel.tableName = "FILTER";
    run.tel._Q_Feldanz = 12;
    for (std::size_t i = 0; i < 12; ++i) {
        tbl_field& row = run.tel.attributes[i];
        row = convert_testing::field({"F", INTEGER, 6, i % 2 == 0, i % 3 == 0});
        row.symbol = {'F', 'L', 'D', static_cast<char>('A' + i)};
        // Only the second number of each limit reaches the record. The 0x7F and 0x7E beside it are
        // there to show up if the wrong half were written.
        row.min = {0x7F, static_cast<std::uint32_t>(-static_cast<std::int32_t>(i))};
        row.max = {0x7E, 1000u + static_cast<std::uint32_t>(i)};
    }
    platform::File stream = open();
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderNew), 0);
    const Bytes b = onDisk();
    // The header is followed by 12 records of 19 bytes, which makes 3174 bytes in all.
    ASSERT_EQ(b.size(), 2946u + 12u * 19u);
    // Five columns of 26 bytes each give 130.
    EXPECT_EQ(u16At(b, 338), 130);
    // The header's record length leaves out the 2-byte length in front of each record; the
    // record's own length of 19 includes it.
    EXPECT_EQ(u16At(b, 2940), 17);
    EXPECT_EQ(u32At(b, 2942), 12u);
    // Record 4 (index 3): optional 0, key 1, minimum -3, maximum 1003, "FLDD".
    EXPECT_EQ(Bytes(b.begin() + 2946 + 3 * 19, b.begin() + 2946 + 4 * 19),
              (Bytes{19, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0xEB, 0x03, 0, 0, 'F', 'L', 'D', 'D', 0, 1, 0}));
    // The table library reads it as a table of five fields.
    const Table t = openTable(transfer._fsw);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(tbl_count(t.get()), 12);
    // The library counts from 1, so record 5 is row index 4, with minimum -4, maximum 1004 and the
    // symbol FLDE.
    tbl_goto(t.get(), 5);
    std::int32_t mini = 0, maxi = 0;
    std::string symbol;
    EXPECT_EQ(tbl_get_long(t.get(), "MINI", mini), 0);
    EXPECT_EQ(tbl_get_long(t.get(), "MAXI", maxi), 0);
    EXPECT_EQ(tbl_get_text(t.get(), "SYMB", symbol), 0);
    EXPECT_EQ(mini, -4);
    EXPECT_EQ(maxi, 1004);
    EXPECT_EQ(symbol, "FLDE");
}

// The attribute table has 100 rows. A field count of 150 must be cut to that, both in the record
// count and in the records written, or rows past the end would be read.
TEST_F(Headers, FilterRowsBeyondTheTableAreNotCounted) {
    transfer.commandLetter = 'N';
    run.tel.tableName = "FILTER";
    for (tbl_field& row : run.tel.attributes) row = convert_testing::field({"FILT", INTEGER, 6});
    run.tel._Q_Feldanz = 150;
    platform::File stream = open();
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderNew), 0);
    const Bytes b = onDisk();
    EXPECT_EQ(u32At(b, 2942), 100u);
    EXPECT_EQ(b.size(), 2946u + 100u * 19u);
}

// An answer to WARE and the file expected from it. An empty `record` means that no record is
// written and the count stays 0.
struct WareCase {
    const char* name;
    std::uint16_t version;
    Bytes answer;
    std::size_t fieldListLength;
    std::uint16_t recordLength;
    Bytes record;
};

// Builds an answer of 138 bytes: two 32-bit values and a 16-bit list length, low byte first, then
// 128 list bytes. Every third entry from the first on is 0x31, the others 0x41, and the bytes
// behind the list are zero. `listLength` must not exceed 128.
Bytes wareList(std::int32_t first, std::uint32_t second, std::uint16_t listLength) {
    Bytes b(138, 0);
    for (int i = 0; i < 4; ++i) {
        // The value is made unsigned before the shift, so -1 gives four bytes of 0xFF.
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(first) >> (8 * i));
        b[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(second >> (8 * i));
    }
    b[8] = static_cast<std::uint8_t>(listLength);
    b[9] = static_cast<std::uint8_t>(listLength >> 8);
    for (std::size_t i = 0; i < 128; ++i)
        b[10 + i] = static_cast<std::uint8_t>(i < listLength ? (i % 3 == 0 ? 0x31 : 0x41) : 0);
    return b;
}
// The record for a list answer: its length 132 (2 + 2 + 128), the list length less one, then all
// 128 list bytes, used or not. A length of 40 is stored as 39. `listLength` must be at least 1
// and, as it goes into a single byte, at most 256.
Bytes listRecord(std::uint16_t listLength) {
    Bytes r{132, 0, static_cast<std::uint8_t>(listLength - 1), 0};
    const Bytes answer = wareList(0, 0, listLength);
    r.insert(r.end(), answer.begin() + 10, answer.end());
    return r;
}

class WareAnswer : public Headers, public ::testing::WithParamInterface<WareCase> {};

// The file is closed by the call, so it can be read at once. Record length and count are looked up
// from the end of the header, which works for both kinds.
TEST_P(WareAnswer, FieldListAndRecord) {
    const WareCase& c = GetParam();
    transfer.commandLetter = 'N';
    run.tel.tableName = "WARE  ";
    run.conf.scaleVersion = c.version;
    run.tel.data = c.answer;
    run.tel.dataLength = static_cast<std::uint16_t>(c.answer.size());
    platform::File stream = open();
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderNew), 0);
    EXPECT_FALSE(stream.isOpen());
    const Bytes b = onDisk();
    const std::size_t length = c.version >= 250 ? 2946 : 1346;
    ASSERT_EQ(b.size(), length + c.record.size());
    EXPECT_EQ(u16At(b, 338), c.fieldListLength);
    EXPECT_EQ(u16At(b, length - 6), c.recordLength);
    EXPECT_EQ(u32At(b, length - 4), c.record.empty() ? 0u : 1u);
    EXPECT_EQ(Bytes(b.begin() + static_cast<std::ptrdiff_t>(length), b.end()), c.record);
}

// The list is taken only when both leading values are 0 and the scale has the long header; it then
// has two fields (2 * 26 = 52). If either value is set, or the header is the short one, the record
// is just those 8 bytes. An answer of 20 bytes fits neither form: no field list, no record, and
// the record length stays the transfer's 0x0E0D.
INSTANTIATE_TEST_SUITE_P(
    Answers, WareAnswer,
    ::testing::Values(
        WareCase{"two_values", 300, {1, 2, 3, 4, 5, 6, 7, 8}, 26, 8, {10, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        WareCase{"list_with_values", 300, wareList(5, 0, 40), 26, 8, {10, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
        WareCase{
            "list_with_second_value", 300, wareList(-1, 9, 40), 26, 8, {10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0}},
        WareCase{"warehouse_list", 300, wareList(0, 0, 40), 52, 130, listRecord(40)},
        WareCase{"he922_one_value", 200, wareList(0, 0, 40), 10, 8, {10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        WareCase{"other_length_no_list", 300, Bytes(20, 7), 0, 0x0E0D, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads both forms of the file with the library's bit list reader. Of a list of 5, entry 0 is left
// out and 4 are counted; entry 3 is 0x31 and shows as 1, while the 0x41 entries show as 0.
TEST_F(Headers, WareFilesReadAsBitLists) {
    transfer.commandLetter = 'N';
    run.tel.tableName = "WARE  ";
    run.tel.data = wareList(0, 0, 5);
    run.tel.dataLength = 138;
    platform::File stream = open();
    qtr_mkhead(run, stream, header, transfer, kHeaderNew);
    std::int32_t count = 0;
    std::array<char, 2048> text{};
    EXPECT_EQ(tbl_bit_list(transfer._fsw, count, text), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(text.data()), "1: 0: 41, 2: 0: 41, 3: 1: 31, 4: 0: 41");

    // In the form with two values the bits are numbered from 1, lowest first: 0x05 sets numbers 1
    // and 3.
    run.tel.data = {0x05, 0, 0, 0, 0, 0, 0, 0x80};
    run.tel.dataLength = 8;
    stream = open();
    qtr_mkhead(run, stream, header, transfer, kHeaderNew);
    text.fill(0);
    EXPECT_EQ(tbl_bit_list(transfer._fsw, count, text), 0);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(std::string(text.data()).substr(0, 24), "1: 1, 2: 0, 3: 1, 4: 0, ");
}

// A rewrite starts from the header in the buffer and replaces the scale's program values there.
// The file is first filled with 0xEE, so KEEP and the count of 1 can only come from the buffer.
TEST_F(Headers, RewriteTakesTheScalesCurrentProgram) {
    GenTable t;
    t.kind = HeaderKind::HE93;
    t.parameter = "KEEP";
    t.fields = {{"ARNU", INTEGER, 6}};
    t.records = {{{1}}};
    loadHeader(t);
    platform::File stream = open();
    stream.write(Bytes(3000, 0xEE));
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderRewrite), 0);
    stream.close();
    const Bytes b = onDisk();
    // Exactly the 2946 header bytes are overwritten; the size and the first byte behind the header
    // stay as they were, which keeps the records of an existing table.
    ASSERT_EQ(b.size(), 3000u);
    EXPECT_EQ(u16At(b, 16), 0x13);
    EXPECT_EQ(u32At(b, 140), 0x31302F2Eu);
    EXPECT_EQ(u16At(b, 256), 0x41);
    EXPECT_EQ(textAt(b, 176, 4), "KEEP");  // the rest of the header stays
    EXPECT_EQ(u32At(b, 2942), 1u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 2946), Bytes(header.begin(), header.end()));
    EXPECT_EQ(b[2946], 0xEE);
}

// The length in the loaded header decides the layout, not the scale: the scale is set to version
// 300, yet 1346 bytes are written. The revision is renewed, but the flag at 256 stays 0 although
// the scale has 0x41.
TEST_F(Headers, RewriteOfAnHe922HeaderLeavesItsFlag) {
    loadHeader(HeaderKind::HE922);
    platform::File stream = open();
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderRewrite), 0);
    stream.close();
    const Bytes b = onDisk();
    ASSERT_EQ(b.size(), 1346u);
    EXPECT_EQ(u16At(b, 18), 0x1514);
    EXPECT_EQ(u16At(b, 256), 0);
}

// The count is taken from the last 4 bytes of the header buffer, so the caller must put it there
// first. The bytes 04 03 02 01 stand for 0x01020304. The stream must be back at 1400 afterwards so
// that further records are appended and do not overwrite the header.
TEST_F(Headers, RecordCountKeepsTheWritePosition) {
    loadHeader(HeaderKind::HE922);
    platform::File stream = open();
    stream.write(Bytes(1400, 0));
    header[1342] = 0x04;
    header[1343] = 0x03;
    header[1344] = 0x02;
    header[1345] = 0x01;
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderCount), 0);
    EXPECT_EQ(stream.tell(), 1400);
    stream.close();
    EXPECT_EQ(u32At(onDisk(), 1342), 0x01020304u);
    // Without a stream to position, the count cannot be written.
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderCount), kFileWriteError);
}

// The write fault holds for the whole process and is switched off again at the end, or later tests
// would fail too. The check is an EXPECT so that this last step is always reached.
TEST_F(Headers, FailedHeaderWriteIsReported) {
    run.trace.testMode = 0;
    platform::File stream = open();
    platform::setWriteFaultAfter(1);
    EXPECT_EQ(qtr_mkhead(run, stream, header, transfer, kHeaderNew), kFileWriteError);
    platform::setWriteFaultAfter(0);
}

// The record length is worked out from the scale's fields: 5 bytes of text and 4 for the integer
// make 9. The integer's length of 6 is not its size in the file. A field of type GEWICHT makes the
// call return 4.
TEST_F(Headers, NewHeaderFromTheRunsValues) {
    scaleFields({{"TEXT", STRING, 5}, {"NUMB", INTEGER, 6}});
    EXPECT_EQ(qtr_fillhead(run, header, transfer), 0);
    EXPECT_EQ(transfer.recordLength, 9);  // the file's records: no pad bytes
    EXPECT_EQ(u16At(Bytes(header.begin(), header.end()), 2940), 9);
    EXPECT_EQ(u16At(Bytes(header.begin(), header.end()), 338), 52);
    EXPECT_EQ(transfer.fieldListLength, 52);
    scaleFields({{"WEIG", GEWICHT, 4}});
    EXPECT_EQ(qtr_fillhead(run, header, transfer), 4);
}

// --- Reading headers ---

class ReadHeader : public Headers {
protected:
    // By default the file carries the same program version and revision as the fixture's scale, so
    // it passes the append check. ARNU counts up from 0, which lets a test tell the records apart.
    void tableFile(HeaderKind kind, std::size_t records, std::uint16_t version = 0x13,
                   std::uint16_t revision = 0x1514) {
        GenTable t;
        t.kind = kind;
        t.scaleVersion = version;
        t.scaleRevision = revision;
        t.fields = {{"ARNU", INTEGER, 6, true, true}, {"NAME", STRING, 8}, {"BITS", INTBFDB, 4}};
        for (std::size_t i = 0; i < records; ++i) t.records.push_back({{static_cast<std::int64_t>(i), "n"}});
        ASSERT_TRUE(tables_testing::writeTable(transfer._fsw, t));
    }
    // Version, header length and record count come back through the three members.
    std::uint16_t readHeader(int mode) { return qtr_rdhead(run, header, transfer, version, length, count, mode); }

    // Started at 9, a value no test expects, so that an output left unset is noticed.
    std::uint16_t version = 9, length = 9;
    std::int32_t count = 9;
};

// On success the data file stays open and stands at 2946, the first record, ready for reading.
// This mode must not touch the run's field count, which is why it is set to 0 before.
TEST_F(ReadHeader, HeaderOnlyLeavesTheFieldList) {
    tableFile(HeaderKind::HE93, 3);
    run.tel._Q_Feldanz = 0;
    EXPECT_EQ(readHeader(kReadHeader), 0);
    EXPECT_EQ(version, 250);
    EXPECT_EQ(length, 2946);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(run.tel._Q_Feldanz, 0);
    EXPECT_TRUE(run.files.data.isOpen());
    EXPECT_EQ(run.files.data.tell(), 2946);
    const Bytes b = onDisk();
    EXPECT_EQ(Bytes(header.begin(), header.end()), Bytes(b.begin(), b.begin() + 2946));
}

// The version reported here is derived from the header's length: 1346 gives 200 and 2946 gives
// 250. It is not the scale version stored in the header.
TEST_F(ReadHeader, FieldListIntoTheAttributeRows) {
    tableFile(HeaderKind::HE922, 2);
    EXPECT_EQ(readHeader(kReadFields), 0);
    EXPECT_EQ(version, 200);
    EXPECT_EQ(length, 1346);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(run.tel._Q_Feldanz, 3);
    EXPECT_EQ(std::string(run.tel.attributes[1].symbol.data(), 4), "NAME");
    EXPECT_EQ(run.tel.attributes[2].type, INTBFDB);
    EXPECT_EQ(run.tel.attributes[2].length, 4);
    EXPECT_TRUE(run.tel.attributes[0].key);
}

// Records may only be added to a table of the same program. The second file differs by one in the
// revision (0x1515 against 0x1514), which is enough to refuse it, set the status in both the
// transfer and the run, and close the file.
TEST_F(ReadHeader, AppendNeedsTheSameScaleProgram) {
    tableFile(HeaderKind::HE93, 1);
    EXPECT_EQ(readHeader(kReadAppend), 0);
    run.files.data.close();
    tableFile(HeaderKind::HE93, 1, 0x13, 0x1515);
    EXPECT_EQ(readHeader(kReadAppend), 1);
    EXPECT_EQ(transfer._E_Status, kOtherProgramVersion);
    EXPECT_EQ(run.tel._Q_Nummer, kOtherProgramVersion);
    EXPECT_FALSE(run.files.data.isOpen());
}

// The command letter decides how serious a missing file is: 1 for a fetch, 3 for a send, which has
// nothing to read.
TEST_F(ReadHeader, MissingFile) {
    transfer.commandLetter = 'H';
    EXPECT_EQ(readHeader(kReadHeader), 1);  // a fetch then creates it
    EXPECT_EQ(transfer._E_Status, kFileOpenFailed);
    transfer.commandLetter = 'S';
    EXPECT_EQ(readHeader(kReadHeader), 3);
    EXPECT_EQ(transfer._E_level, 3);
    EXPECT_EQ(transfer.messageText, "fname=" + transfer._fsw + ", errno=2");
    EXPECT_NE(debugText().find("qtr_rdhead: fopen " + transfer._fsw + " failed: errno=2 \n"), std::string::npos);
}

// The cut file announces a header of 1346 bytes (0x0542) but has only 100. It is treated like an
// empty one, so no half-read header is passed on.
TEST_F(ReadHeader, EmptyOrCutShortFile) {
    ASSERT_TRUE(tables_testing::writeBytes(transfer._fsw, {}));
    EXPECT_EQ(readHeader(kReadHeader), 3);
    EXPECT_EQ(transfer._E_Status, kTableFileEmpty);
    EXPECT_FALSE(run.files.data.isOpen());
    Bytes cut(100, 0);
    cut[0] = 0x42;  // 1346
    cut[1] = 0x05;
    ASSERT_TRUE(tables_testing::writeBytes(transfer._fsw, cut));
    EXPECT_EQ(readHeader(kReadHeader), 3);
    EXPECT_EQ(transfer._E_Status, kTableFileEmpty);
}

// With no file name set, the table name is used without its trailing blank. The test has to change
// the process's working folder and puts it back before going on.
TEST_F(ReadHeader, NameFallsBackToTheTableName) {
    // The table name names a file of the working folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    transfer._D_Name = "NAMED ";
    transfer._fsw.clear();
    GenTable t;
    t.kind = HeaderKind::HE93;
    ASSERT_TRUE(tables_testing::writeTable(file("NAMED"), t));
    EXPECT_EQ(readHeader(kReadHeader), 0);
    EXPECT_EQ(length, 2946);
    run.files.data.close();
    std::filesystem::current_path(previous);

    // A table name with a path in it names no file at all: a send finds
    // nothing to read.
    transfer.commandLetter = 'S';
    transfer._D_Name = file("NAMED");
    EXPECT_EQ(readHeader(kReadHeader), 3);
    EXPECT_EQ(transfer._E_Status, kFileOpenFailed);
}

// This mode reads `parameterFile`; other.dat is never created, so using the wrong name would fail
// to open. A header without records is refused, and with one record the file is left standing
// behind the 1346 header bytes.
TEST_F(ReadHeader, ParameterFileMustHoldRecords) {
    transfer.parameterFile = file("param.dat");
    transfer._fsw = file("other.dat");
    GenTable t;
    t.kind = HeaderKind::HE922;
    t.fields = {{"ARNU", INTEGER, 6}};
    ASSERT_TRUE(tables_testing::writeTable(transfer.parameterFile, t));
    EXPECT_EQ(readHeader(kReadParameter), 3);
    EXPECT_EQ(transfer._E_Status, kParameterFileEmpty);
    EXPECT_FALSE(run.files.data.isOpen());
    t.records = {{{4}}};
    ASSERT_TRUE(tables_testing::writeTable(transfer.parameterFile, t));
    EXPECT_EQ(readHeader(kReadParameter), 0);
    EXPECT_EQ(run.files.data.tell(), 1346);
}

// A length of 1200 (0x04B0) belongs to neither header kind, but the call still returns 0. Callers
// have to look at the version 0 or the count -1 to notice it.
TEST_F(ReadHeader, UnknownHeaderLength) {
    Bytes odd(1500, 0);
    odd[0] = 0xB0;  // 1200
    odd[1] = 0x04;
    ASSERT_TRUE(tables_testing::writeBytes(transfer._fsw, odd));
    EXPECT_EQ(readHeader(kReadFields), 0);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(length, 1200);
}

// The field count is the list length divided by the slot size, here 1500 / 10 = 150. It must be
// held to the 100 attribute rows, whatever the file claims.
TEST_F(ReadHeader, FieldRowsStayWithinTheTable) {
    GenTable t;
    t.kind = HeaderKind::HE922;
    t.fields = {{"ARNU", INTEGER, 6}};
    t.fieldListLength = 1500;  // claims 150 fields
    ASSERT_TRUE(tables_testing::writeTable(transfer._fsw, t));
    EXPECT_EQ(readHeader(kReadFields), 0);
    EXPECT_EQ(run.tel._Q_Feldanz, 100);
}

// --- Status file ---

class StatusFile : public ReadHeader {
protected:
    // Names a status file and makes the transfer a send; the data file is left for each test to
    // write.
    StatusFile() {
        transfer.statusFile = file("status.dat");
        transfer.commandLetter = 'S';
    }
};

// The status file takes over the data file's header, but with the fields ERRN and ERRL in front,
// so the three data slots move back by 52 bytes from 340 to 392. The two integers of 4 bytes make
// each record 8 bytes longer. The count starts at 0 and the file is left open behind the header.
TEST_F(StatusFile, NewStatusFileFromTheDataHeader) {
    tableFile(HeaderKind::HE93, 3);
    const Bytes data = onDisk();
    EXPECT_EQ(qtr_inistat(run, transfer, 0), 0);
    ASSERT_TRUE(run.files.status.isOpen());
    EXPECT_EQ(run.files.status.tell(), 2946);
    run.files.status.close();
    const Bytes b = tables_testing::readBytes(transfer.statusFile);
    ASSERT_EQ(b.size(), 2946u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 338), Bytes(data.begin(), data.begin() + 338));
    EXPECT_EQ(u16At(b, 338), 5 * 26);
    EXPECT_EQ(
        Bytes(b.begin() + 340, b.begin() + 392),
        (Bytes{'E', 'R', 'R', 'N', 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, INTEGER, 0, 1, 0,
               'E', 'R', 'R', 'L', 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, INTEGER, 0, 1, 0}));
    EXPECT_EQ(Bytes(b.begin() + 392, b.begin() + 470), Bytes(data.begin() + 340, data.begin() + 418));
    EXPECT_EQ(u16At(b, 2940), u16At(data, 2940) + 8);
    EXPECT_EQ(u32At(b, 2942), 0u);
}

// Records from index 1 to the end of the data file are copied, each with the same status 25111 and
// level 2. That is two records here, while the header takes the data file's count of 3.
TEST_F(StatusFile, RecordsWithTheirStatusAndTheDataCount) {
    tableFile(HeaderKind::HE93, 3);
    const Bytes data = onDisk();
    ASSERT_EQ(qtr_inistat(run, transfer, 0), 0);
    EXPECT_EQ(qtr_fillstat(run, transfer, 1, 25111, 2), 0);
    EXPECT_FALSE(run.files.data.isOpen());
    ASSERT_TRUE(run.files.status.isOpen());
    run.files.status.close();
    const Bytes b = tables_testing::readBytes(transfer.statusFile);
    const std::size_t dataRecord = u16At(data, 2946);  // every record the same length here
    ASSERT_EQ(b.size(), 2946 + 2 * (dataRecord + 8));
    EXPECT_EQ(u32At(b, 2942), 3u);
    // The index given to `qtr_fillstat` counts from 0, so index 1 is the data file's second
    // record, one record length behind the header.
    const std::size_t second = 2946 + dataRecord;  // record 1 of the data file
    EXPECT_EQ(u16At(b, 2946), dataRecord + 8);
    EXPECT_EQ(u32At(b, 2948), 25111u);
    EXPECT_EQ(u32At(b, 2952), 2u);
    // Behind the length (2 bytes) and the status and level (8 bytes) the data record follows
    // unchanged without its own length, hence the start at 2956 and the `dataRecord - 2` bytes.
    EXPECT_EQ(Bytes(b.begin() + 2956, b.begin() + 2956 + static_cast<std::ptrdiff_t>(dataRecord - 2)),
              Bytes(data.begin() + static_cast<std::ptrdiff_t>(second + 2),
                    data.begin() + static_cast<std::ptrdiff_t>(second + dataRecord)));
    // The table library reads the status file as a table with ERRN and ERRL in front.
    const Table t = openTable(transfer.statusFile);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(tbl_count(t.get()), 3);
    // The second status record is the data record with index 2, so ARNU is 2.
    tbl_goto(t.get(), 2);
    std::int32_t errn = 0, errl = 0, arnu = 0;
    EXPECT_EQ(tbl_get_long(t.get(), "ERRN", errn), 0);
    EXPECT_EQ(tbl_get_long(t.get(), "ERRL", errl), 0);
    EXPECT_EQ(tbl_get_long(t.get(), "ARNU", arnu), 0);
    EXPECT_EQ(errn, 25111);
    EXPECT_EQ(errl, 2);
    EXPECT_EQ(arnu, 2);
}

// The short header leads to an error of level 3 and no open status file, even though the table has
// three records.
TEST_F(StatusFile, OnlyHe93TablesHaveStatusFiles) {
    tableFile(HeaderKind::HE922, 3);
    EXPECT_EQ(qtr_inistat(run, transfer, 0), 3);
    EXPECT_EQ(transfer._E_Status, kTableFileEmpty);
    EXPECT_FALSE(run.files.status.isOpen());
}

// 99 fields and the two status fields would make 101, one more than the 100 slots of a header. The
// names F00 to F98 come from the last two digits of 100 + i, which keeps the leading zero.
TEST_F(StatusFile, NoRoomForTwoMoreFields) {
    GenTable t;
    t.kind = HeaderKind::HE93;
    for (int i = 0; i < 99; ++i) t.fields.push_back({"F" + std::to_string(100 + i).substr(1), INTEGER, 4});
    ASSERT_TRUE(tables_testing::writeTable(transfer._fsw, t));
    EXPECT_EQ(qtr_inistat(run, transfer, 0), 3);
    EXPECT_EQ(transfer._E_Status, kTableFileEmpty);
}

// A missing data file is no error here. The result is 0 as on success, so callers must test
// whether the status file is open before they write to it.
TEST_F(StatusFile, WithoutADataFileThereIsNoStatusFile) {
    EXPECT_EQ(qtr_inistat(run, transfer, 0), 0);
    EXPECT_FALSE(run.files.status.isOpen());
}

// Once records have been acknowledged, the existing status file is continued and no new header is
// made. Mode 0 goes on at the noted position 3100, mode 1 at the end of the file, 5000. If the
// file is gone by then, the call fails with 3 and does not start a new one.
TEST_F(StatusFile, LaterTryGoesOnWithTheEarlierFile) {
    ASSERT_TRUE(tables_testing::writeBytes(transfer.statusFile, Bytes(5000, 1)));
    run.files.acknowledged = 4;
    run.files.statusResume = 3100;
    EXPECT_EQ(qtr_inistat(run, transfer, 0), 0);
    EXPECT_EQ(run.files.status.tell(), 3100);
    run.files.status.close();
    EXPECT_EQ(qtr_inistat(run, transfer, 1), 0);
    EXPECT_EQ(run.files.status.tell(), 5000);
    run.files.status.close();
    std::filesystem::remove(transfer.statusFile);
    EXPECT_EQ(qtr_inistat(run, transfer, 0), 3);
    EXPECT_EQ(transfer._E_Status, kFileOpenFailed);
    EXPECT_NE(debugText().find("qtr_inistat: fopen " + transfer.statusFile + " failed: errno=2 \n"), std::string::npos);
}

}  // namespace
