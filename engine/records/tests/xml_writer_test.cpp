/*
 * Checks the conversion of semicolon-separated lists to XML, from the escaping of single strings
 * up to whole files. Tables of input and output pairs drive the string tests. The file tests write
 * a CSV into a temporary folder, let kQXmlData feed it through a kqXmlW, and read the result back
 * once the writer is closed. Comparisons are made on raw bytes, so they also fix the line ends,
 * the indentation and the head.
 */
#include "records/xml_writer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace records {
namespace {

// Lines end in a carriage return alone. The writer puts this head out by itself, so it is there
// even when no element follows.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r"
    "<!--kQXmlW cpp embedded V100R001 dvn 2011.08.04 FMode-->\r";

struct TextCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    const char* name;
    std::string in;
    std::string out;
};

// Found by GoogleTest through the argument's type; it lists a case by name instead of dumping its
// strings, which hold control and high bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class XmlEscapeTest : public testing::TestWithParam<TextCase> {};

TEST_P(XmlEscapeTest, EscapesByTheTable) { EXPECT_EQ(XmlEscape(GetParam().in), GetParam().out); }

// A ">" is escaped only right after two closing brackets: in "a]]>b]>c]]]>" the first and last
// change, the middle one stays. High bytes turn into their decimal value, so \xE4 gives &#228;.
// The control byte case passes lengths explicitly, since a plain literal would end at the zero
// byte.
INSTANTIATE_TEST_SUITE_P(Cases, XmlEscapeTest,
                         testing::Values(TextCase{"LessAndAmpersand", "a<b&c", "a&lt;b&amp;c"},
                                         TextCase{"GreaterAndApostropheStay", "a>b'c", "a>b'c"},
                                         TextCase{"GreaterClosingTwoBrackets", "a]]>b]>c]]]>", "a]]&gt;b]>c]]]&gt;"},
                                         TextCase{"DoubleQuote", "\"x\"", "&#34;x&#34;"},
                                         TextCase{"LineFeedAndReturn", "a\nb\rc", "a&#xA;b&#xd;c"},
                                         TextCase{"HighBytesByValue", "\xE4\xFC\x80\xFF", "&#228;&#252;&#128;&#255;"},
                                         TextCase{"TabStays", "a\tb", "a\tb"},
                                         TextCase{"ControlBytesDropped",
                                                  std::string("a\x01\x1F\x0B", 4) + std::string(1, '\0') + "b", "ab"},
                                         TextCase{"PlainTextUnchanged", "Fleisch 12,50", "Fleisch 12,50"}),
                         [](const auto& info) { return std::string(info.param.name); });

class XmlNameTest : public testing::TestWithParam<TextCase> {};

TEST_P(XmlNameTest, MapsForbiddenCharacters) { EXPECT_EQ(XmlName(GetParam().in), GetParam().out); }

// Each forbidden byte turns into one underscore, so the length stays the same except that an empty
// name gives "_". A leading digit or dash is replaced, not prefixed: "1A" gives "_A", while digits
// and dashes further on are kept.
INSTANTIATE_TEST_SUITE_P(Cases, XmlNameTest,
                         testing::Values(TextCase{"ValidUnchanged", "HAbtNr", "HAbtNr"},
                                         TextCase{"UnderscoreDigitsDotDash", "WPA_Mode-2.x", "WPA_Mode-2.x"},
                                         TextCase{"Blank", "Subnet Mask", "Subnet_Mask"}, TextCase{"Empty", "", "_"},
                                         TextCase{"LeadingDigit", "1A", "_A"}, TextCase{"LeadingDash", "-a", "_a"},
                                         TextCase{"HighByte",
                                                  "Gr\xF6\xDF"
                                                  "e",
                                                  "Gr__e"},
                                         TextCase{"Colon", "a:b", "a_b"}, TextCase{"Markup", "<a>&\"", "_a___"}),
                         [](const auto& info) { return std::string(info.param.name); });

class XmlWriterTest : public testing::Test {
protected:
    // The fallback text keeps an absent file distinct from an empty one in comparisons.
    std::string readBack(const std::string& path) { return platform::readFile(path).value_or("<missing>"); }

    // Writes `csv` (raw bytes) and converts it with the record name "Rec".
    std::string convert(const std::string& csv) {
        platform::writeFile(m_dir.file("list.csv"), csv);
        {
            // The inner block ends the writer's life, and with it closes the file, before the file
            // is read back.
            kqXmlW writer(m_dir.file("list.xml"));
            EXPECT_EQ(kQXmlData(writer, m_dir.file("list.csv"), "Rec"), 0);
        }
        return readBack(m_dir.file("list.xml"));
    }

    vela_testing::TempDir m_dir;
};

TEST_F(XmlWriterTest, ListFileGolden) {
    const std::string xml = convert(
        "Ken;Abt;Ger;AbtNr;Abteilung;HAbtNr;Ean\r\n"
        "206;0;0;7;\"Fleisch\";0;1\r\n"
        "206;0;0;8;\"K\xE4se & <Wurst>\";0;1\r\n");
    // Two open tags, root and record, give the fields an indent of six blanks. The quotes around
    // the CSV text are gone, and \xE4 appears as &#228;.
    const std::string expected =
        kHead +
        "<kQXmlData>\r"
        "<Rec>\r"
        "      <Ken>206</Ken>\r      <Abt>0</Abt>\r      <Ger>0</Ger>\r      <AbtNr>7</AbtNr>\r"
        "      <Abteilung>Fleisch</Abteilung>\r      <HAbtNr>0</HAbtNr>\r      <Ean>1</Ean>\r"
        "</Rec>\r"
        "<Rec>\r"
        "      <Ken>206</Ken>\r      <Abt>0</Abt>\r      <Ger>0</Ger>\r      <AbtNr>8</AbtNr>\r"
        "      <Abteilung>K&#228;se &amp; &lt;Wurst></Abteilung>\r      <HAbtNr>0</HAbtNr>\r      <Ean>1</Ean>\r"
        "</Rec>\r"
        "</kQXmlData>\r";
    EXPECT_EQ(xml, expected);
    // The line feeds of the CSV's own line ends must not reach the output.
    EXPECT_EQ(xml.find('\n'), std::string::npos);
}

TEST_F(XmlWriterTest, LastRowWithoutLineEndIsWritten) {
    const std::string xml = convert("A;B\r\n1;2\r\n3;4");
    EXPECT_NE(xml.find("<A>3</A>\r      <B>4</B>\r</Rec>\r</kQXmlData>\r"), std::string::npos) << xml;
}

TEST_F(XmlWriterTest, LongRowStaysOneRecord) {
    // A field of 900 characters must neither be cut nor split its row into two records.
    const std::string longText(900, 'x');
    const std::string xml = convert("A;B;C\r\n1;" + longText + ";3\r\n");
    EXPECT_EQ(xml, kHead + "<kQXmlData>\r<Rec>\r      <A>1</A>\r      <B>" + longText +
                       "</B>\r      <C>3</C>\r</Rec>\r</kQXmlData>\r");
}

TEST_F(XmlWriterTest, HeaderOnlyGivesEmptyRoot) {
    EXPECT_EQ(convert("Ken;Abt\r\n"), kHead + "<kQXmlData>\r</kQXmlData>\r");
}

TEST_F(XmlWriterTest, ShortRowGivesEmptyElements) {
    // The row has one value for two columns; the element for B is still written, so each record
    // keeps the full set of columns.
    EXPECT_EQ(convert("A;B\r\n1\r\n"),
              kHead + "<kQXmlData>\r<Rec>\r      <A>1</A>\r      <B></B>\r</Rec>\r</kQXmlData>\r");
}

TEST_F(XmlWriterTest, MissingCsvLeavesOnlyTheHead) {
    {
        kqXmlW writer(m_dir.file("list.xml"));
        // An absent list also returns 0, so the result does not tell it from a converted one; the
        // missing root element does.
        EXPECT_EQ(kQXmlData(writer, m_dir.file("absent.csv"), "Rec"), 0);
    }
    EXPECT_EQ(readBack(m_dir.file("list.xml")), kHead);
}

TEST_F(XmlWriterTest, UnopenableFileWritesNothingButKeepsIndent) {
    kqXmlW writer(m_dir.file("no/such/folder/list.xml"));
    EXPECT_FALSE(writer.isOpen());
    writer.XmlOpenTag("a");
    writer.XmlElement("b", "c");
    // The indent follows the tags even without a file: one open tag makes three blanks.
    EXPECT_EQ(writer.indent(), "   ");
    writer.XmlCloseTag("a");
    writer.XmlCloseTag("a");  // never below empty
    EXPECT_EQ(writer.indent(), "");
    // close reports the error of the failed open, here the missing folder, which the writer does
    // not create.
    EXPECT_EQ(writer.close(), ENOENT);
    EXPECT_FALSE(platform::pathExists(m_dir.file("no")));
}

TEST_F(XmlWriterTest, OpenAndCloseTagsAreNotIndented) {
    {
        kqXmlW writer(m_dir.file("t.xml"));
        writer.XmlOpenTag("a");
        writer.XmlOpenTag("b");
        // Elements are indented by three blanks per open tag: c lies inside a and b and gets six,
        // d lies inside a alone and gets three.
        writer.XmlElement("c", "1");
        writer.XmlCloseTag("b");
        writer.XmlElement("d", "2");
        writer.XmlCloseTag("a");
        writer.close();
        writer.close();  // a second close does nothing
    }
    EXPECT_EQ(readBack(m_dir.file("t.xml")), kHead + "<a>\r<b>\r      <c>1</c>\r</b>\r   <d>2</d>\r</a>\r");
}

TEST_F(XmlWriterTest, BareNameGoesIntoTheWorkFolder) {
    platform::writeFile(m_dir.file("w.csv"), "A\r\n1\r\n");
    {
        kqXmlW writer("w.xml", m_dir.path());
        EXPECT_EQ(writer.path(), platform::joinPath(m_dir.path(), "w.xml"));
        // The CSV is also given as a bare name; the row in the output shows that it was looked up
        // in the writer's work folder.
        kQXmlData(writer, "w.csv", "R");
    }
    EXPECT_EQ(readBack(m_dir.file("w.xml")), kHead + "<kQXmlData>\r<R>\r      <A>1</A>\r</R>\r</kQXmlData>\r");
    // A full path is taken as given even with a work folder set.
    kqXmlW full(m_dir.file("full.xml"), m_dir.path());
    EXPECT_EQ(full.path(), m_dir.file("full.xml"));
}

TEST_F(XmlWriterTest, EmptyWorkFolderUsesTheNameAsGiven) {
    kqXmlW writer("relative.xml");
    EXPECT_EQ(writer.path(), "relative.xml");
    // This file lands in the current directory, outside the temporary folder, so the test closes
    // it and then removes it itself.
    writer.close();
    platform::removeFile("relative.xml");
}

// The output of awkward input must still be well-formed XML for a real parser.
TEST_F(XmlWriterTest, XmllintAcceptsTheFile) {
    // Seven values face eight header names, so the last column comes out empty. The names below
    // need mapping for a blank, a colon, a leading digit, an empty name and a high byte.
    const std::string row =
        std::string("206;0;0;7;\"a<b>&c]]>\"\x01\x02;\xE4\xF6\xFC\xDF\t'x';x") + std::string(1, '\x1B') + "\r\n";
    convert("Ken;Abt;Ger;Abt Nr;Ab:teilung;1st;;\xC4rger\r\n" + row + row);
    // The parser's messages go to a file so that a failure can show them. Without xmllint
    // installed the shell returns a nonzero code and the test fails.
    const std::string cmd = "xmllint --noout '" + m_dir.file("list.xml") + "' 2>'" + m_dir.file("lint.txt") + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << readBack(m_dir.file("lint.txt"));
}

}  // namespace
}  // namespace records
