/*
 * Checks the HTML, SQL and XML texts made from records, from single escaped values up to whole
 * statements and documents. The format cases start as a VL2 line, which the codec turns into a
 * Telegram; CSV rows and HTML cells are made from the line, INSERT statements from the Telegram.
 * The same cases serve twice: once compared as text, once run through the sqlite3 program. Tests
 * share a fixture with a fixed clock, because an INSERT contains the current time. The database
 * and XML tests also need the sqlite3 and xmllint programs on the path.
 */
#include "records/html_sql.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "record_bytes.h"
#include "records/field_routines.h"
#include "records/text_utils.h"
#include "records/vl2_codec.h"
#include "records/xml_writer.h"
#include "vela_testing/temp_dir.h"

namespace records {
namespace {

using testing_bytes::pad;

// SQL texts in single quotes, as sql_mode 1 asks.
const Options kSingleQuotes{.sqlQuote = '\''};

// Fixes the local time for each test, so that the UpdateTime column can be compared as literal
// text.
class TextTest : public testing::Test {
protected:
    void SetUp() override { m_clock.setLocal(platform::civilTime(2021, 3, 7, 14, 5, 9)); }

    platform::FakeClock m_clock;
    // Declared after m_clock on purpose: members are destroyed in reverse order, so the clock
    // outlives the object that refers to it.
    platform::ScopedClock m_use{m_clock};
};

struct Escape {
    const char* in;
    const char* html;
    const char* sqlDouble;
    const char* sqlSingle;
};

// HTML replaces &, <, > and the double quote and leaves the single quote alone. An SQL literal
// doubles just the quote that encloses it, so O'Neil changes only in single quotes. In the last
// case the text's own quote is doubled behind the opening one, giving three in a row, and the rest
// stays inside the literal.
TEST_F(TextTest, OneEscapeHelperPerFormat) {
    const Escape cases[] = {
        {"Fleisch", "Fleisch", "\"Fleisch\"", "'Fleisch'"},
        {"", "", "\"\"", "''"},
        {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d&quot;e", "\"a&b<c>d\"\"e\"", "'a&b<c>d\"e'"},
        {"O'Neil", "O'Neil", "\"O'Neil\"", "'O''Neil'"},
        {"\"); DROP TABLE SonData; --", "&quot;); DROP TABLE SonData; --", "\"\"\"); DROP TABLE SonData; --\"",
         "'\"); DROP TABLE SonData; --'"},
    };
    for (const Escape& c : cases) {
        EXPECT_EQ(htmlCellText(c.in), c.html) << c.in;
        EXPECT_EQ(sqlLiteral(c.in), c.sqlDouble) << c.in;
        EXPECT_EQ(sqlLiteral(c.in, kSingleQuotes), c.sqlSingle) << c.in;
    }
}

// The first argument picks the row colour, 0 to 2, and the tested values outside that range give
// an empty text. The second decides the format: 3 makes a table row, 1 returns the CSV row as it
// is. An empty column still gets its cell, so later cells stay under their headings. Quotes around
// a CSV text are not removed but become entities.
TEST_F(TextTest, HtmlRows) {
    EXPECT_EQ(HtmlRows(1, 3, "206;0;0;7"), "<tr bgcolor=\"#99CC99\"><th>206</th><th>0</th><th>0</th><th>7</th></tr>");
    EXPECT_EQ(HtmlRows(0, 3, "Ken;;Ger"), "<tr bgcolor=\"#FF9900\"><th>Ken</th><th></th><th>Ger</th></tr>");
    EXPECT_EQ(HtmlRows(2, 3, "\"A&B\""), "<tr bgcolor=\"#99FFCC\"><th>&quot;A&amp;B&quot;</th></tr>");
    EXPECT_EQ(HtmlRows(1, 1, "206;0;0;7"), "206;0;0;7");
    EXPECT_EQ(HtmlRows(5, 3, "206;0;0;7"), "");
    EXPECT_EQ(HtmlRows(-1, 3, "206"), "");
}

// The cells come straight from the VL2 line, not from a CSV row, so texts have no quotes around
// them. As in a CSV row, leading zeros and trailing blanks go, and the control word gets no cell.
TEST_F(TextTest, HtmlHeaderCellsOfADepartment) {
    const std::string list = "N5;S4;N4;N2;W4;C20;W4;B2";
    const std::string line =
        "0002060000000000"
        "0007" +
        pad("Fleisch", 20) +
        "0003"
        "01";
    EXPECT_EQ(HtmlHeaderCells(line, list),
              "<th>206</th><th>0</th><th>0</th><th>7</th><th>Fleisch</th><th>3</th><th>1</th>");
    const std::string blank =
        "0002060000000000"
        "0007" +
        pad("", 20) +
        "0003"
        "01";
    EXPECT_EQ(HtmlHeaderCells(blank, list), "<th>206</th><th>0</th><th>0</th><th>7</th><th></th><th>3</th><th>1</th>");
    const std::string markup =
        "0002060000000000"
        "0007" +
        pad("<b>&", 20) +
        "0003"
        "01";
    EXPECT_NE(HtmlHeaderCells(markup, list).find("<th>&lt;b&gt;&amp;</th>"), std::string::npos);
    // A line shorter than its list gives empty or zero cells, never a stray read.
    EXPECT_EQ(HtmlHeaderCells("000206", list),
              "<th>206</th><th>0</th><th>0</th><th>0</th><th></th><th>0</th><th>0</th>");
    // Field codes: A 100 to 102 by name, others in decimal (the VL2 text is hexadecimal).
    EXPECT_EQ(HtmlHeaderCells("0002040007000000"
                              "0SB",
                              "N5;S4;N4;N2;A3"),
              "<th>204</th><th>0</th><th>0</th><th>SB</th>");
    EXPECT_EQ(HtmlHeaderCells("0002040007000000"
                              "010",
                              "n5;s4;n4;n2;a3"),
              "<th>204</th><th>0</th><th>0</th><th>16</th>");
}

// The field is a run of bytes with a fixed width. The text ends at a zero byte or after 100
// characters, whichever comes first, and loses its trailing blanks.
TEST_F(TextTest, SqlTextField) {
    const std::string name = pad("Fleisch", 20);
    EXPECT_EQ(SqlTextField(platform::asBytes(name)), "\"Fleisch\"");
    EXPECT_EQ(SqlTextField(platform::asBytes(name), kSingleQuotes), "'Fleisch'");
    // The length is given because the constructor would otherwise stop at the zero byte and the
    // test would miss the "cd" behind it.
    const std::string zero("ab\0cd", 5);
    EXPECT_EQ(SqlTextField(platform::asBytes(zero), kSingleQuotes), "'ab'");
    const std::string longText(150, 'x');
    EXPECT_EQ(SqlTextField(platform::asBytes(longText), kSingleQuotes), "'" + std::string(100, 'x') + "'");
    EXPECT_EQ(SqlTextField(platform::asBytes(std::string(20, ' ')), kSingleQuotes), "''");
}

// The three statements whole, byte for byte.
TEST_F(TextTest, CreateTableStatements) {
    struct Case {
        int kind;
        const char* sql;
    } cases[] = {
        {1,
         "CREATE TABLE SonData (KenID INTEGER,Geraet INTEGER,Key1 INTEGER,Key2 INTEGER,Key3 INTEGER,"
         "Text1 CHAR(21),Text2 CHAR(101),Text3 CHAR(201),Num1 INTEGER,Num2 INTEGER,Num3 INTEGER,Num4 INTEGER,"
         "BegDate CHAR(21),EndDate CHAR(21),UpdateTime CHAR(21),FilNum INTEGER,Status CHAR(2), "
         "CONSTRAINT sqlite_autoindex_SonData_1 PRIMARY KEY (FilNum, KenID, Geraet, Key1, Key2, Key3))"},
        {2,
         "CREATE TABLE PluData (KenID INTEGER,Abt INTEGER,Plu INTEGER,Ean CHAR(14),Tlu CHAR(101),VK1 INTEGER,"
         "VK2 INTEGER,MwSt1 INTEGER,MwSt2 INTEGER,EK1 INTEGER,SANr INTEGER,StaffelPreis1 INTEGER,"
         "StaffelPreis2 INTEGER,StaffelLimit1 INTEGER,StaffelLimit2 INTEGER,Wgr INTEGER,TaraNr INTEGER,"
         "ArtFlg INTEGER,RotGelbLimit INTEGER,GelbGruenLimit INTEGER,KompText INTEGER,UpdateTime CHAR(12),"
         "FilNum INTEGER,Status CHAR(2),CONSTRAINT sqlite_autoindex_PluData_1 PRIMARY KEY (FilNum, Abt, Plu))"},
        {3,
         "CREATE TABLE TafData (KenID INTEGER,BonNr INTEGER,Datum CHAR(11),Zeit CHAR(6),PosNr INTEGER,"
         "Buchungstext CHAR(31),RecType INTEGER,AbtNr INTEGER,Geraet INTEGER,BedNr INTEGER,BuSto INTEGER,"
         "Text CHAR(31),BuType INTEGER,PreisType INTEGER,PluWgr INTEGER,GewStck INTEGER,Betrag INTEGER,"
         "WgrNr INTEGER,MwStNr INTEGER,VerkType INTEGER,AnzPosten INTEGER,SumGew INTEGER,Erloesart INTEGER,"
         "Zahlungsmit INTEGER,Kuerzel CHAR(4),NK CHAR(4),Rundung INTEGER,Faktor INTEGER,Kurs INTEGER,"
         "Gegeben INTEGER,Rueckgeld INTEGER,MwStSatz INTEGER,MwStUmsatz INTEGER,AufAbNr INTEGER,"
         "AufAbBetrag INTEGER,Prozentsatz INTEGER,BonType INTEGER,KundenNr INTEGER,KBonNr INTEGER,"
         "KDatum CHAR(11),KZeit CHAR(6),SCNr INTEGER,SCText CHAR(20),TerminalID INTEGER,BelegNr INTEGER,"
         "TraceNr INTEGER,KartenArt INTEGER,FilNum INTEGER,CONSTRAINT sqlite_autoindex_TafData_1 PRIMARY KEY "
         "(FilNum, BonNr, Datum, Zeit, PosNr))"},
    };
    // The statements have no semicolon at the end, so a caller that joins them into a script must
    // add one.
    for (const Case& c : cases) EXPECT_EQ(SqlCreateTable(c.kind), c.sql) << c.kind;
    SqlSelect select;
    ASSERT_EQ(SqlSelectText(206, select), 0);
    EXPECT_EQ(select.text,
              "select KenID, Geraet, Key1 as Abt, Text1 as Bez,Num1 as HAbt, Num2 as EAN_Code from SonData where "
              "KenID=206");
}

// Kinds 1 to 3 each name a table; the neighbours 0 and 4 give an empty text. SqlSelectText returns
// 0 and fills id and text for an ID it knows, and -1 for the unknown IDs tried here.
TEST_F(TextTest, CreateAndSelectTexts) {
    const std::string son = SqlCreateTable(1);
    EXPECT_EQ(son.rfind("CREATE TABLE SonData (KenID INTEGER,Geraet INTEGER,", 0), 0u);
    EXPECT_NE(son.find("FilNum INTEGER,Status CHAR(2), CONSTRAINT sqlite_autoindex_SonData_1 PRIMARY KEY "
                       "(FilNum, KenID, Geraet, Key1, Key2, Key3))"),
              std::string::npos);
    EXPECT_NE(
        SqlCreateTable(2).find("Status CHAR(2),CONSTRAINT sqlite_autoindex_PluData_1 PRIMARY KEY (FilNum, Abt, Plu))"),
        std::string::npos);
    EXPECT_NE(
        SqlCreateTable(3).find("KartenArt INTEGER,FilNum INTEGER,CONSTRAINT sqlite_autoindex_TafData_1 PRIMARY KEY "
                               "(FilNum, BonNr, Datum, Zeit, PosNr))"),
        std::string::npos);
    EXPECT_EQ(SqlCreateTable(0), "");
    EXPECT_EQ(SqlCreateTable(4), "");

    SqlSelect select;
    EXPECT_EQ(SqlSelectText(204, select), 0);
    EXPECT_EQ(select.id, 204);
    EXPECT_EQ(select.text,
              "select KenID, Key1 as Abt, Geraet, Key2 as Bed, Text1 as Name from SonData where KenID=204");
    EXPECT_EQ(SqlSelectText(206, select), 0);
    EXPECT_EQ(select.text.substr(0, 38), "select KenID, Geraet, Key1 as Abt, Tex");
    EXPECT_EQ(SqlSelectText(999, select), -1);
    EXPECT_EQ(SqlSelectText(-1, select), -1);
}

// One record as it travels through every text format.
struct FormatCase {
    const char* name;
    std::string line;  // answer line of the record (type 1, access mode 3)
    // Texts are in quotes, but quotes inside them are not doubled, in contrast to the sql member.
    std::string csv;
    std::string sql;  // VALUES part, UpdateTime 2021.03.07  14:05:09
};

// Lets GoogleTest name the case in its messages instead of dumping the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The fixture's clock time as an SQL text, with two blanks between date and time.
const std::string kNow = "\"2021.03.07  14:05:09\"";

// Two orders have to be kept apart: a line and its CSV row give department, then device, while
// VALUES gives the device (Geraet) first. Tare215 shows it: the head ends in "0002" and "05", the
// row starts 215;2;5;7 and the statement 215, 5, 2, 7. Codes are plain numbers in SQL, so the "SB"
// of Vendor204 is 100 there.
std::vector<FormatCase> formatCases() {
    return {
        // one record per network: the line shows the department of its data
        {"Department206",
         "1002060003000700"
         "0007" +
             pad("Fleisch", 20) +
             "0002"
             "01",
         "206;7;0;7;\"Fleisch\";2;1",
         "VALUES(206, 0, 7, 0, 0, \"Fleisch\", \"\", \"\", 2, 1, 0, 0, \"\", \"\", " + kNow + ", 17, \"C\");"},
        {"Vendor204",
         "1002040003000000"
         "0SB" +
             pad("Anna \"die Kleine\"", 20),
         "204;0;0;SB;\"Anna \"die Kleine\"\"",
         "VALUES(204, 0, 0, 100, 0, \"Anna \"\"die Kleine\"\"\", \"\", \"\", 0, 0, 0, 0, \"\", \"\", " + kNow +
             ", 17, \"C\");"},
        {"ArticleGroup210",
         "1002100003000200"
         "0005" +
             pad("Obst & Gem\xFCse", 20) + "0001",
         "210;2;0;5;\"Obst & Gem\xFCse\";1",
         "VALUES(210, 0, 2, 5, 0, \"Obst & Gem\xFCse\", \"\", \"\", 1, 0, 0, 0, \"\", \"\", " + kNow + ", 17, \"C\");"},
        {"Barcode214",
         "1002140003000200"
         "02"
         "3" +
             pad("4711", 100),
         "214;2;0;2;3;\"4711\"",
         "VALUES(214, 0, 2, 2, 3, \"4711\", \"\", \"\", 0, 0, 0, 0, \"\", \"\", " + kNow + ", 17, \"C\");"},
        {"Tare215",
         "1002150003000205"
         "07"
         "00012345",
         "215;2;5;7;12345",
         "VALUES(215, 5, 2, 7, 0, \"\", \"\", \"\", 12345, 0, 0, 0, \"\", \"\", " + kNow + ", 17, \"C\");"},
        {"Vat218",
         "1002180003000000"
         "15"
         "1600",
         "218;0;0;15;1600",
         "VALUES(218, 0, 0, 15, 0, \"\", \"\", \"\", 1600, 0, 0, 0, \"\", \"\", " + kNow + ", 17, \"C\");"},
    };
}

// TextTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FormatTest : public TextTest, public testing::WithParamInterface<FormatCase> {};

// One record is taken through the formats in turn, then rebuilt from its CSV columns.
TEST_P(FormatTest, LineToEveryFormat) {
    const FormatCase& c = GetParam();
    std::string line = c.line;
    Telegram t;
    ASSERT_GT(StmVl2ToBin(line, t), 0);
    std::string back;
    ASSERT_GT(StmBinToVl2(back, t), 0);
    // For this the record must keep the type 1 and the access mode 3 it was read with, since both
    // stand in the line.
    EXPECT_EQ(back, c.line);

    const int ken = t.Ken;
    std::string list = RecordDefText(0, 0, ken);
    EXPECT_EQ(Vl2ToCsvRow(back, list), c.csv);

    const std::string sql = SqlInsertRow(t);
    // Head and values are compared apart, so the cases need not repeat the long column list. If
    // "VALUES(" were missing, substr would throw and the test would fail.
    EXPECT_EQ(sql.substr(sql.find("VALUES(")), c.sql);
    EXPECT_EQ(sql.rfind("INSERT INTO SonData(KenID, Geraet, Key1, Key2, Key3, Text1, Text2, Text3, Num1, Num2, Num3, "
                        "Num4, BegDate, EndDate, UpdateTime, FilNum, Status) VALUES(",
                        0),
              0u);

    // The row as a CSV command line (a control word column added, the
    // enclosing quotes gone, the department and device its class keeps) writes
    // the same record.
    const int recordClass = ClassifyKenID(ken);
    // In class 1 department and device are both set to 0, in class 2 just the device. The CSV row
    // cannot supply them directly: that of Department206 shows 7, which comes from the record's
    // data.
    const int abt = recordClass == 1 ? 0 : t.Abt;
    const int ger = recordClass == 1 || recordClass == 2 ? 0 : t.Ger;
    std::string command = std::to_string(ken) + ";x;" + std::to_string(abt) + ";" + std::to_string(ger);
    // Columns 1 to 3 are the ID, department and device already in the command, so copying starts
    // at 4.
    for (int n = 4; n <= CountCsvFields(c.csv, ';'); ++n) {
        std::string column = GetCsvField(c.csv, n, ';');
        // One enclosing pair is removed; the inner quotes of Anna "die Kleine" belong to the text
        // and must reach the record. The size check keeps a lone quote from being taken for a
        // pair.
        if (column.size() >= 2 && column.front() == '"' && column.back() == '"')
            column = column.substr(1, column.size() - 2);
        command += ";" + column;
    }
    std::string written = CsvToVl2Line(command, list);
    Telegram w;
    // The line itself cannot be compared with c.line, because CsvToVl2Line writes type 0 and an
    // empty control word. Equal length and data show that it is the same record.
    ASSERT_EQ(StmVl2ToBin(written, w), t.Len) << written;
    EXPECT_EQ(w.Data, t.Data) << written;

    const std::string cells = HtmlHeaderCells(back, list);
    EXPECT_EQ(cells.rfind("<th>" + std::to_string(ken) + "</th>", 0), 0u);
    EXPECT_EQ(cells.find('"'), std::string::npos);  // quotes only as entities
}

INSTANTIATE_TEST_SUITE_P(Records, FormatTest, testing::ValuesIn(formatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The fields are written one after another in the order of the record's layout, and the statement
// must show them in that order. The department is no part of the data: the 12 comes from t.Abt.
TEST_F(TextTest, PluInsertRow) {
    Telegram t;
    t.Ken = 207;
    t.Abt = 12;
    platform::ByteWriter w(t.Data);
    w.u32le(4711);
    w.text("4000000000001", 13, ' ');
    w.text("Apfel 'Boskop'", 100, ' ');
    w.u32le(199);
    // Stored as the unsigned pattern of -5; the statement must show it as a signed number again.
    w.u32le(static_cast<std::uint32_t>(-5));
    w.u8(1);
    w.u8(2);
    w.u32le(99);
    w.u16le(3);
    for (std::uint32_t v : {10u, 20u, 30u, 40u}) w.u32le(v);
    w.u16le(77);
    w.u8(4);
    // The two differing bytes expose a wrong byte order: low byte first gives 4660.
    w.u16le(0x1234);
    w.u8(5);
    w.u8(6);
    w.u16le(8);
    EXPECT_EQ(SqlInsertRow(t, kSingleQuotes),
              "INSERT INTO PluData(KenID, Abt, Plu, Ean, Tlu, VK1, VK2, MwSt1, MwSt2, EK1, SANr, StaffelPreis1, "
              "StaffelPreis2, StaffelLimit1, StaffelLimit2, Wgr, TaraNr, ArtFlg, RotGelbLimit, GelbGruenLimit, "
              "KompText,UpdateTime, FilNum, Status) VALUES(207, 12, 4711, '4000000000001', 'Apfel ''Boskop''', 199, "
              "-5, 1, 2, 99, 3, 10, 20, 30, 40, 77, 4, 4660, 5, 6, 8, '2021.03.07  14:05:09', 17, 'C');");
    // An ID without an INSERT statement gives an empty text, not an error.
    t.Ken = 205;
    EXPECT_EQ(SqlInsertRow(t), "");
}

// The statements must run in a real database, quotes in texts included.
TEST_F(TextTest, SqliteRunsTheStatements) {
    for (int mode : {0, 1}) {
        const Options options = mode == 0 ? Options{} : kSingleQuotes;
        // Created inside the loop, so each quote mode starts with its own database and CREATE
        // TABLE does not meet existing tables.
        vela_testing::TempDir dir;
        std::string script;
        for (int kind = 1; kind <= 3; ++kind) script += SqlCreateTable(kind) + ";\n";
        for (const FormatCase& c : formatCases()) {
            std::string line = c.line;
            Telegram t;
            ASSERT_GT(StmVl2ToBin(line, t), 0);
            script += SqlInsertRow(t, options) + "\n";
        }
        Telegram plu;
        plu.Ken = 207;
        plu.Abt = 1;
        plu.Data[0] = 42;
        // The text starts at byte 17, after 4 bytes for the number and 13 for the EAN. It contains
        // both kinds of quote, so one of them has to be doubled in either mode.
        std::copy_n("Brot \"hell\" 'n'", 15, plu.Data.begin() + 17);
        script += SqlInsertRow(plu, options) + "\n";
        script +=
            "SELECT Text1 FROM SonData WHERE KenID=204;\nSELECT Tlu FROM PluData;\nSELECT count(*) FROM SonData;\n";
        platform::writeFile(dir.file("in.sql"), script);
        // The error output goes into out.txt too, so the assertion below can show what sqlite3
        // complained about.
        const std::string cmd =
            "sqlite3 '" + dir.file("t.db") + "' < '" + dir.file("in.sql") + "' > '" + dir.file("out.txt") + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << platform::readFile(dir.file("out.txt")).value_or("");
        // The texts come back with their quotes undoubled, and the 6 is the number of records in
        // formatCases.
        EXPECT_EQ(platform::readFile(dir.file("out.txt")).value_or(""), "Anna \"die Kleine\"\nBrot \"hell\" 'n'\n6\n");
    }
}

TEST_F(TextTest, XmlOfAListFile) {
    vela_testing::TempDir dir;
    // The first row of the list file holds the column titles, from which the XML takes its element
    // names, such as Ken and Abteilung.
    std::string csv = RecordDictQuery(1, 206) + "\n";
    for (const char* text : {"Fleisch & Wurst", "K\xE4se <fein>"}) {
        const std::string l =
            "1002060003000700"
            "0007" +
            pad(text, 20) +
            "0002"
            "01";
        csv += Vl2ToCsvRow(l, RecordDefText(0, 0, 206)) + "\n";
    }
    platform::writeFile(dir.file("l.csv"), csv, true);
    {
        // The inner block ends the writer's life before the file is read, so that the document is
        // complete by then.
        kqXmlW writer(dir.file("l.xml"));
        kQXmlData(writer, dir.file("l.csv"), "Department");
    }
    const std::string xml = platform::readFile(dir.file("l.xml")).value_or("");
    EXPECT_NE(xml.find("<Department>\r      <Ken>206</Ken>\r"), std::string::npos);
    EXPECT_NE(xml.find("      <Abteilung>Fleisch &amp; Wurst</Abteilung>\r"), std::string::npos);
    // The byte E4 becomes the numeric reference 228, so the output does not depend on the encoding
    // of that character. Here ">" stays as it is, which XML allows in text, while htmlCellText
    // replaces it.
    EXPECT_NE(xml.find("      <Abteilung>K&#228;se &lt;fein></Abteilung>\r"), std::string::npos);
    const std::string cmd = "xmllint --noout '" + dir.file("l.xml") + "'";
    // xmllint prints no document with --noout and returns 0 if the file is well formed, which
    // covers the parts that the searches above do not look at.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace records
