// Received blocks into table-file records, byte for byte: the binary block
// of the HDLC link and the ESC text of the TCP link.
#include "ovrix_convert/telegram_to_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "convert_fixture.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/statuses.h"
#include "ovrix_run/logs.h"
#include "platform/file.h"
#include "received_text_fake.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace ovrix::convert;
using namespace tables;
using convert_testing::ConvertFixture;
using convert_testing::Row;
using tables_testing::Bytes;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// A record as the file holds it: the length word, then the data.
Bytes record(const Bytes& data) {
    // The length word counts itself and is stored low byte first: five data bytes give n = 7 and
    // the file bytes 07 00 ahead of them.
    const std::size_t n = data.size() + 2;
    return concat({{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)}, data});
}

// The table file of a fetch and the conversion's inputs.
class Conversion : public ConvertFixture {
protected:
    // Tests start with byte reversal on and an empty table file, since "w+b" truncates. A test for
    // the unreversed order has to clear inmo itself.
    Conversion() {
        run.conf.inmo = 1;
        m_table = platform::File::open(file("table.dat"), "w+b");
    }
    // The write fault is set through a free function and not through the fixture, so it would
    // outlive the test. Setting it back to 0 keeps an armed fault from hitting the next test's
    // writes.
    ~Conversion() override { platform::setWriteFaultAfter(0); }

    // The header's record length (no pad bytes) and the binary one (with).
    std::uint16_t fileRecordLength() {
        std::uint16_t length = 0;
        PCgetlen(run, length, false);
        return length;
    }
    // Runs one block through PCwrite as the HDLC link would deliver it. Both record lengths come
    // from the field list set by scaleFields, so that call must come first, and a recordLength set
    // by the test is overwritten here. Tests that need a length of their own call PCwrite
    // directly.
    std::uint16_t binary(const Bytes& block, const TBF& tbf = {}, std::uint8_t fileList = 0,
                         std::uint16_t headerVersion = 250) {
        run.conf._prot = 2;
        const std::uint16_t fileLength = fileRecordLength();
        std::uint16_t binaryLength = 0;
        PCgetlen(run, binaryLength, true);
        run.tel.recordLength = binaryLength;
        run.tel.dataLength = static_cast<std::uint16_t>(block.size());
        // The header's length normally follows from the scale's fields. A test whose file has a
        // different layout sets m_headerLength to replace it.
        return PCwrite(run, m_table, m_headerLength.value_or(fileLength), ReceivedData{block}, tbf, fileList,
                       headerVersion);
    }
    // The file is read back by name, past the open handle, so bytes still buffered in m_table must
    // be flushed first.
    Bytes written() {
        m_table.flush();
        return tables_testing::readBytes(file("table.dat"));
    }

    platform::File m_table;
    std::optional<std::uint16_t> m_headerLength;
};

// One field in both forms. The two byte strings differ in length when the block carries a pad
// byte: STRING 5 takes six bytes in the block and five in the file.
struct FieldCase {
    const char* name;
    Row row;
    Bytes block;  // the field in the scale's order, with its pad byte
    Bytes data;   // the field in the file
};

class BinaryFields : public Conversion, public ::testing::WithParamInterface<FieldCase> {};

// Each field kind with a number behind it that shows where the next field
// is read and stored.
TEST_P(BinaryFields, GoldenRecord) {
    const FieldCase& c = GetParam();
    // ENDE is a two-byte marker behind the field under test. If the conversion read or stored one
    // byte too many or too few, 5A A5 would not arrive as A5 5A directly behind the field's data.
    scaleFields({c.row, {"ENDE", INTEGER, 4}});
    EXPECT_EQ(binary(concat({c.block, {0x5A, 0xA5}})), 0);
    EXPECT_EQ(written(), record(concat({c.data, {0xA5, 0x5A}})));
    EXPECT_EQ(run.tel.arec, 1u);
}

// Widths follow the digits: 4 gives two bytes, 9 gives four, 12 gives eight, but INTBFEX stays at
// two even with 9. The eight-byte pair is reversed within each word and the words keep their
// order. VARDATA keeps its length word high byte first, while VARSTRUCT has length, sub-type and
// value reversed. A field with the flag false is still read past in the block and leaves zeros of
// its full width in the file.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BinaryFields,
    ::testing::Values(
        FieldCase{"string_odd_skips_its_pad", {"TEXT", STRING, 5}, bytesOf("ABCDE\xEE"), bytesOf("ABCDE")},
        FieldCase{"varstr_even", {"TEXT", VARSTR, 4}, bytesOf("WXYZ"), bytesOf("WXYZ")},
        FieldCase{"datum", {"DATE", DATUM, 0}, {0x11, 0x22, 0x33, 0x44}, {0x44, 0x33, 0x22, 0x11}},
        FieldCase{"geld_two_bytes", {"MONY", GELD, 4}, {0x81, 0x02}, {0x02, 0x81}},
        FieldCase{"integer_four_bytes", {"NUMB", INTEGER, 9}, {0x01, 0x02, 0x03, 0x04}, {0x04, 0x03, 0x02, 0x01}},
        FieldCase{"integer_pair",
                  {"PAIR", INTEGER, 12},
                  {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
                  {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}},
        FieldCase{"intbfdb", {"BITS", INTBFDB, 4}, {0x91, 0x92}, {0x92, 0x91}},
        FieldCase{"intbfex", {"BITS", INTBFEX, 9}, {0x93, 0x94}, {0x94, 0x93}},
        FieldCase{"intbfhx", {"BITS", INTBFHX, 9}, {0xA1, 0xA2, 0xA3, 0xA4}, {0xA4, 0xA3, 0xA2, 0xA1}},
        FieldCase{"vardata_keeps_its_length_word",
                  {"BLOB", VARDATA, 6},
                  {0x00, 0x03, 'a', 'b', 'c', 0x00},
                  {0x00, 0x03, 'a', 'b', 'c', 0x00}},
        FieldCase{"varstruct_turned_round",
                  {"STRU", VARSTRUCT, 8},
                  {0x00, 0x06, 0x00, 0x02, 0x11, 0x12, 0x13, 0x14},
                  {0x06, 0x00, 0x02, 0x00, 0x14, 0x13, 0x12, 0x11}},
        FieldCase{"number_not_carried", {"NUMB", INTEGER, 6, false}, {0x01, 0x02, 0x03, 0x04}, {0, 0, 0, 0}},
        FieldCase{"text_not_carried", {"TEXT", STRING, 3, false}, bytesOf("xyz\xEE"), {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Conversion, PcOrderWhenTheFlagIsOff) {
    // With any value but 1 the bytes are copied, so both numbers reach the file in block order.
    run.conf.inmo = 0;
    scaleFields({{"NUMB", INTEGER, 9}, {"MONY", GELD, 4}});
    binary({0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    EXPECT_EQ(written(), record({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
}

TEST_F(Conversion, TextThenNumberAsTheScaleSendsThem) {
    // STRING 5 and INTEGER 6: the number stands behind the text's pad byte.
    scaleFields({{"TEXT", STRING, 5}, {"NUMB", INTEGER, 6}});
    // The block has ten bytes and the file data nine, because the pad byte at offset 5 is dropped.
    // The number 00 00 01 02 is 258 and is stored as 02 01 00 00.
    EXPECT_EQ(binary({'A', 'B', 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x02}), 0);
    EXPECT_EQ(written(), record({'A', 'B', 0, 0, 0, 0x02, 0x01, 0, 0}));
}

TEST_F(Conversion, SeveralRecordsInABlock) {
    // A record takes 3 text bytes, 1 pad byte and 2 number bytes in the block, so the 18 bytes
    // below divide into three records. KEYN is marked as a key, which makes its value appear as
    // key1 in the printed line.
    scaleFields({{"TEXT", STRING, 3}, {"KEYN", INTEGER, 4, true, true}});
    run.conf.printLevel = 2;
    // Starting values other than zero show how the counters move: the printed block number is one
    // above _ablk, and each line shows arec before its record is counted. The lines therefore run
    // from 10 to 12 while arec ends at 13.
    run.tel._ablk = 4;
    run.tel.arec = 10;
    const Bytes block{'a',  'b',  'c',  0xEE, 0x01, 0x02, 'd',  'e',  'f',
                      0xEE, 0x01, 0x03, 'g',  'h',  'i',  0xEE, 0x01, 0x04};
    EXPECT_EQ(binary(block), 0);
    EXPECT_EQ(written(), concat({record({'a', 'b', 'c', 0x02, 0x01}), record({'d', 'e', 'f', 0x03, 0x01}),
                                 record({'g', 'h', 'i', 0x04, 0x01})}));
    EXPECT_EQ(run.tel.arec, 13u);
    EXPECT_EQ(run.duplicate.recordsInLastBlock, 3);
    EXPECT_NE(out.text().find("maxrec=3 ablk=5 arec=10 key1=258 key2=0 key3=0"), std::string::npos);
    EXPECT_NE(out.text().find("maxrec=3 ablk=5 arec=12 key1=260 key2=0 key3=0"), std::string::npos);
}

TEST_F(Conversion, BlockThatIsNoMultipleOfTheRecord) {
    // The log path must be in the environment before qtr_log_open runs, and the log is closed
    // again before its text is read, so that the message is in the file by then.
    setEnv("QTR_LOG", dir.path());
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    run.conf.printLevel = 1;
    scaleFields({{"TEXT", STRING, 30}});
    // 100 bytes at 30 per record leave a remainder of 10. The whole block is refused, including
    // the three records that would have been complete, so the table file stays empty.
    EXPECT_EQ(binary(Bytes(100, 'x')), 4);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::EDV_BLKLEN);
    EXPECT_EQ(run.tel._E_level, 4);
    EXPECT_EQ(run.tel.recordError, 1);
    EXPECT_TRUE(written().empty());
    EXPECT_NE(out.text().find("PCwrite: Blklen=100 Reclen=30"), std::string::npos);
    ovrix::qtr_log_close(run);
    EXPECT_NE(read("qtr_cmd.log").find("PCwrite: Blklen=100 Reclen=30"), std::string::npos);
}

TEST_F(Conversion, WholeMultipleGivesThatManyRecords) {
    scaleFields({{"TEXT", STRING, 30}});
    // 90 / 30 gives three records. Each one takes 33 bytes in the file: the length word, 30 text
    // bytes and the closing zero, one byte more than the declared fields need.
    EXPECT_EQ(binary(Bytes(90, 'x')), 0);
    // Each record ends behind its last text and a zero byte.
    EXPECT_EQ(written(), concat({record(concat({Bytes(30, 'x'), {0}})), record(concat({Bytes(30, 'x'), {0}})),
                                 record(concat({Bytes(30, 'x'), {0}}))}));
    EXPECT_EQ(run.duplicate.recordsInLastBlock, 3);
    EXPECT_EQ(run.tel.arec, 3u);
}

// PCwrite is called directly because binary() would compute a length from the field list. A zero
// length must be caught before the division and is reported like a block that does not divide
// evenly.
TEST_F(Conversion, RecordLengthOfZeroCannotDivideABlock) {
    run.conf._prot = 2;
    run.tel.recordLength = 0;
    run.tel.dataLength = 4;
    const Bytes block{1, 2, 3, 4};
    EXPECT_EQ(PCwrite(run, m_table, 4, ReceivedData{block}, TBF{}, 0, 250), 4);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::EDV_BLKLEN);
}

// Every prefix of a one-record block: what the data reaches is converted,
// a cut number is filled up with zero bytes first, the rest stays zero.
struct PrefixField {
    // Offset in the block, counting pad bytes; fileAt below is the offset in the record data,
    // which has none.
    std::size_t blockAt;
    std::size_t fileAt;
    std::size_t width;
    bool text;
};

class Prefixes : public Conversion, public ::testing::WithParamInterface<std::uint8_t> {};

// A block shorter than one record is accepted as a single cut record, unlike a longer block that
// does not divide evenly. Even the empty block yields a record of zeros.
TEST_P(Prefixes, EveryCutOfASingleRecord) {
    const std::uint8_t tco = GetParam();
    // From the second field on, the block offset is one above the file offset, because TEXT's five
    // bytes are followed by a pad byte. The block ends at 22 + 7 + 1 = 30 and the file data at 21
    // + 7 = 28.
    const std::vector<PrefixField> layout{
        {0, 0, 5, true}, {6, 5, 4, false}, {10, 9, 8, false}, {18, 17, 4, false}, {22, 21, 7, true}};
    Bytes golden(30);
    // The values run from 1 to 204, all different and none zero, so a misplaced byte or a wrong
    // zero fill shows up in the comparison.
    for (std::size_t i = 0; i < golden.size(); ++i) golden[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t p = 0; p <= golden.size(); ++p) {
        SCOPED_TRACE(p);
        // Reopening truncates the file, so each prefix is compared with its own record alone.
        m_table = platform::File::open(file("table.dat"), "w+b");
        run.tel.arec = 0;
        run.conf.tco = tco;
        scaleFields(
            {{"TEXT", STRING, 5}, {"NUMB", INTEGER, 6}, {"PAIR", GELD, 12}, {"DATE", DATUM, 0}, {"LAST", STRING, 7}});
        ASSERT_EQ(binary(Bytes(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(p))), 0);
        const Bytes got = written();
        // The received bytes of the last text, with its pad byte counted once that has arrived
        // too. For p = 25 the tail is 3, for p = 29 it is 7 and for p = 30 it is 8.
        const std::size_t tail = p > 22 ? std::min<std::size_t>(7, p - 22) + (p - 22 > 7 ? 1 : 0) : 0;
        // Without tco the record has its full 30 bytes. With tco it is the length word, 21 bytes
        // of fixed fields, the tail and a closing zero: 24 for the empty block, 27 for p = 25, 32
        // for p = 30.
        const std::size_t length = tco == 0 ? 30 : 2 + 21 + tail + 1;
        ASSERT_EQ(got.size(), length);
        EXPECT_EQ(got[0] | got[1] << 8, static_cast<int>(length));
        // At least 30 bytes are reserved because the loop below places fields at full width, even
        // where the record ends earlier. The resize after the loop then cuts the excess.
        Bytes expected(std::max<std::size_t>(length, 30), 0);
        for (const PrefixField& f : layout) {
            // How much of the field the prefix reaches. For p = 8 NUMB gets two bytes, 2B 32;
            // filled up to 2B 32 00 00 and then reversed they are stored as 00 00 32 2B. Reversing
            // before filling would give a different number.
            const std::size_t avail = p > f.blockAt ? std::min(f.width, p - f.blockAt) : 0;
            if (avail == 0) continue;
            Bytes value(golden.begin() + static_cast<std::ptrdiff_t>(f.blockAt),
                        golden.begin() + static_cast<std::ptrdiff_t>(f.blockAt + avail));
            value.resize(f.width, 0);
            if (!f.text) {
                // The scale's order: each 32-bit word (or the 16-bit value) turned round.
                for (std::size_t w = 0; w < f.width; w += 4)
                    std::reverse(value.begin() + static_cast<std::ptrdiff_t>(w),
                                 value.begin() + static_cast<std::ptrdiff_t>(std::min(w + 4, f.width)));
            } else {
                std::fill(value.begin() + static_cast<std::ptrdiff_t>(avail), value.end(), 0);
            }
            std::copy(value.begin(), value.end(), expected.begin() + static_cast<std::ptrdiff_t>(2 + f.fileAt));
        }
        expected.resize(length);
        EXPECT_EQ(Bytes(got.begin() + 2, got.end()), Bytes(expected.begin() + 2, expected.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(TcoFlag, Prefixes, ::testing::Values(0, 1),
                         [](const auto& info) { return "tco" + std::to_string(info.param); });

// The block holds four of the text's ten bytes. With tco set the record ends behind them and a
// zero byte, seven data bytes in all; without it the field is filled with zeros to its full width,
// twelve in all.
TEST_F(Conversion, LastTextCutShortByTheBlock) {
    scaleFields({{"NUMB", INTEGER, 4}, {"LAST", STRING, 10}});
    run.conf.tco = 1;
    binary({0x00, 0x07, 'w', 'x', 'y', 'z'});
    EXPECT_EQ(written(), record({0x07, 0x00, 'w', 'x', 'y', 'z', 0}));
    // A fresh file, so that the second conversion is not appended to the first record.
    m_table = platform::File::open(file("table.dat"), "w+b");
    run.conf.tco = 0;
    binary({0x00, 0x07, 'w', 'x', 'y', 'z'});
    EXPECT_EQ(written(), record({0x07, 0x00, 'w', 'x', 'y', 'z', 0, 0, 0, 0, 0, 0}));
}

// LAST is announced but not carried. The text in the block is not copied; three zero bytes follow
// the number and end the record, in place of the ten declared bytes.
TEST_F(Conversion, AbsentLastTextTakesTwoBytes) {
    scaleFields({{"NUMB", INTEGER, 4}, {"LAST", STRING, 10, false}});
    run.conf.tco = 1;
    binary({0x00, 0x07, 'w', 'x', 'y', 'z'});
    EXPECT_EQ(written(), record({0x07, 0x00, 0, 0, 0}));
}

TEST_F(Conversion, LastVardataLongerThanItsField) {
    scaleFields({{"NUMB", INTEGER, 4}, {"BLOB", VARDATA, 200}});
    run.conf.tco = 0;
    // The length word inside the block, 0x012C, claims 300 bytes for a field of 200. The field is
    // left zero and the status reports it, but the record is still written at full length and
    // counted.
    Bytes block{0x00, 0x07, 0x01, 0x2C};  // length word 300
    block.resize(202, 'q');
    EXPECT_EQ(binary(block), 3);
    EXPECT_EQ(run.tel._Q_Nummer, kVardataTooLong);
    Bytes expected(202, 0);
    expected[0] = 0x07;
    EXPECT_EQ(written(), record(expected));
    EXPECT_EQ(run.tel.arec, 1u);
}

TEST_F(Conversion, LastVardataWithinItsField) {
    scaleFields({{"BLOB", VARDATA, 6}});
    run.conf.tco = 0;
    // The inner length of 4 plus its own two bytes fills the field of 6 exactly, which is still
    // accepted.
    binary({0x00, 0x04, 'a', 'b', 'c', 'd'});
    EXPECT_EQ(written(), record({0x00, 0x04, 'a', 'b', 'c', 'd'}));
    EXPECT_EQ(run.tel._Q_Nummer, 0);
}

TEST_F(Conversion, RefusedTypeEndsTheRecordAndTheBlock) {
    scaleFields({{"NUMB", INTEGER, 4}, {"WEIG", GEWICHT, 4}, {"MORE", INTEGER, 4}});
    run.conf.tco = 1;
    // GEWICHT has no telegram width, so the lengths are set by hand instead of through binary().
    // Six bytes per record and twelve in the block announce two records.
    run.tel.recordLength = 6;
    run.tel.dataLength = 12;
    run.conf._prot = 2;
    const Bytes block{0x00, 0x07, 1, 2, 3, 4, 0x00, 0x08, 5, 6, 7, 8};
    EXPECT_EQ(PCwrite(run, m_table, 6, ReceivedData{block}, TBF{}, 0, 250), 4);
    EXPECT_EQ(run.tel._Q_Nummer, EDV_ATRTYP);
    // The record is cut off ahead of the refused field, so MORE is not converted either. What was
    // finished is still written and counted before the block is given up.
    EXPECT_EQ(written(), record({0x07, 0x00}));  // the first record so far, and no second
    EXPECT_EQ(run.tel.arec, 1u);
}

TEST_F(Conversion, RefusedVarstructIsLeftOut) {
    scaleFields({{"NUMB", INTEGER, 4}, {"STRU", VARSTRUCT, 8}});
    run.conf.tco = 0;
    // The sub-type word is 7, above the highest accepted value of 5. Length, sub-type and value
    // are all left zero, and the record keeps its full ten data bytes.
    EXPECT_EQ(binary({0x00, 0x07, 0x00, 0x06, 0x00, 0x07, 1, 2, 3, 4}), 4);
    EXPECT_EQ(run.tel._Q_Nummer, kVarTypeRefused);
    EXPECT_EQ(written(), record({0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Conversion, RecordAtTheBufferLimit) {
    // 1894 data bytes and the length word fill the 1896-byte record buffer exactly, so the last
    // text byte must land at index 1895.
    scaleFields({{"TEXT", STRING, 1894}});
    run.conf.tco = 0;
    EXPECT_EQ(binary(Bytes(1894, 'r')), 0);
    const Bytes got = written();
    ASSERT_EQ(got.size(), 1896u);
    EXPECT_EQ(got[0] | got[1] << 8, 1896);
    EXPECT_EQ(got[1895], 'r');
}

TEST_F(Conversion, FieldsBeyondTheRecordBufferAreNotStored) {
    // A field list wider than any record: the record stops at the buffer.
    scaleFields({{"TEXT", STRING, 1890}, {"NUMB", INTEGER, 9}, {"MORE", STRING, 100}});
    run.conf.tco = 0;
    const Bytes block = concat({Bytes(1890, 't'), {1, 2, 3, 4}, Bytes(100, 'm')});
    run.tel.recordLength = 1994;
    EXPECT_EQ(binary(block), 0);
    const Bytes got = written();
    ASSERT_EQ(got.size(), 1896u);
    EXPECT_EQ(Bytes(got.begin() + 1892, got.end()), (Bytes{4, 3, 2, 1}));
}

TEST_F(Conversion, NumberAcrossTheBufferEndIsNotStored) {
    // The number would start at byte 1894 and end at 1898. It is not split: the last two bytes of
    // the buffer stay zero instead of taking half of it.
    scaleFields({{"TEXT", STRING, 1892}, {"NUMB", INTEGER, 9}});
    run.conf.tco = 0;
    EXPECT_EQ(binary(concat({Bytes(1892, 't'), {1, 2, 3, 4}})), 0);
    const Bytes got = written();
    ASSERT_EQ(got.size(), 1896u);
    EXPECT_EQ(Bytes(got.begin() + 1894, got.end()), (Bytes{0, 0}));
}

TEST_F(Conversion, FailedWriteClosesTheFile) {
    scaleFields({{"TEXT", STRING, 4}});
    run.trace.testMode = 0;  // no debug line may take the failing write
    // With 1 the next write fails, with 2 the one after it. The block holds two records, but the
    // first failure ends the conversion, closes the file and leaves arec uncounted.
    platform::setWriteFaultAfter(1);
    EXPECT_EQ(binary(bytesOf("abcdabcd")), 3);
    EXPECT_EQ(run.tel._Q_Nummer, kFileWriteError);
    EXPECT_FALSE(m_table.isOpen());
    EXPECT_EQ(run.tel.arec, 0u);
}

TEST_F(Conversion, SecondRecordFailsFirstStays) {
    scaleFields({{"TEXT", STRING, 4}});
    run.trace.testMode = 0;
    platform::setWriteFaultAfter(2);
    EXPECT_EQ(binary(bytesOf("abcdefgh")), 3);
    EXPECT_EQ(run.tel.arec, 1u);
    // Read by name and not through written(), because the failed write has closed the table and
    // there is no open file to flush. The record written earlier stays intact.
    EXPECT_EQ(tables_testing::readBytes(file("table.dat")), record(concat({bytesOf("abcd"), {0}})));
}

TEST_F(Conversion, FileListPlacesFieldsWhereTheFileHasThem) {
    // The scale: A (INTEGER 6), B (STRING 3), C (INTEGER 4); the file: C as
    // INTEGER 6 (4 bytes), then A. B is not in the file.
    scaleFields({{"AAAA", INTEGER, 6}, {"BBBB", STRING, 3}, {"CCCC", INTEGER, 4}});
    tables_testing::GenTable t;
    t.kind = HeaderKind::HE93;
    t.fields = {{"CCCC", INTEGER, 6}, {"AAAA", INTEGER, 6}};
    TBF tbf;
    ovrix::Status status = 0;
    // PCfbl builds the transfer list from the header: C at data offset 0, A at 4. B has no place
    // in it, so its three bytes and pad byte are skipped in the block.
    ASSERT_EQ(PCfbl(run, tbf, tables_testing::headerBytes(t), status), 0);
    // The file's two four-byte fields make 8. The default would be the length of the scale's own
    // fields, 4 + 3 + 2 = 9.
    m_headerLength = 8;
    run.conf.tco = 0;
    EXPECT_EQ(binary({0x01, 0x02, 0x03, 0x04, 'x', 'y', 'z', 0xEE, 0xFF, 0xFE}, tbf, 1), 0);
    // C = -2 widened to four bytes, then A.
    EXPECT_EQ(written(), record({0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}));
}

// The scale is at version 249 and the header at 250, on either side of the change. The first
// character stays, the last two move up behind it and the ten between shift right: 0 123456789A BC
// becomes 0 BC 123456789A.
TEST_F(Conversion, FileListRearrangesTheCodeOfTheOtherGeneration) {
    run.conf.scaleType = 'S';
    run.conf.scaleVersion = 249;
    scaleFields({{"ECO1", VARSTR, 13}});
    tables_testing::GenTable t;
    t.kind = HeaderKind::HE93;
    t.fields = {{"ECO1", VARSTR, 13}};
    TBF tbf;
    ovrix::Status status = 0;
    PCfbl(run, tbf, tables_testing::headerBytes(t), status);
    run.conf.tco = 0;
    binary(concat({bytesOf("0123456789ABC"), {0}}), tbf, 1, 250);
    EXPECT_EQ(written(), record(bytesOf("0BC123456789A")));
}

// --- Text form ---

class TextForm : public Conversion {
protected:
    TextForm() {
        run.conf._prot = 1;
        run.conf.tco = 1;
    }
    // The transfer field list of the scale's own layout.
    TBF scaleList() {
        TBF tbf;
        tbf.TBF_anz = run.tel._Q_Feldanz;
        for (std::size_t i = 0; i < run.tel._Q_Feldanz; ++i) {
            tbf.entries[i].used = 1;
            tbf.entries[i].symbol = run.tel.attributes[i].symbol;
        }
        return tbf;
    }
    // The binary span stays empty and the text arrives through the pointer. The transfer list is
    // built anew on each call, from the fields set by scaleFields.
    std::uint16_t text(convert_testing::FakeReceivedText& received, std::uint16_t headerVersion = 250) {
        return PCwrite(run, m_table, fileRecordLength(), ReceivedData{{}, &received}, scaleList(), 0, headerVersion);
    }
};

TEST_F(TextForm, EveryKindFoundByItsSymbol) {
    scaleFields({{"NAME", STRING, 6},
                 {"ARNU", INTEGER, 6, true, true},
                 {"SHRT", INTEGER, 4},
                 {"HEXA", INTBFHX, 9},
                 {"PAIR", INTEGER, 12},
                 {"DATE", DATUM, 0},
                 {"BLOB", VARDATA, 7},
                 {"STRU", VARSTRUCT, 12},
                 {"MISS", INTEGER, 4},
                 {"OFFX", INTEGER, 4, false}});
    // The values come in a different order from the fields and are placed by symbol. @1B and @00
    // are escaped bytes. PAIR-2 is sign-extended, high word first; 1700000000 is 0x6553F100,
    // stored low byte first. MISS is not in the text and OFFX is not carried, so both stay zero.
    convert_testing::FakeReceivedText received(
        run, convert_testing::block("ARTK  ",
                                    {"ARNU-5", "NAMEA@1BB", "SHRT258", "HEXA4294967295", "PAIR-2", "DATE1700000000",
                                     "BLOBa@00b", "STRU@00@02@00@00@00@05", "OFFX77"},
                                    1));
    EXPECT_EQ(text(received), 0);
    EXPECT_EQ(written(), record(concat({{'A', 0x1B, 'B', 0, 0, 0},
                                        {0xFB, 0xFF, 0xFF, 0xFF},
                                        {0x02, 0x01},
                                        {0xFF, 0xFF, 0xFF, 0xFF},
                                        {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF},
                                        {0x00, 0xF1, 0x53, 0x65},
                                        {0x00, 0x03, 'a', 0x00, 'b', 0, 0},
                                        {0x06, 0x00, 0x02, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0},
                                        {0, 0},
                                        {0, 0}})));
    EXPECT_EQ(run.tel.arec, 1u);
    EXPECT_EQ(run.tel._Q_Nummer, 0);
}

TEST_F(TextForm, ValuesLongerThanTheirFieldsAreCut) {
    scaleFields({{"TEXT", STRING, 3}, {"BLOB", VARDATA, 5}, {"NUMB", INTEGER, 6}});
    convert_testing::FakeReceivedText received(
        run, convert_testing::block("ARTK  ", {"TEXTABCDEF", "BLOBabcdefg", "NUMB99999999999"}, 1));
    text(received);
    // A number beyond 32 bits reads as the largest one, as the C library has it.
    EXPECT_EQ(written(), record({'A', 'B', 'C', 0x00, 0x03, 'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(TextForm, CodeOfAnOlderScaleInANewerFile) {
    run.conf.scaleType = 'S';
    run.conf.scaleVersion = 249;
    scaleFields({{"ECO1", VARSTR, 14}});
    // The same rearrangement as in the binary form: thirteen characters are received and a zero
    // byte follows them in the record.
    convert_testing::FakeReceivedText received(run, convert_testing::block("ARTK  ", {"ECO10123456789ABC"}, 1));
    text(received, 250);
    EXPECT_EQ(written(), record(concat({bytesOf("0BC123456789A"), {0}})));
}

TEST_F(TextForm, TwoBlocksGiveTwoRecordsAndUseTheTextUp) {
    scaleFields({{"ARNU", INTEGER, 6, true, true}, {"NAME", STRING, 4}});
    run.conf.printLevel = 2;
    run.tel._ablk = 1;
    // The second block names its fields in the other order, which must not change the record's
    // layout. One PCwrite call converts both blocks and returns once the text is used up.
    const std::string both = convert_testing::block("ARTK  ", {"ARNU12", "NAMEAbc"}, 1) +
                             convert_testing::block("ARTK  ", {"NAMEDef", "ARNU13"}, 2);
    convert_testing::FakeReceivedText received(run, both);
    EXPECT_EQ(text(received), 0);
    EXPECT_EQ(written(), concat({record({12, 0, 0, 0, 'A', 'b', 'c', 0}), record({13, 0, 0, 0, 'D', 'e', 'f', 0})}));
    EXPECT_EQ(received.r_bstat(), TCP_BUF_EMPTY);
    EXPECT_EQ(run.tel.arec, 2u);
    EXPECT_EQ(run.duplicate.recordsInLastBlock, 1);
    // Here the printed arec already includes the record, unlike the binary form, and maxrec is 0
    // because a text block does not announce a number of records by its length.
    EXPECT_NE(out.text().find("maxrec=0 ablk=2 arec=2 key1=13 key2=0 key3=0"), std::string::npos);
    const std::string debug = debugText();
    EXPECT_NE(debug.find("PCwrite: read loop\n"), std::string::npos);
    EXPECT_NE(debug.find("PCwrite: tel->TCPMSG.r_bstat=TCP_BUF_EMPTY\n"), std::string::npos);
}

TEST_F(TextForm, OneBlockLeavesTheRestToTheNextRead) {
    scaleFields({{"ARNU", INTEGER, 6}});
    convert_testing::FakeReceivedText received(run, convert_testing::block("ARTK  ", {"ARNU12"}, 1));
    EXPECT_EQ(text(received), 0);
    EXPECT_EQ(written(), record({12, 0, 0, 0}));
    // After a single block the state is TCP_BUF_DATMI and not TCP_BUF_EMPTY. The call still
    // returns 0 with the record written.
    EXPECT_EQ(received.r_bstat(), TCP_BUF_DATMI);
}

TEST_F(TextForm, DummyFrameWritesNoRecord) {
    scaleFields({{"ARNU", INTEGER, 6}});
    run.conf.printLevel = 2;
    // A block number other than zero is what makes the dummy frame be acknowledged. The frame
    // count of 4 is raised to 5 before it is printed.
    run.tel.ulTCP_Blknr = 3;
    run.tel.frameCount = 4;
    const std::string both =
        convert_testing::block("ARTK  ", {"DUMMY"}, 1) + convert_testing::block("ARTK  ", {"ARNU7"}, 2);
    convert_testing::FakeReceivedText received(run, both);
    EXPECT_EQ(text(received), 0);
    EXPECT_EQ(received.acknowledgements, 1);
    EXPECT_EQ(written(), record({7, 0, 0, 0}));
    EXPECT_EQ(run.tel.dummyCount, 0);  // the record after it starts the count again
    EXPECT_NE(out.text().find("Waiting for data ..."), std::string::npos);
    EXPECT_NE(debugText().find("PCwrite: dummy frame #:5\n"), std::string::npos);
}

// A dummy frame is no error: the call returns 0 with no status set and no record. It is counted in
// dummyCount and frameCount even when it is not acknowledged.
TEST_F(TextForm, DummyFrameAloneIsCountedNotAcknowledgedWithoutABlockNumber) {
    scaleFields({{"ARNU", INTEGER, 6}});
    convert_testing::FakeReceivedText received(run, convert_testing::block("ARTK  ", {"DUMMY"}, 1));
    EXPECT_EQ(text(received), 0);
    EXPECT_EQ(received.acknowledgements, 0);
    EXPECT_EQ(run.tel.dummyCount, 1);
    EXPECT_EQ(run.tel.frameCount, 1);
    EXPECT_EQ(run.tel._Q_Nummer, 0);
    EXPECT_EQ(run.tel._E_level, 0);
    EXPECT_TRUE(written().empty());
}

TEST_F(TextForm, RefusedTypeEndsTheConversion) {
    scaleFields({{"ARNU", INTEGER, 6}, {"WEIG", GEWICHT, 4}});
    const std::string both =
        convert_testing::block("ARTK  ", {"ARNU1"}, 1) + convert_testing::block("ARTK  ", {"ARNU2"}, 2);
    convert_testing::FakeReceivedText received(run, both);
    // As in the binary form, the record is cut ahead of the refused field and still written. The
    // second block is not converted, so ARNU2 does not reach the file.
    EXPECT_EQ(text(received), 4);
    EXPECT_EQ(run.tel._Q_Nummer, EDV_ATRTYP);
    EXPECT_EQ(written(), record({1, 0, 0, 0}));
}

TEST_F(TextForm, FailedWriteClosesTheFile) {
    scaleFields({{"ARNU", INTEGER, 6}});
    run.trace.testMode = 0;
    platform::setWriteFaultAfter(1);
    convert_testing::FakeReceivedText received(run, convert_testing::block("ARTK  ", {"ARNU1"}, 1));
    EXPECT_EQ(text(received), 3);
    EXPECT_EQ(run.tel._Q_Nummer, kFileWriteError);
    EXPECT_FALSE(m_table.isOpen());
    EXPECT_EQ(run.tel.arec, 0u);
}

TEST_F(TextForm, FullLengthRecordsWithoutTheTcoFlag) {
    scaleFields({{"ARNU", INTEGER, 6}, {"NAME", STRING, 5}});
    run.conf.tco = 0;
    m_headerLength = 12;
    convert_testing::FakeReceivedText received(run, convert_testing::block("ARTK  ", {"ARNU1"}, 1));
    // The fields need 4 + 5 = 9 bytes but the header says 12, and without tco the record is filled
    // with zeros up to the header's length. text() would pass the 9, so PCwrite is called
    // directly.
    PCwrite(run, m_table, 12, ReceivedData{{}, &received}, scaleList(), 0, 250);
    EXPECT_EQ(written(), record({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
