// PCread: table files made by the generator, converted into golden binary
// blocks and ESC texts.
#include "ovrix_convert/table_to_telegram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert_fixture.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/statuses.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/text.h"

namespace {

using namespace convert_testing;
using ovrix::convert::PCread;
using tables::HeaderKind;
using tables_testing::Bytes;
using tables_testing::GenField;
using tables_testing::GenRecord;
using tables_testing::GenTable;
using tables_testing::makeTable;

constexpr std::uint8_t ESC = 0x1B;

// Every field kind, each value with bytes that differ, so that a swapped or
// misplaced byte shows.
const std::vector<GenField> kAllKinds = {
    {"NAME", tables::STRING, 5},    {"TEXT", tables::VARSTR, 4},  {"DATE", tables::DATUM, 0},
    {"PRIC", tables::GELD, 4},      {"ARTN", tables::INTEGER, 6}, {"TOTL", tables::INTEGER, 12},
    {"FLAG", tables::INTBFDB, 4},   {"BITS", tables::INTBFEX, 4}, {"DATA", tables::VARDATA, 6},
    {"ARRY", tables::VARSTRUCT, 9},
};
// NAME carries a control byte to exercise the escaping of the text form. ARRY is given as the file
// stores it, low byte first: 01 00 is sub-type 1 and 62 61 is the element 0x6162.
const GenRecord kAllKindsRecord{{std::string("Ab\x01", 3), std::string("wxyz"), std::int64_t{0x01020304},
                                 std::int64_t{-2}, std::int64_t{0x0A0B0C0D}, std::int64_t{0x1112131415161718},
                                 std::int64_t{0x2122}, std::int64_t{0x3132}, Bytes{0x51, 0x52, 0x53},
                                 Bytes{0x01, 0x00, 0x62, 0x61, 0x64, 0x63}}};

// The same record in the binary block, the scale's numbers most significant
// byte first (INMO 1).
const Bytes kAllKindsBlock = {
    0x41, 0x62, 0x01, 0x00, 0x00, 0x00,              // NAME and its pad byte
    0x77, 0x78, 0x79, 0x7A,                          // TEXT
    0x01, 0x02, 0x03, 0x04,                          // DATE
    0xFF, 0xFE,                                      // PRIC
    0x0A, 0x0B, 0x0C, 0x0D,                          // ARTN
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,  // TOTL
    0x21, 0x22,                                      // FLAG
    0x31, 0x32,                                      // BITS
    0x00, 0x03, 0x51, 0x52, 0x53, 0x00,              // DATA as the file holds it
    0x00, 0x06, 0x00, 0x01, 0x61, 0x62, 0x63, 0x64,  // ARRY: length, sub-type, two elements
};

// The last field gets its ESC too, and an empty string becomes a lone ESC.
Bytes text(std::initializer_list<std::string_view> fields) {
    Bytes out;
    for (std::string_view f : fields) {
        out.insert(out.end(), f.begin(), f.end());
        out.push_back(ESC);
    }
    return out;
}

class TableToTelegram : public ConvertFixture {
protected:
    // The letter 'S' and scale number 1 make the "S01" of the expected texts. The table name is
    // filled with blanks to six characters, as the texts carry it. Tests override single settings
    // before they call open() or the conversion.
    TableToTelegram() {
        run.conf.inmo = 1;
        run.conf._prot = 2;
        run.conf.scaleType = 'S';
        run.conf.scaleVersion = 250;
        run.tel._AktIdent = 'S';
        run.tel.tableName = "WARE  ";
        run.tel.scaleNumber = 1;
    }

    // Writes the table, makes its field list the scale's and opens it at
    // its first record.
    void open(const GenTable& t, bool scaleListToo = true) {
        const std::string path = file("table.dat");
        // A failed ASSERT leaves only open(), not the test that called it, so later failures in
        // the same test may just follow from this one.
        ASSERT_TRUE(tables_testing::writeTable(path, t));
        header = tables_testing::headerBytes(t);
        const tables::HeaderLayout& layout = tables::layoutOf(t.kind);
        recordLength = tables_testing::u16At(header, layout.recordLengthAt);
        version = t.kind == HeaderKind::HE93 ? ovrix::convert::kHeaderVersionHE93 : ovrix::convert::kHeaderVersionHE922;
        // With false the list set by scaleFields() stays in force, which lets a test give the file
        // and the scale different fields.
        if (scaleListToo) {
            run.tel._Q_Feldanz = static_cast<std::uint16_t>(t.fields.size());
            for (std::size_t i = 0; i < t.fields.size(); ++i) run.tel.attributes[i] = field(t.fields[i]);
        }
        ovrix::Status status = 0;
        // Comes after the scale's list is in place, because PCfbl is handed the run together with
        // the file's header to fill tbf.
        ovrix::convert::PCfbl(run, tbf, header, status);
        table = platform::File::open(path, "rb");
        ASSERT_TRUE(table.isOpen());
        ASSERT_TRUE(table.seek(static_cast<std::int64_t>(header.size())));
    }

    // The table file replaced by these bytes, opened behind its header.
    void reopenWith(const Bytes& bytes) {
        ASSERT_TRUE(tables_testing::writeBytes(file("table.dat"), bytes));
        table = platform::File::open(file("table.dat"), "rb");
        // Uses the header size of the last open(), and tbf, recordLength and version stay from
        // there as well. The bytes must therefore begin with a header of the same length, and
        // open() has to run first.
        ASSERT_TRUE(table.seek(static_cast<std::int64_t>(header.size())));
    }

    // The return value is the error level: 0 for a converted block, 2 for a record left out by the
    // filter, 3 or 4 when the send ends. Each call goes on where the last one left the file, so a
    // test that wants the same record again has to open it again.
    std::uint16_t binary(int mode = ovrix::convert::kReadSend, int filter = 1) {
        run.conf._prot = 2;
        return PCread(run, table, recordLength, ovrix::convert::SendData{block}, tbf, fileList, version, mode, filter);
    }
    std::uint16_t esc(int mode = ovrix::convert::kReadSend, int filter = 1) {
        run.conf._prot = 1;
        return PCread(run, table, recordLength, ovrix::convert::SendData{block, &sendText}, tbf, fileList, version,
                      mode, filter);
    }
    // Cut at dataLength, so zeros that PCread drops at the end do not show here. A test that wants
    // to see them compares the block array itself.
    Bytes blockData() const { return Bytes(block.begin(), block.begin() + run.tel.dataLength); }
    Bytes sentText() const { return Bytes(sendBuf.begin(), sendBuf.begin() + widx); }

    Bytes header;
    std::uint16_t recordLength = 0;
    std::uint16_t version = 0;
    std::uint8_t fileList = 0;
    tables::TBF tbf;
    platform::File table;
    std::array<std::uint8_t, ovrix::convert::kBlockData> block{};
    std::array<std::uint8_t, ovrix::convert::kSendBuffer> sendBuf{};
    std::uint16_t widx = 0;
    char ident = 0;
    std::array<char, 6> name{};
    // The tests read sendBuf, widx, ident and name after a conversion, so this has to refer to
    // those members and not to copies of them.
    ovrix::convert::SendText sendText{sendBuf, widx, ident, name};
};

class EachHeaderKind : public TableToTelegram, public ::testing::WithParamInterface<HeaderKind> {};

// By the lengths in EveryShorterRecordConvertsAsFarAsItReaches the full block is 48 bytes. The
// last two belong to ARRY and are zero, and a single record of a send loses such zeros, so 46
// bytes are expected.
TEST_P(EachHeaderKind, BinaryBlockOfEveryFieldKind) {
    open(makeTable(GetParam(), kAllKinds, {kAllKindsRecord}));
    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(blockData(), kAllKindsBlock);
    EXPECT_EQ(run.tel.recordsPerBlock, 1);
    EXPECT_EQ(run.tel.arec, 1u);
    EXPECT_EQ(run.tel._Q_Nummer, 0);
}

TEST_P(EachHeaderKind, BinaryBlockInThePcByteOrder) {
    run.conf.inmo = 0;
    open(makeTable(GetParam(), kAllKinds, {kAllKindsRecord}));
    EXPECT_EQ(binary(), 0);
    // The VARDATA value keeps its length word as the file holds it.
    const Bytes expected = {0x41, 0x62, 0x01, 0x00, 0x00, 0x00, 0x77, 0x78, 0x79, 0x7A, 0x04, 0x03,
                            0x02, 0x01, 0xFE, 0xFF, 0x0D, 0x0C, 0x0B, 0x0A, 0x14, 0x13, 0x12, 0x11,
                            0x18, 0x17, 0x16, 0x15, 0x22, 0x21, 0x32, 0x31, 0x00, 0x03, 0x51, 0x52,
                            0x53, 0x00, 0x06, 0x00, 0x01, 0x00, 0x62, 0x61, 0x64, 0x63};
    EXPECT_EQ(blockData(), expected);
}

TEST_P(EachHeaderKind, EscTextOfEveryFieldKind) {
    open(makeTable(GetParam(), kAllKinds, {kAllKindsRecord}));
    EXPECT_EQ(esc(), 0);
    // Numbers are written in decimal, so 0x2122 becomes 8482. A control byte becomes @ and two
    // digits, which turns the 01 in NAME into @01. DATA loses its length word and filler, leaving
    // 51 52 53 as QRS, and ARRY shows its sub-type high byte first as @00@01.
    const Bytes expected = text({"WARE  ", "S01", "NAMEAb@01", "TEXTwxyz", "DATE16909060", "PRIC-2", "ARTN168496141",
                                 "TOTL1230066625199609624", "FLAG8482", "BITS12594", "DATAQRS", "ARRY@00@01abcd"});
    EXPECT_EQ(sentText(), expected);
    EXPECT_EQ(ident, 'S');
    EXPECT_EQ(std::string(name.data(), 6), "WARE  ");
    EXPECT_EQ(run.tel.arec, 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachHeaderKind, ::testing::Values(HeaderKind::HE922, HeaderKind::HE93),
                         [](const auto& info) { return info.param == HeaderKind::HE922 ? "HE922" : "HE93"; });

// The smallest record of a send on the HDLC link.
GenTable textAndNumber(std::string text, std::int64_t number) {
    // Nine bytes in the file, 5 for NAME and 4 for ARTN. In the block NAME gets a pad byte because
    // its width is odd, which makes ten.
    return makeTable(HeaderKind::HE93, {{"NAME", tables::STRING, 5}, {"ARTN", tables::INTEGER, 6}},
                     {GenRecord{{std::move(text), number}}});
}

TEST_F(TableToTelegram, SingleRecordEndsAtItsLastByteThatIsNotZero) {
    open(textAndNumber("AB", 258));
    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(blockData(), (Bytes{0x41, 0x42, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(run.tel.dataLength, 10);

    // With ARTN at 0, everything behind "AB" is zero: three bytes of NAME, its pad byte and four
    // of ARTN. Those eight are dropped from the ten.
    open(textAndNumber("AB", 0));
    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(run.tel.dataLength, 2);
}

TEST_F(TableToTelegram, ParameterRecordsHaveNoPadBytes) {
    open(textAndNumber("AB", 258));
    // ARTN follows directly at byte 5, so the record has the nine bytes it has in the file.
    EXPECT_EQ(binary(ovrix::convert::kReadParameterRecords), 0);
    EXPECT_EQ(blockData(), (Bytes{0x41, 0x42, 0, 0, 0, 0x00, 0x00, 0x01, 0x02}));
}

TEST_F(TableToTelegram, ParameterRecordsAreBinaryOnTcpLinksToo) {
    open(textAndNumber("AB", 258));
    // Calls PCread directly because binary() would set _prot back to 2. A send text is handed over
    // all the same, and widx staying 0 shows that nothing was written to it.
    run.conf._prot = 1;
    EXPECT_EQ(PCread(run, table, recordLength, ovrix::convert::SendData{block, &sendText}, tbf, 0, version,
                     ovrix::convert::kReadParameterRecords, 1),
              0);
    EXPECT_EQ(blockData(), (Bytes{0x41, 0x42, 0, 0, 0, 0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(widx, 0);
}

TEST_F(TableToTelegram, OtherLettersKeepTheZerosAtTheEnd) {
    // The letter alone does not decide. With 'R' the parameter pass keeps all ten bytes, while a
    // send of the same record drops the zeros and leaves two.
    run.tel._AktIdent = 'R';
    open(textAndNumber("AB", 0));
    EXPECT_EQ(binary(ovrix::convert::kReadParameterPass), 0);
    EXPECT_EQ(run.tel.dataLength, 10);
    open(textAndNumber("AB", 0));
    EXPECT_EQ(binary(ovrix::convert::kReadSend), 0);
    EXPECT_EQ(run.tel.dataLength, 2);
}

// Five records of 30 data bytes, BLCK 100: three to a block, then two.
GenTable fiveRecords() {
    // ARTN takes 4 bytes and NAME 26, both even, so no pad byte is added and the record is 30
    // bytes in the file and in the block.
    GenTable t = makeTable(HeaderKind::HE93, {{"ARTN", tables::INTEGER, 6, true, true}, {"NAME", tables::STRING, 26}});
    for (std::int64_t i = 1; i <= 5; ++i)
        t.records.push_back(GenRecord{{i * 0x01010101, "Article " + std::to_string(i)}});
    return t;
}

Bytes blockRecord(std::int64_t i) {
    // The key is i * 0x01010101, so its four bytes are equal and the byte order does not matter:
    // record 3 starts with 03 03 03 03.
    Bytes b = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
               static_cast<std::uint8_t>(i)};
    const std::string text = "Article " + std::to_string(i);
    b.insert(b.end(), text.begin(), text.end());
    // Fills NAME with zeros up to its full width; in a block of several records the zeros at the
    // end are kept, even those of the last record.
    b.resize(30, 0);
    return b;
}

TEST_F(TableToTelegram, SeveralRecordsToABlockUpToBlck) {
    // Three records take 90 bytes, and a fourth would need 120. The calls below share the open
    // file and the arec count, so their order matters.
    run.conf.blck = 100;
    run.tel.maxrec = 5;
    open(fiveRecords());
    ASSERT_EQ(recordLength, 30);

    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(run.tel.recordsPerBlock, 3);
    Bytes expected;
    for (std::int64_t i = 1; i <= 3; ++i) {
        const Bytes r = blockRecord(i);
        expected.insert(expected.end(), r.begin(), r.end());
    }
    EXPECT_EQ(blockData(), expected);
    EXPECT_EQ(run.tel.arec, 3u);

    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(run.tel.recordsPerBlock, 2);
    expected = blockRecord(4);
    const Bytes fifth = blockRecord(5);
    expected.insert(expected.end(), fifth.begin(), fifth.end());
    EXPECT_EQ(blockData(), expected);
    EXPECT_EQ(run.tel.arec, 5u);

    // Nothing left: the end of the file where a record was wanted.
    EXPECT_EQ(binary(), 3);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::convert::kNoRecord);
    EXPECT_FALSE(table.isOpen());
}

TEST_F(TableToTelegram, RecordsPerBlockStopAtTheRecordTotalAndTheBlockData) {
    run.conf.blck = 100;
    // BLCK would allow three records, but the total asked for is two.
    run.tel.maxrec = 2;
    open(fiveRecords());
    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(run.tel.recordsPerBlock, 2);

    // 1894 bytes of block data hold 63 records of 30 bytes, whatever BLCK asks.
    run.conf.blck = 30000;
    // More records are asked for than the file holds. Reaching its end after at least one record
    // is no error: the call returns 0 with a block of five, where an end of file before the first
    // record returns 3.
    run.tel.maxrec = 1000;
    open(fiveRecords());
    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(run.tel.recordsPerBlock, 5);  // all there are
    EXPECT_EQ(run.tel.dataLength, 150);
}

TEST_F(TableToTelegram, ABlockNeverHoldsMoreRecordsThanFit) {
    // The pad byte has to be counted. Dividing by the 29 bytes of the file would give 65 records,
    // and 65 * 30 = 1950 bytes would pass the 1894 of the block. With 30 it is 63 records and 1890
    // bytes.
    GenTable t = makeTable(HeaderKind::HE93, {{"ARTN", tables::INTEGER, 6}, {"NAME", tables::STRING, 25}});
    for (std::int64_t i = 1; i <= 70; ++i) t.records.push_back(GenRecord{{i, "x"}});
    run.conf.blck = 30000;
    run.tel.maxrec = 70;
    open(t);
    EXPECT_EQ(binary(), 0);
    // 29 data bytes in the file, 30 with the pad byte in the block.
    EXPECT_EQ(run.tel.recordsPerBlock, 1894 / 30);
    EXPECT_EQ(run.tel.dataLength, 1894 / 30 * 30);
}

TEST_F(TableToTelegram, LengthWordsOutOfRangeAreRefused) {
    // The word counts its own two bytes, so 1896 is the largest allowed value for 1894 data bytes.
    // 1897 is just above it, and 1 and 0 are smaller than the word itself. A word of 2, an empty
    // record, is accepted, as the shorter-record test shows with a cut of 0.
    for (const std::uint16_t word : {std::uint16_t{1900}, std::uint16_t{1897}, std::uint16_t{1}, std::uint16_t{0}}) {
        GenTable t = textAndNumber("AB", 258);
        Bytes bytes = tables_testing::headerBytes(t);
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        // Puts more data behind the word than any of these values claims, so the refusal comes
        // from the word and not from the end of the file.
        bytes.resize(bytes.size() + 2000, 0x33);
        open(t);
        reopenWith(bytes);
        EXPECT_EQ(binary(), 3) << word;
        EXPECT_EQ(run.tel._Q_Nummer, ovrix::EDV_BLKLEN) << word;
        EXPECT_FALSE(table.isOpen()) << word;
    }
    EXPECT_NE(debugText().find("PCread: EDV_BLKLEN slen=1900 \n"), std::string::npos);
}

TEST_F(TableToTelegram, TheLongestRecordIsTaken) {
    // The upper limit from the accepted side: 1894 data bytes make a length word of 1896. The
    // width is even, so no pad byte pushes the record over the block.
    GenTable t = makeTable(HeaderKind::HE93, {{"DATA", tables::STRING, 1894}}, {{{std::string(1894, 'x')}}});
    open(t);
    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(run.tel.dataLength, 1894);
}

TEST_F(TableToTelegram, EndOfFileAndCutRecords) {
    GenTable t = textAndNumber("AB", 258);
    t.records.clear();
    open(t);
    EXPECT_EQ(binary(), 3);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::convert::kNoRecord);
    EXPECT_EQ(run.tel._E_level, 3);
    EXPECT_FALSE(table.isOpen());

    // A length word whose data the file does not hold.
    Bytes bytes = tables_testing::headerBytes(t);
    // The word 11 promises nine data bytes and only two follow. This is reported with the same
    // status as a file without records, and the table is closed as well.
    bytes.insert(bytes.end(), {11, 0, 0x41, 0x42});
    reopenWith(bytes);
    EXPECT_EQ(binary(), 3);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::convert::kNoRecord);
    EXPECT_FALSE(table.isOpen());
}

TEST_F(TableToTelegram, EveryShorterRecordConvertsAsFarAsItReaches) {
    const GenTable t = makeTable(HeaderKind::HE93, kAllKinds, {kAllKindsRecord});
    const Bytes full = tables_testing::tableBytes(t);
    // Where each field ends in the record and in the block.
    const std::size_t recordEnds[] = {5, 9, 13, 15, 19, 27, 29, 31, 37, 46};
    const std::size_t blockEnds[] = {6, 10, 14, 16, 20, 28, 30, 32, 38, 48};
    run.tel._AktIdent = 'M';  // no zeros dropped
    // Stops at 45 so that the last entry of blockEnds is never chosen: kAllKindsBlock holds 46
    // bytes, and comparing 48 would read past its end.
    for (std::size_t cut = 0; cut < 46; ++cut) {
        // The header takes 2946 bytes and the length word two, so the record's data starts at
        // 2948. The word is written anew for each cut, or the reader would run into the end of the
        // file.
        Bytes bytes(full.begin(), full.begin() + 2946);
        const auto word = static_cast<std::uint16_t>(cut + 2);
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        bytes.insert(bytes.end(), full.begin() + 2948, full.begin() + 2948 + static_cast<std::ptrdiff_t>(cut));
        open(t);
        reopenWith(bytes);
        EXPECT_EQ(binary(), 0) << cut;
        std::size_t whole = 0;
        for (std::size_t i = 0; i < std::size(recordEnds); ++i)
            if (recordEnds[i] <= cut) whole = blockEnds[i];
        EXPECT_EQ(Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(whole)),
                  Bytes(kAllKindsBlock.begin(), kAllKindsBlock.begin() + static_cast<std::ptrdiff_t>(whole)))
            << cut;
        EXPECT_LE(run.tel.dataLength, 48) << cut;
    }
}

TEST_F(TableToTelegram, KeyFilterLeavesTheRecordOut) {
    // The pairs hold the high half first, so these are the limits 1 and 999.
    const tables::int64_pair one{0, 1}, max{0, 999};
    GenTable t = makeTable(HeaderKind::HE93,
                           {{"ARTN", tables::INTEGER, 6, true, true, false, one, max}, {"NAME", tables::STRING, 4}},
                           {GenRecord{{std::int64_t{1000}, "high"}}, GenRecord{{std::int64_t{5}, "good"}}});
    run.conf.printLevel = 1;
    open(t);
    // Level 2 concerns this record alone: the table stays open behind it, unlike after level 3,
    // and the next call clears the status again.
    EXPECT_EQ(binary(ovrix::convert::kReadSend, ovrix::convert::QTF_FILTER), 2);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::convert::kKeyAboveMaximum);
    EXPECT_EQ(run.tel._E_level, 2);
    EXPECT_EQ(run.tel.recordError, 1);
    EXPECT_NE(out.text().find("Q25112 L2"), std::string::npos) << out.text();

    // The next call reads the next record.
    EXPECT_EQ(binary(ovrix::convert::kReadSend, ovrix::convert::QTF_FILTER), 0);
    EXPECT_EQ(blockData(), (Bytes{0, 0, 0, 5, 'g', 'o', 'o', 'd'}));
    EXPECT_EQ(run.tel._Q_Nummer, 0);
}

TEST_F(TableToTelegram, RefusedValuesEndTheSend) {
    struct Case {
        const char* name;
        GenTable table;
        std::uint16_t level;
        ovrix::Status status;
    };
    const Case cases[] = {
        {"VardataAboveItsField",
         makeTable(HeaderKind::HE93, {{"ARTN", tables::INTEGER, 4}, {"DATA", tables::VARDATA, 4}},
                   {GenRecord{{std::int64_t{1}, Bytes{0x10, 0x20}}}}),
         3, ovrix::convert::kVardataTooLong},
        {"VarTypeSeven",
         makeTable(HeaderKind::HE93, {{"ARRY", tables::VARSTRUCT, 8}}, {GenRecord{{Bytes{0x07, 0x00, 0x01, 0x02}}}}), 4,
         ovrix::convert::kVarTypeRefused},
        {"Weight",
         makeTable(HeaderKind::HE93, {{"ARTN", tables::INTEGER, 4}, {"GEWI", tables::GEWICHT, 6}},
                   {GenRecord{{std::int64_t{1}, std::int64_t{2}}}}),
         4, ovrix::convert::EDV_ATRTYP},
    };
    for (const Case& c : cases) {
        Bytes bytes = tables_testing::tableBytes(c.table);
        // The patch is tied to the case by its name, so renaming the case means changing it here
        // too.
        if (std::string(c.name) == "VardataAboveItsField") {
            // The length word of the value (big-endian) claims 5 bytes.
            bytes[2946 + 2 + 2] = 0x00;
            bytes[2946 + 2 + 3] = 0x05;
        }
        open(c.table);
        reopenWith(bytes);
        EXPECT_EQ(binary(), c.level) << c.name;
        EXPECT_EQ(run.tel._Q_Nummer, c.status) << c.name;
        // The binary call has used up the record, so the file is set up again for the text form.
        reopenWith(bytes);
        // The two forms differ on one case: a VARDATA length above its field ends the binary send
        // with level 3, but the text form returns 0. The other two cases are refused alike.
        EXPECT_EQ(esc(), c.status == ovrix::convert::kVardataTooLong ? 0 : c.level) << c.name;
    }
}

TEST_F(TableToTelegram, TheMostSevereErrorOfABlockStays) {
    // A refused value in the first record and a filtered key in the second:
    // the block ends the send.
    const tables::int64_pair one{0, 1}, max{0, 999};
    GenTable t = makeTable(HeaderKind::HE93,
                           {{"ARTN", tables::INTEGER, 6, true, true, false, one, max}, {"DATA", tables::VARDATA, 4}},
                           {GenRecord{{std::int64_t{5}, Bytes{1, 2}}}, GenRecord{{std::int64_t{1000}, Bytes{1, 2}}}});
    Bytes bytes = tables_testing::tableBytes(t);
    // ARTN is four bytes wide here, so the value's length word is at 2952 and 2953, and this is
    // its low byte.
    bytes[2946 + 2 + 4 + 1] = 0x09;  // first record's VARDATA claims 9 bytes
    run.conf.blck = 20;
    run.tel.maxrec = 2;
    open(t);
    reopenWith(bytes);
    // The first record gives level 3 and the second level 2. The later, milder error must not
    // replace the first, or the caller would take the block for one with a record merely left out.
    EXPECT_EQ(binary(ovrix::convert::kReadSend, ovrix::convert::QTF_FILTER), 3);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::convert::kVardataTooLong);
}

TEST_F(TableToTelegram, FileListTakesEachValueFromItsPlaceInTheFile) {
    // The file holds the fields in another order, one at a narrower width,
    // and lacks one of the scale's.
    GenTable t = makeTable(HeaderKind::HE93,
                           {{"NAME", tables::STRING, 6}, {"PRIC", tables::GELD, 4}, {"ARTN", tables::INTEGER, 6}},
                           {GenRecord{{"Pear", std::int64_t{-3}, std::int64_t{0x01020304}}}});
    scaleFields({{"ARTN", tables::INTEGER, 6},
                 {"PRIC", tables::GELD, 6},
                 {"MISS", tables::INTEGER, 4},
                 {"NAME", tables::STRING, 5}});
    open(t, false);
    // Only this binary case sets fileList. The text tests with differing lists leave it at 0 and
    // still find each value by the file's layout.
    fileList = 1;
    EXPECT_EQ(binary(), 0);
    const Bytes expected = {0x01, 0x02, 0x03, 0x04,               // ARTN
                            0xFF, 0xFF, 0xFF, 0xFD,               // PRIC widened with its sign
                            0x00, 0x00,                           // MISS
                            'P',  'e',  'a',  'r',  0x00, 0x00};  // NAME cut to 5, its pad byte
    // Compares the block itself, because the two zeros at the end of NAME are not counted in
    // dataLength.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 16), expected);
}

TEST_F(TableToTelegram, EscTextOfTheSmallestRecord) {
    open(textAndNumber("AB", 258));
    EXPECT_EQ(esc(), 0);
    EXPECT_EQ(sentText(), text({"WARE  ", "S01", "NAMEAB", "ARTN258"}));
}

TEST_F(TableToTelegram, NumbersBySignAndKind) {
    // All four values have every bit set. The text shows the INTBFHX fields without a sign,
    // 4294967295 for four bytes and 65535 for two, and INTEGER and GELD as -1. The binary form
    // does not tell them apart.
    GenTable t = makeTable(HeaderKind::HE93,
                           {{"HEXV", tables::INTBFHX, 6},
                            {"ARTN", tables::INTEGER, 6},
                            {"SHRT", tables::INTBFHX, 4},
                            {"SIGN", tables::GELD, 4}},
                           {GenRecord{{std::int64_t{-1}, std::int64_t{-1}, std::int64_t{-1}, std::int64_t{-1}}}});
    open(t);
    EXPECT_EQ(esc(), 0);
    EXPECT_EQ(sentText(), text({"WARE  ", "S01", "HEXV4294967295", "ARTN-1", "SHRT65535", "SIGN-1"}));
    open(t);
    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(blockData(), Bytes(12, 0xFF));
}

TEST_F(TableToTelegram, EscTextOfAbsentAndEmptyFields) {
    const tables::int64_pair one{0, 1};
    // The file has neither key, and an empty VARDATA value.
    GenTable t = makeTable(HeaderKind::HE93, {{"NAME", tables::STRING, 4}, {"DATA", tables::VARDATA, 6}},
                           {GenRecord{{"ab", Bytes{}}}});
    scaleFields({{"KEY1", tables::INTEGER, 6, true, true, false, one},
                 {"KEY8", tables::INTEGER, 12, true, true, false, tables::fromInt64(-5000000000)},
                 {"OPTN", tables::INTEGER, 6, true, false},
                 {"NAME", tables::STRING, 4},
                 {"DATA", tables::VARDATA, 6},
                 {"NOTS", tables::STRING, 4, false}});
    open(t, false);
    EXPECT_EQ(esc(), 0);
    // An absent key is sent with its minimum, 1 and -5000000000, while the absent OPTN leaves no
    // trace. The empty string at the end stands for a lone ESC, a field without even its symbol.
    EXPECT_EQ(sentText(), text({"WARE  ", "S01", "KEY11", "KEY8-5000000000", "NAMEab", ""}));
}

TEST_F(TableToTelegram, EscTextReadsAFileNumberAtItsOwnWidth) {
    // PRIC is two bytes in the file and wider on the scale. A four-byte read would take in NEXT as
    // well, and F9 FF 01 01 would give 16908281 instead of -7.
    GenTable t = makeTable(HeaderKind::HE93, {{"PRIC", tables::GELD, 4}, {"NEXT", tables::INTEGER, 4}},
                           {GenRecord{{std::int64_t{-7}, std::int64_t{0x0101}}}});
    scaleFields({{"PRIC", tables::GELD, 9}, {"NEXT", tables::INTEGER, 4}});
    open(t, false);
    EXPECT_EQ(esc(), 0);
    EXPECT_EQ(sentText(), text({"WARE  ", "S01", "PRIC-7", "NEXT257"}));
}

TEST_F(TableToTelegram, EscTextOfTheEco1Code) {
    GenTable t =
        makeTable(HeaderKind::HE93, {{"ECO1", tables::VARSTR, 13}}, {GenRecord{{std::string("0BC123456789A")}}});
    run.conf.scaleVersion = 249;
    open(t);
    EXPECT_EQ(esc(), 0);
    // For this scale version the second and third characters, BC, move to the end of the code, and
    // the rest closes up.
    EXPECT_EQ(sentText(), text({"WARE  ", "S01", "ECO10123456789ABC"}));

    // The same generation on both sides, and a value without a layout.
    run.conf.scaleVersion = 250;
    open(t);
    EXPECT_EQ(esc(), 0);
    EXPECT_EQ(sentText(), text({"WARE  ", "S01", "ECO10BC123456789A"}));
}

TEST_F(TableToTelegram, TheSendTextNeverPassesItsBuffer) {
    // 90 texts of 21 control bytes: 6120 characters escaped.
    GenTable t = makeTable(HeaderKind::HE93, {});
    GenRecord r;
    for (int i = 0; i < 90; ++i) {
        // Each field takes 68 characters: 4 for the symbol, 21 * 3 for the escaped bytes and one
        // ESC. In the file the record is 90 * 21 = 1890 bytes, within the 1894 allowed, so it is
        // read without error and only the text is too long.
        t.fields.push_back({ovrix::strf("F%03d", i), tables::STRING, 21});
        r.values.push_back(std::string(21, '\x01'));
    }
    t.records.push_back(r);
    open(t);
    EXPECT_EQ(esc(), 4);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::convert::kSendTextFull);
    EXPECT_LE(widx, ovrix::convert::kSendBuffer);
    // Whole fields only: the text ends with an ESC.
    EXPECT_EQ(sendBuf[widx - 1], ESC);
}

TEST_F(TableToTelegram, EscTextFilterLeavesTheRecordOut) {
    const tables::int64_pair one{0, 1}, max{0, 999};
    GenTable t = makeTable(HeaderKind::HE93, {{"ARTN", tables::INTEGER, 6, true, true, false, one, max}},
                           {GenRecord{{std::int64_t{0}}}});
    open(t);
    EXPECT_EQ(esc(ovrix::convert::kReadSend, ovrix::convert::QTF_FILTER), 2);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::convert::kKeyBelowMinimum);
    // The symbol of the refused key is already in the text when the filter strikes. Level 2
    // therefore does not mean an empty buffer, and a caller has to go by the return value.
    EXPECT_EQ(sentText(), text({"WARE  ", "S01", "ARTN"}));
}

TEST_F(TableToTelegram, ParameterPassLogsTheValueText) {
    run.cmdpar.parf = "P1";
    run.tel._AktIdent = 'H';
    run.conf.printLevel = 1;
    GenTable t = makeTable(
        HeaderKind::HE93, {{"ARNU", tables::INTEGER, 6}, {"MENG", tables::INTEGER, 4}, {"NAME", tables::STRING, 4}},
        {GenRecord{{std::int64_t{12}, std::int64_t{0}, "x"}}, GenRecord{{std::int64_t{3}, std::int64_t{-4}, "y"}}});
    open(t);
    // The text form takes the first record and the binary form the second, so both are shown to
    // log. MENG is missing from the first line because its value is 0.
    EXPECT_EQ(esc(ovrix::convert::kReadParameterPass), 0);
    EXPECT_EQ(binary(ovrix::convert::kReadParameterPass), 0);
    const std::string logged = out.text();
    EXPECT_NE(logged.find("P1( ARNU: 12  )"), std::string::npos) << logged;
    EXPECT_NE(logged.find("P1( ARNU: 3 MENG: -4  )"), std::string::npos) << logged;

    // A send's parameter pass keeps it to itself.
    out.clear();
    run.tel._AktIdent = 'R';
    open(t);
    EXPECT_EQ(esc(ovrix::convert::kReadParameterPass), 0);
    EXPECT_EQ(out.text().find("P1("), std::string::npos);
}

TEST_F(TableToTelegram, SendCopiesEveryRecordIntoTheStatusFile) {
    run.conf.blck = 100;
    run.tel.maxrec = 5;
    open(fiveRecords());
    run.files.status = platform::File::open(file("status.dat"), "w+b");
    // Seven bytes already in the file show that the copies go in at the current position and not
    // at the start.
    ASSERT_TRUE(run.files.status.write(std::string(7, 'h')));

    EXPECT_EQ(binary(), 0);
    // Set back to the block's first status record, where the answers go.
    EXPECT_EQ(run.files.status.tell(), 7);
    // The length of one status record, not of the three just written: 10 bytes in front and 30 of
    // data.
    EXPECT_EQ(run.files.pendingStatusLength, 40);
    // The position was set back to 7, so without this the second block's copies would overwrite
    // those of the first.
    run.files.status.seekEnd();
    EXPECT_EQ(binary(), 0);
    EXPECT_EQ(run.files.status.tell(), 7 + 3 * 40);
    run.files.status.close();

    const Bytes bytes = tables_testing::readBytes(file("status.dat"));
    ASSERT_EQ(bytes.size(), 7u + 5 * 40);
    for (std::int64_t i = 1; i <= 5; ++i) {
        // The third record starts at 87: its length word is there, the two zero numbers are at 89
        // and 93, ARTN is at 97 and NAME at 101.
        const std::size_t at = 7 + static_cast<std::size_t>(i - 1) * 40;
        EXPECT_EQ(tables_testing::u16At(bytes, at), 40) << i;
        EXPECT_EQ(tables_testing::u32At(bytes, at + 2), 0u) << i;
        EXPECT_EQ(tables_testing::u32At(bytes, at + 6), 0u) << i;
        EXPECT_EQ(tables_testing::u32At(bytes, at + 10), static_cast<std::uint32_t>(i * 0x01010101)) << i;
        EXPECT_EQ(bytes[at + 14], 'A') << i;
    }
}

TEST_F(TableToTelegram, TheTextFormCopiesItsRecordToo) {
    open(textAndNumber("AB", 258));
    run.files.status = platform::File::open(file("status.dat"), "w+b");
    EXPECT_EQ(esc(), 0);
    EXPECT_EQ(run.files.status.tell(), 0);
    run.files.status.close();
    const Bytes bytes = tables_testing::readBytes(file("status.dat"));
    // The length 19 is 10 bytes in front plus the 9 of the record. The data is copied as the file
    // holds it, so 258 reads 02 01 00 00 and NAME has no pad byte, whatever form was sent.
    EXPECT_EQ(bytes, (Bytes{19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'B', 0, 0, 0, 2, 1, 0, 0}));
}

TEST_F(TableToTelegram, ProgressLinesOfASend) {
    run.conf.printLevel = 2;
    run.tel.maxrec = 5;
    run.tel._ablk = 3;
    open(fiveRecords());
    EXPECT_EQ(binary(), 0);
    // key1 is the ARTN of the record at hand, 0x01010101 in decimal. The second line shows
    // 0x02020202, so the binary call took one record and the text form went on with the next.
    EXPECT_NE(out.text().find("maxrec=5 ablk=4 arec=0 key1=16843009 key2=0 key3=0"), std::string::npos) << out.text();
    out.clear();
    EXPECT_EQ(esc(), 0);
    EXPECT_NE(out.text().find("maxrec=5 ablk=3 arec=4 key1=33686018 key2=0 key3=0"), std::string::npos) << out.text();
}

}  // namespace
