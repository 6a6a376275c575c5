// The parameter field of a command: from the options, the TIME table's
// payload, and from parameter files and data-file headers made by the table
// generator.
#include "ovrix_control/parameter_field.h"

#include <string>
#include <vector>

#include "control_fixture.h"
#include "ovrix_convert/statuses.h"
#include "tables_testing/table_gen.h"

namespace {

using ovrix::control::kParameterFieldError;
using tables::HeaderKind;
using tables_testing::Bytes;
using tables_testing::GenField;
using tables_testing::GenRecord;
using tables_testing::GenTable;
using tables_testing::makeTable;

// Options of a command and the parameter field they must produce. pext and field are std::string
// because one case builds them at the full length of 232.
struct OptionCase {
    const char* name;
    const char* ptab;
    const char* ptyp;
    std::string pext;
    std::string field;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class FromOptions : public ovrix_testing::ControlFixture, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(FromOptions, Fill) {
    const OptionCase& c = GetParam();
    ovrix::CmdPar options;
    options.ptab = c.ptab;
    options.ptyp = c.ptyp;
    options.pext = c.pext;
    ovrix::QtrFile transfer;
    // Leftovers of an earlier transfer: the call has to replace the text and its length and reset
    // the write position, even in the case "Nothing", where no option is given.
    transfer.P_Feld = "old";
    transfer.P_len = 3;
    transfer.lastWritePosition = 4711;
    EXPECT_EQ(ovrix::control::qtr_tpar(run, transfer, options), 0);
    EXPECT_EQ(transfer.P_Feld, c.field);
    EXPECT_EQ(transfer.P_len, static_cast<std::int32_t>(c.field.size()));
    EXPECT_EQ(transfer.lastWritePosition, 0u);
}

// Table and type are each padded or cut to six characters, so "ART" and "X" make a field of 12.
// The extension is taken unpadded, and only when no table is given; at 232 characters it fills the
// field exactly.
INSTANTIATE_TEST_SUITE_P(Options, FromOptions,
                         ::testing::Values(OptionCase{"TableAndType", "ART", "X", "", "ART   X     "},
                                           OptionCase{"TypeAlone", "", "X", "", "X     "},
                                           OptionCase{"TableAlone", "WARE", "", "", "WARE  "},
                                           OptionCase{"SixCharactersTaken", "ARTICLE", "TYPE123", "", "ARTICLTYPE12"},
                                           OptionCase{"ExtensionWhole", "", "", "DELALL 12", "DELALL 12"},
                                           OptionCase{"ExtensionIgnoredBesideATable", "ART", "", "DELALL", "ART   "},
                                           OptionCase{"ExtensionFillsTheField", "", "", std::string(232, 'e'),
                                                      std::string(232, 'e')},
                                           OptionCase{"Nothing", "", "", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// One character past the limit of 232 is refused as a whole. The field stays empty with length 0
// instead of holding a cut extension, and the message gives both lengths.
TEST_F(ControlFixtureTest, AnExtensionBeyondTheFieldIsRefused) {
    ovrix::CmdPar options;
    options.pext = std::string(233, 'e');
    ovrix::QtrFile transfer;
    EXPECT_EQ(ovrix::control::qtr_tpar(run, transfer, options), kParameterFieldError);
    EXPECT_EQ(transfer._E_Status, kParameterFieldError);
    EXPECT_EQ(transfer._E_level, 3);
    EXPECT_EQ(transfer.P_len, 0);
    EXPECT_TRUE(transfer.P_Feld.empty());
    EXPECT_EQ(transfer.messageText, "P_len=233, max=232");
}

// A scale's type letter and program version, and the bytes the TIME table's parameter field must
// have for it.
struct TimeCase {
    const char* name;
    char type;
    std::uint16_t version;
    Bytes payload;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeTable : public ovrix_testing::ControlFixture, public ::testing::WithParamInterface<TimeCase> {};

// Time-out 0x0102, menu 0x0304, third value 0x05060708, the scale's numbers
// most significant byte first.
TEST_P(TimeTable, PayloadByScaleProgram) {
    const TimeCase& c = GetParam();
    run.conf.scaleType = c.type;
    run.conf.scaleVersion = c.version;
    run.conf.inmo = 1;
    ovrix::DevfRec device;
    device.SOUT = 0x0102;
    device.AUSW = 0x05060708;
    ovrix::QtrFile transfer;
    // The table name switches the filling on; with another name the call changes nothing, as the
    // end of the next test shows.
    transfer._D_Name = "TIME";
    EXPECT_EQ(ovrix::control::time_table_fill(run, transfer, device, 0x0304), 0);
    EXPECT_EQ(device.MENU, 0x0304);
    EXPECT_EQ(Bytes(transfer.P_Feld.begin(), transfer.P_Feld.end()), c.payload);
    EXPECT_EQ(transfer.P_len, static_cast<std::int32_t>(c.payload.size()));
}

// Every byte of the three inputs differs, so the layouts show order and width. A is time-out, menu
// and the low half of the third value; B has eight zero bytes after the time-out; C puts the menu
// first and carries all four bytes of the third value.
const Bytes kLayoutA = {0x01, 0x02, 0x03, 0x04, 0x07, 0x08};
const Bytes kLayoutB = {0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x04, 0x07, 0x08};
const Bytes kLayoutC = {0x03, 0x04, 0x01, 0x02, 0x05, 0x06, 0x07, 0x08};

// The versions sit on the layout borders. Type 'S' takes A from 250 and B at 249 down to 160, with
// C at 150; type 'A' takes A from 281, B from 206 to 280 and C at 205. Another type gets C even at
// version 999.
INSTANTIATE_TEST_SUITE_P(Scales, TimeTable,
                         ::testing::Values(TimeCase{"S300", 'S', 300, kLayoutA}, TimeCase{"S250", 'S', 250, kLayoutA},
                                           TimeCase{"S249", 'S', 249, kLayoutB}, TimeCase{"S200", 'S', 200, kLayoutB},
                                           TimeCase{"S160", 'S', 160, kLayoutB}, TimeCase{"S150", 'S', 150, kLayoutC},
                                           TimeCase{"A281", 'A', 281, kLayoutA}, TimeCase{"A280", 'A', 280, kLayoutB},
                                           TimeCase{"A206", 'A', 206, kLayoutB}, TimeCase{"A205", 'A', 205, kLayoutC},
                                           TimeCase{"OtherType", 'B', 999, kLayoutC}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlFixtureTest, TimeTableTimeoutAndMenuFromTheRun) {
    run.conf.scaleType = 'S';
    run.conf.scaleVersion = 300;
    run.conf.inmo = 0;
    run.conf._tmo_exec = 70000;
    ovrix::DevfRec device;
    device.MENU = 7;
    device.AUSW = 100;
    ovrix::QtrFile transfer;
    transfer._D_Name = "TIME";
    // No menu time keeps the device's; SOUT 0 sends the low 16 bits of the
    // execution time-out (70000 - 65536 = 4464).
    EXPECT_EQ(ovrix::control::time_table_fill(run, transfer, device, -1), 0);
    // With inmo 0 the numbers go least significant byte first: 4464 is 0x1170 and is sent as 0x70,
    // 0x11, then menu 7 and third value 100 in two bytes each.
    EXPECT_EQ(Bytes(transfer.P_Feld.begin(), transfer.P_Feld.end()), (Bytes{0x70, 0x11, 7, 0, 100, 0}));

    ovrix::QtrFile other;
    other._D_Name = "WARE";
    other.P_Feld = "keep";
    other.P_len = 4;
    // Menu time 9 is handed over, yet for a table other than TIME neither the field nor the
    // device's MENU, still 7, may change.
    EXPECT_EQ(ovrix::control::time_table_fill(run, other, device, 9), 0);
    EXPECT_EQ(other.P_Feld, "keep");
    EXPECT_EQ(device.MENU, 7);
}

// A parameter file of key marks and ranges, as an 'R' command reads it.
const std::vector<GenField> kKeyMarkFields = {{"CONF", tables::INTEGER, 1},
                                              {"MINI", tables::INTEGER, 9},
                                              {"MAXI", tables::INTEGER, 9},
                                              {"SYMB", tables::STRING, 5},
                                              {"KEYF", tables::INTEGER, 1}};
// The values stand in the order of kKeyMarkFields. A mark of 1 puts the symbol into the parameter
// field; a range of 1 puts lower and upper into the run's key ranges. The two are independent, so
// a record can ask for both or neither.
GenRecord keyMark(std::int64_t mark, std::int64_t lower, std::int64_t upper, const char* symbol, std::int64_t range) {
    return GenRecord{{mark, lower, upper, std::string(symbol), range}};
}

// Starts every test as an 'R' command for table WARE on the HDLC link, with numbers most
// significant byte first. A test changes the command, link or byte order it needs before it calls
// check().
class FromFiles : public ovrix_testing::ControlFixture {
protected:
    FromFiles() {
        run.conf.inmo = 1;
        run.conf._prot = 2;
        run.conf.scaleType = 'S';
        run.conf.scaleVersion = 250;
        transfer.commandLetter = 'R';
        transfer._D_Name = "WARE";
        transfer._fsw = file("ware.dat");
        run.tel.tableName = "WARE  ";
        run.tel.scaleNumber = 1;
    }
    // Reuses one file name, so a second call in a test replaces the first file. A failed ASSERT
    // here leaves only this helper: the path is then not set and the test itself runs on.
    void parameterFile(const GenTable& t) {
        ASSERT_TRUE(tables_testing::writeTable(file("param.dat"), t));
        transfer.parameterFile = file("param.dat");
    }
    ovrix::Status check() { return ovrix::control::send_file_check(run, transfer, &sendText); }

    ovrix::QtrFile transfer;
    std::array<std::uint8_t, ovrix::convert::kSendBuffer> sendBuf{};
    std::uint16_t widx = 0;
    char ident = 0;
    std::array<char, 6> name{};
    // Works on the four members above, which is why tests can read the written text from sendBuf
    // and widx after check(). Members are initialised in the order of declaration, so this one has
    // to stay last.
    ovrix::convert::SendText sendText{sendBuf, widx, ident, name};
};

// No ware.dat is written here, so a send that tried to open its data file would fail. A field
// already filled from the options has to come through untouched.
TEST_F(FromFiles, ASendWithoutParameterFileNeedsNothing) {
    transfer.commandLetter = 'S';
    transfer.P_Feld = "DELALL";
    transfer.P_len = 6;
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(transfer.P_Feld, "DELALL");
    EXPECT_FALSE(run.files.data.isOpen());
}

TEST_F(FromFiles, KeyMarksOfAParameterFile) {
    parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields,
                            {keyMark(1, 0, 0, "ARNU", 0), keyMark(0, 0, 0, "NAME", 0), keyMark(1, 0, 0, "PRIC", 0)}));
    EXPECT_EQ(check(), 0);
    // Marked symbols are joined with commas and closed by a semicolon: 4 + 1 + 4 + 1 gives the
    // length of 10. NAME has mark 0 and is left out.
    EXPECT_EQ(transfer.P_Feld, "ARNU,PRIC;");
    EXPECT_EQ(transfer.P_len, 10);
    EXPECT_FALSE(run.files.data.isOpen());
    // The parameter file's field list is the transfer's.
    EXPECT_EQ(run.tel._Q_Feldanz, 5);
    // Index 3 is the fourth field of kKeyMarkFields, so the file's order is kept.
    EXPECT_EQ(run.tel.attributes[3].symbol, tables::symbolBytes("SYMB"));
}

// Without a marked symbol the closing semicolon is dropped too, so the length is 0 and not 1.
TEST_F(FromFiles, NoKeyMarkLeavesTheFieldEmpty) {
    parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields, {keyMark(0, 0, 0, "ARNU", 0)}));
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(transfer.P_len, 0);
    EXPECT_TRUE(transfer.P_Feld.empty());
}

// The run has room for five key ranges. The first part fills all of them with values beyond 16
// bits and with negative lower limits, so a lost sign or a cut number would show.
TEST_F(FromFiles, KeyRangesUpToTheTablesLimit) {
    std::vector<GenRecord> records;
    const char* symbols[] = {"ARNU", "ABNU", "WGNU", "PRIC", "MENG", "LAST"};
    for (int i = 0; i < 5; ++i) records.push_back(keyMark(0, -100000 * (i + 1), 70000 + i, symbols[i], 1));
    parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields, records));
    EXPECT_EQ(check(), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(run.tel.keyRanges[i].symbol, tables::symbolBytes(symbols[i])) << i;
        EXPECT_EQ(run.tel.keyRanges[i].lower, -100000 * (i + 1)) << i;
        EXPECT_EQ(run.tel.keyRanges[i].upper, 70000 + i) << i;
    }

    // A sixth range stops the reading: the marks before it are kept.
    run.tel.keyRanges = {};
    records.push_back(keyMark(1, 1, 2, symbols[5], 1));
    records.push_back(keyMark(1, 1, 2, "MORE", 0));
    records[0] = keyMark(1, -1, 1, symbols[0], 1);
    parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields, records));
    EXPECT_EQ(check(), ovrix::control::kTooManyKeyRanges);
    // LAST is the sixth range, yet its own mark was taken before its range was turned down; MORE,
    // one record later, is not read. Unlike a field that is too long, this error keeps the text
    // gathered so far.
    EXPECT_EQ(transfer.P_Feld, "ARNU,LAST;");
    EXPECT_EQ(run.tel.keyRanges[4].symbol, tables::symbolBytes("MENG"));
    EXPECT_FALSE(run.files.data.isOpen());
}

TEST_F(FromFiles, ARecordTheKeyFilterLeavesOutGivesNothing) {
    // An 'R' on the HDLC link whose first field is a key with a range of 1 to 1.
    std::vector<GenField> fields = kKeyMarkFields;
    fields[0].key = true;
    run.tel._AktIdent = 'R';
    run.tel.keyRanges[0] = {tables::symbolBytes("CONF"), 1, 1};
    parameterFile(makeTable(HeaderKind::HE93, fields, {keyMark(0, 5, 6, "AAAA", 1), keyMark(1, 0, 0, "BBBB", 0)}));
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(transfer.P_Feld, "BBBB;");
    // AAAA asks for a range of 5 to 6, but its CONF of 0 lies outside 1 to 1, so slot 1 stays
    // empty. BBBB has CONF 1, passes the filter and has its mark taken.
    EXPECT_EQ(run.tel.keyRanges[1].symbol[0], 0);
}

TEST_F(FromFiles, KeyMarksInThePcByteOrderToo) {
    run.conf.inmo = 0;
    // The limits are picked to expose a wrong byte order: 0x01020304 would turn into 0x04030201,
    // and -5 would lose its sign.
    parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields, {keyMark(1, -5, 0x01020304, "ARNU", 1)}));
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(transfer.P_Feld, "ARNU;");
    EXPECT_EQ(run.tel.keyRanges[0].lower, -5);
    EXPECT_EQ(run.tel.keyRanges[0].upper, 0x01020304);
}

TEST_F(FromFiles, KeyMarksOnATcpLinkAreReadTheSameWay) {
    run.conf._prot = 1;
    parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields, {keyMark(1, 0, 0, "ARNU", 0)}));
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(transfer.P_Feld, "ARNU;");
    // An 'R' writes no Esc text on TCP either; the marks go into the parameter field alone. A
    // fetch on the same link does write to the send buffer, as a later test shows.
    EXPECT_EQ(widx, 0);
}

TEST_F(FromFiles, KeyMarksOfEitherHeaderKindWhateverTheHeaderCounts) {
    // The older header and a header that counts no record give the marks
    // the file holds, as a whole header of today does.
    for (const HeaderKind kind : {HeaderKind::HE922, HeaderKind::HE93}) {
        for (const std::optional<std::uint32_t> count :
             {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0}}) {
            SCOPED_TRACE(::testing::PrintToString(kind) + (count ? " counting 0" : ""));
            GenTable t =
                makeTable(kind, kKeyMarkFields,
                          {keyMark(1, 0, 0, "ARNU", 0), keyMark(0, 3, 9, "WGNU", 1), keyMark(1, 0, 0, "PRIC", 0)});
            t.recordCount = count;
            parameterFile(t);
            // Cleared for each round, otherwise the WGNU range of the round before would satisfy
            // the checks below. The field is not cleared, so check() has to replace its text and
            // not append to it.
            run.tel.keyRanges = {};
            EXPECT_EQ(check(), 0);
            EXPECT_EQ(transfer.P_Feld, "ARNU,PRIC;");
            // The range comes from the second record but lands in slot 0: slots are filled in the
            // order in which ranges appear, not by record number.
            EXPECT_EQ(run.tel.keyRanges[0].symbol, tables::symbolBytes("WGNU"));
            EXPECT_EQ(run.tel.keyRanges[0].upper, 9);
            EXPECT_FALSE(run.files.data.isOpen());
        }
    }
}

TEST_F(FromFiles, KeyMarksThatWouldNotFitAreRefused) {
    std::vector<GenRecord> records;
    // Each mark takes five characters, four for the symbol and one for its separator. 46 marks
    // make 230 and fit into 232; the 47th would make 235. The same symbol may repeat and is
    // counted every time.
    for (int i = 0; i < 46; ++i) records.push_back(keyMark(1, 0, 0, "ARNU", 0));
    parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields, records));
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(transfer.P_len, 230);

    records.push_back(keyMark(1, 0, 0, "ARNU", 0));
    parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields, records));
    transfer.P_Feld.clear();
    EXPECT_EQ(check(), kParameterFieldError);
    EXPECT_EQ(transfer._E_Status, kParameterFieldError);
    EXPECT_EQ(transfer._E_level, 3);
    EXPECT_TRUE(transfer.P_Feld.empty());
    // The length has to fall from the 230 of the first round to 0, so a refused field does not
    // keep an old length beside an empty text.
    EXPECT_EQ(transfer.P_len, 0);
    EXPECT_FALSE(run.files.data.isOpen());
}

TEST_F(FromFiles, SymbolsOfTheDataFileWithoutParameterFile) {
    // With no parameter file an 'R' names the fields of the data file itself. The header is
    // enough, as this table has no records. INTL, whose first flag is false, is left out of the
    // list.
    ASSERT_TRUE(tables_testing::writeTable(
        transfer._fsw,
        makeTable(HeaderKind::HE93,
                  {{"ARNU", tables::INTEGER, 6}, {"INTL", tables::INTEGER, 4, false}, {"NAME", tables::STRING, 20}})));
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(transfer.P_Feld, "ARNU,NAME;");
    EXPECT_EQ(transfer.P_len, 10);
    EXPECT_FALSE(run.files.data.isOpen());
}

TEST_F(FromFiles, SymbolsThatWouldNotFitAreRefused) {
    std::vector<GenField> fields;
    // Counting from 100 keeps each name at four characters, F100 to F146, so 47 fields need 47 * 5
    // = 235 characters. Without the last one the 230 fit.
    for (int i = 0; i < 47; ++i) fields.push_back({"F" + std::to_string(100 + i), tables::INTEGER, 4});
    ASSERT_TRUE(tables_testing::writeTable(transfer._fsw, makeTable(HeaderKind::HE93, fields)));
    EXPECT_EQ(check(), kParameterFieldError);
    EXPECT_EQ(transfer._E_level, 3);

    fields.pop_back();
    ASSERT_TRUE(tables_testing::writeTable(transfer._fsw, makeTable(HeaderKind::HE93, fields)));
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(transfer.P_len, 230);
    EXPECT_EQ(transfer.P_Feld.back(), ';');
}

// A fetch with a parameter file sends its first record with the request.
GenTable requestRecords() {
    // The second record is there to prove that it is not sent: neither its 9 nor its "zz" may show
    // up in the results below.
    return makeTable(HeaderKind::HE93, {{"ARNU", tables::INTEGER, 6}, {"NAME", tables::STRING, 3}},
                     {GenRecord{{std::int64_t{0x01020304}, "ab"}}, GenRecord{{std::int64_t{9}, "zz"}}});
}

TEST_F(FromFiles, TheFirstRecordAsBlockDataOnTheHdlcLink) {
    transfer.commandLetter = 'H';
    run.tel._AktIdent = 'H';
    parameterFile(requestRecords());
    EXPECT_EQ(check(), 0);
    // The number takes four bytes, and the three-character text four with its zero padding. The
    // length 8 must be given because the text holds zero bytes, and the literal is split because
    // "ab" would otherwise be read as more digits of the hex escape before it.
    EXPECT_EQ(transfer.P_Feld, std::string("\x01\x02\x03\x04"
                                           "ab\0\0",
                                           8));
    EXPECT_EQ(transfer.P_len, 8);
}

TEST_F(FromFiles, TheFirstRecordAsEscTextOnTheTcpLink) {
    transfer.commandLetter = 'H';
    run.tel._AktIdent = 'H';
    run.conf._prot = 1;
    parameterFile(requestRecords());
    EXPECT_EQ(check(), 0);
    // On TCP the record does not go into the parameter field. It stands in the send buffer as
    // text: table name, command letter with the two-digit scale number, then symbol and value
    // pairs between Esc characters. 0x01020304 appears as decimal 16909060.
    EXPECT_EQ(transfer.P_len, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sendBuf.data()), widx),
              "WARE  \x1bH01\x1b"
              "ARNU16909060\x1bNAMEab\x1b");
}

TEST_F(FromFiles, RecordDataThatWouldNotFitIsRefused) {
    transfer.commandLetter = 'H';
    run.tel._AktIdent = 'H';
    // A single text field of 233 characters is already longer than the 232 the parameter field
    // holds, so the limit applies to record data as it does to marks and symbols.
    parameterFile(makeTable(HeaderKind::HE93, {{"NAME", tables::STRING, 233}}, {GenRecord{{std::string(233, 'n')}}}));
    EXPECT_EQ(check(), kParameterFieldError);
    EXPECT_EQ(transfer._E_level, 3);
    EXPECT_TRUE(transfer.P_Feld.empty());
}

TEST_F(FromFiles, FailedStepsEndWithTheirStatusAtLevelThree) {
    // prepare runs inside the loop, after the transfer has been reset, because it sets the path of
    // the parameter file in that transfer.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        ovrix::Status status;
    };
    const std::vector<Case> cases = {
        {"NoParameterFile", [&] { transfer.parameterFile = file("missing.dat"); }, ovrix::convert::kFileOpenFailed},
        {"HeaderOnly", [&] { parameterFile(makeTable(HeaderKind::HE93, kKeyMarkFields)); },
         ovrix::convert::kParameterFileEmpty},
        {"OldHeader", [&] { parameterFile(makeTable(HeaderKind::Old, kKeyMarkFields, {keyMark(1, 0, 0, "ARNU", 0)})); },
         kParameterFieldError},
        {"RecordCountBeyondTheRecords",
         [&] {
             GenTable t = makeTable(HeaderKind::HE93, kKeyMarkFields, {keyMark(1, 0, 0, "ARNU", 0)});
             // The header promises three records and the file has one, so reading on ends in
             // kNoRecord. A count of 0 is different: there the records in the file are still read.
             t.recordCount = 3;
             parameterFile(t);
         },
         ovrix::convert::kNoRecord},
    };
    for (const Case& c : cases) {
        // A fresh transfer for every case, so that status and level cannot be left over from the
        // case before.
        transfer = ovrix::QtrFile{};
        transfer.commandLetter = 'R';
        transfer._fsw = file("ware.dat");
        c.prepare();
        EXPECT_EQ(check(), c.status) << c.name;
        EXPECT_EQ(transfer._E_Status, c.status) << c.name;
        EXPECT_EQ(transfer._E_level, 3) << c.name;
        // Each failure also has to close the data file it may have opened, since the run's one
        // file handle serves the next step too.
        EXPECT_FALSE(run.files.data.isOpen()) << c.name;
    }
    // Repeats the old-header case by itself to look at its message, which names the file and the
    // header size found; the returned status was checked in the loop.
    transfer = ovrix::QtrFile{};
    transfer.commandLetter = 'R';
    parameterFile(makeTable(HeaderKind::Old, kKeyMarkFields, {keyMark(1, 0, 0, "ARNU", 0)}));
    check();
    EXPECT_EQ(transfer.messageText, "fname=" + file("param.dat") + ", headsize=1146");
}

}  // namespace
