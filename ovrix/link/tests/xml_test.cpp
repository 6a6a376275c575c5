// The XML reader and writer on real files: exact lines written, the
// entity and tag rules, hand-made files in every code kind, the search
// windows at their bounds, and every truncated prefix of a good file.
#include "ovrix_link/xml.h"

#include "ovrix_link/code_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovrix_link_testing/xml_lint.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

namespace {

using namespace ovrix::link;

class XmlFile : public ::testing::Test {
protected:
    // Opens `name` in the test folder for writing from empty.
    void create(int kind = kXmlPlain) {
        file = platform::File::open(path, "w+b");
        ASSERT_TRUE(file.isOpen());
        xml_init(s, &file, "t.xml", 0, false, kind, "1.0");
    }
    // Writes `bytes` as the file and opens it for reading.
    void handMade(const std::string& bytes) {
        ASSERT_TRUE(platform::writeFile(path, bytes));
        reopen();
    }
    void reopen() {
        file = platform::File::open(path, "r+b");
        ASSERT_TRUE(file.isOpen());
        xml_init(s, &file, "t.xml", 0, true, 0, "");
    }
    std::string bytes() const { return platform::readFile(path).value_or(""); }

    // A transfer file with `records` as its ov_r elements (already escaped).
    static std::string transferFile(const std::vector<std::string>& records, const std::string& decl = kDecl) {
        std::string f = decl +
                        "<!-- Kommentar -->\n<ov_xmlfile>\n<ov_header>\n<ovxml_vers>1.0</ovxml_vers>\n"
                        "<ov_table>WARE</ov_table>\n<ov_cmd>e</ov_cmd>\n<ov_id>3</ov_id>\n</ov_header>\n"
                        "<ov_data>\n";
        for (const std::string& r : records) f += "<ov_r>" + r + "</ov_r>\n";
        return f + "</ov_data>\n</ov_xmlfile>\n";
    }
    static constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n";

    XmlText text(std::size_t capacity = 6000) { return XmlText{capacity, {}}; }

    vela_testing::TempDir dir;
    std::string path = dir.file("t.xml");
    platform::File file;
    XmlState s;
};

TEST_F(XmlFile, ElementLineAndDeclaration) {
    create();
    EXPECT_EQ(xml_write(s, "", 0), 0);
    EXPECT_EQ(xml_write(s, "ov_table", 2, "ABC"), 0);
    EXPECT_EQ(bytes(), std::string(kDecl) + "<ov_table>ABC</ov_table>\n");
    // A declaration goes only into an empty file.
    EXPECT_EQ(xml_write(s, "", 0), kXmlRefused);

    create();
    s.standalone = false;
    EXPECT_EQ(xml_write(s, "", 0), 0);
    EXPECT_EQ(xml_write(s, "ov_data", 1), 0);
    EXPECT_EQ(xml_write(s, "", 3, "line"), 0);
    EXPECT_EQ(xml_write(s, "ov_data", 4), 0);
    EXPECT_EQ(xml_write(s, "ov_id", 2, ""), 0);
    EXPECT_EQ(bytes(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<ov_data>\nline\n</ov_data>\n<ov_id></ov_id>\n");
}

TEST_F(XmlFile, WriterRefusals) {
    create();
    EXPECT_EQ(xml_write(s, "", 3, ""), kXmlRefused);
    EXPECT_EQ(xml_write(s, "ov_r", 2, std::string(kXmlMaxWriteText + 1, 'x')), kXmlRefused);
    EXPECT_EQ(xml_write(s, "ov_r", 2, std::string(kXmlMaxWriteText, 'x')), 0);
    EXPECT_EQ(xml_write(s, "", 1), kXmlBadName);
    EXPECT_EQ(xml_write(s, std::string(27, 'n'), 1), kXmlBadName);
    EXPECT_EQ(xml_write(s, "ov_r", 9), kXmlRefused);
    platform::setWriteFaultAfter(1);
    EXPECT_EQ(xml_write(s, "ov_r", 1), kXmlFileError);
    platform::setWriteFaultAfter(0);
}

TEST(XmlTag, NamesAndLimits) {
    std::string tag;
    EXPECT_EQ(xml_tag("ov_r", false, tag), 0);
    EXPECT_EQ(tag, "<ov_r>");
    EXPECT_EQ(xml_tag("ov_r", true, tag), 0);
    EXPECT_EQ(tag, "</ov_r>");
    EXPECT_EQ(xml_tag("", false, tag), kXmlBadName);
    EXPECT_EQ(tag, "");
    EXPECT_EQ(xml_tag(std::string(26, 'a'), false, tag), 0);
    EXPECT_EQ(xml_tag(std::string(30, 'a'), false, tag), kXmlBadName);
    EXPECT_EQ(tag, "<" + std::string(27, 'a') + ">");
}

TEST(XmlEntities, Escape) {
    struct Case {
        const char* in;
        std::size_t capacity;
        const char* out;
        ovrix::Status status;
    };
    const Case cases[] = {
        {"a&b", 7, "a&amp;b", 0}, {"a&b", 6, "a&b", kXmlTooSmall},     {"<x>", 9, "&lt;x&gt;", 0}, {"'\"", 2, "'\"", 0},
        {"", 0, "", 0},           {"\x1B<\x1B", 6, "\x1B&lt;\x1B", 0},
    };
    for (const Case& c : cases) {
        XmlText t{c.capacity, c.in};
        EXPECT_EQ(xml_escape(t), c.status) << c.in;
        EXPECT_EQ(t.text, c.out) << c.in;
    }
}

TEST(XmlEntities, Unescape) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"&lt;&#65;&#x41;&foo;", "<AA&foo;"},
        {"&#1065;", "A"},  // only the last three decimal digits count
        {"&#x141;", "A"},  // only the last two hexadecimal digits count
        {"&#X4a;", "J"},
        {"&#300;", ","},                     // 300 modulo 256
        {"&#6a5;", "&#6a5;"},                // a letter among the counted digits
        {"&#65", "&#65"},                    // no ';'
        {"&#0000000065;", "&#0000000065;"},  // the ';' beyond ten characters
        {"&#;", "&#;"},
        {"&amp;lt;", "&lt;"},  // one pass only
        {"&apos;&quot;&gt;", "'\">"},
        {"a&amp", "a&amp"},  // wholly inside the text or not at all
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        xml_unescape(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST_F(XmlFile, TextConversionBoundsTheOutput) {
    create();
    std::string codes;
    EXPECT_EQ(xml_text_out(s, "A\x93", codes, 2), 0);
    EXPECT_EQ(codes, "A\x80");  // the euro sign's file byte
    EXPECT_EQ(xml_text_out(s, "ABC", codes, 2), kXmlTooSmall);
    // The scale's eighths have no file byte: a blank stands there.
    EXPECT_EQ(xml_text_out(s, "\xB1", codes, 4), 0);
    EXPECT_EQ(codes, " ");
    std::string back;
    EXPECT_EQ(xml_text_in(s, "A\x80", back, 2), 0);
    EXPECT_EQ(back, "A\x93");
    EXPECT_EQ(xml_text_in(s, "ABC", back, 2), kXmlTooSmall);
    s.codePage = 9;
    EXPECT_EQ(xml_text_out(s, "A", codes, 4), kCodeNoTable);
}

// Writes a file in every code kind and reads it back: header elements,
// three records (one with the characters that need entities, one with the
// euro sign and ESC bytes), then the end of the records.
class XmlKinds : public XmlFile, public ::testing::WithParamInterface<int> {};

TEST_P(XmlKinds, WriterAndReaderRoundTrip) {
    create(GetParam());
    const std::vector<std::string> records = {
        "PLNR\x1B"
        "1\x1B",
        "TEXT<a&b>\x1B", "\x93 9,99\x1B"};
    ASSERT_EQ(xml_write(s, "", 0), 0);
    ASSERT_EQ(xml_write(s, "ov_xmlfile", 1), 0);
    ASSERT_EQ(xml_write(s, "ov_header", 1), 0);
    ASSERT_EQ(xml_write(s, "ov_table", 2, "WARE"), 0);
    ASSERT_EQ(xml_write(s, "ov_header", 4), 0);
    ASSERT_EQ(xml_write(s, "ov_data", 1), 0);
    for (const std::string& r : records) {
        XmlText t{4000, r};
        ASSERT_EQ(xml_escape(t), 0);
        ASSERT_EQ(xml_write(s, "ov_r", 2, t.text), 0);
    }
    ASSERT_EQ(xml_write(s, "ov_data", 4), 0);
    ASSERT_EQ(xml_write(s, "ov_xmlfile", 4), 0);
    if (GetParam() == kXmlPlain) {
        EXPECT_TRUE(ovrix_link_testing::wellFormed(path));
    }

    reopen();
    ASSERT_EQ(xml_read_decl(s), 0);
    EXPECT_EQ(s.codeKind, GetParam());
    EXPECT_EQ(s.version, "1.0");
    EXPECT_EQ(s.encoding, "ISO-8859-1");
    EXPECT_TRUE(s.standalone);
    XmlText t = text();
    EXPECT_EQ(xml_read_header(s, "ov_table", t), 0);
    EXPECT_EQ(t.text, "WARE");
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(xml_next_record(s, false, i == 0 ? 1 : 3, t), 0);
        EXPECT_EQ(t.text, records[i]);
    }
    EXPECT_EQ(xml_next_record(s, false, 3, t), kXmlNoRecord);
    EXPECT_EQ(xml_next_record(s, false, 1, t), 0);
    EXPECT_EQ(t.text, records[0]);
    EXPECT_EQ(xml_next_record(s, false, 2, t), 0);
    EXPECT_EQ(t.text, records[0]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, XmlKinds, ::testing::Values(kXmlPlain, kXmlUtf8, kXmlUtf16Le, kXmlUtf16Be));

std::string utf16(const std::string& ascii, bool little, std::u16string extra = {}) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    auto put = [&](char16_t c) {
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    for (char c : ascii) {
        if (c == '@') {
            for (char16_t e : extra) put(e);
        } else {
            put(static_cast<unsigned char>(c));
        }
    }
    return out;
}

TEST_F(XmlFile, HandMadeFilesWithByteOrderMarks) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><ov_xmlfile><ov_header><ov_cmd>Z</ov_cmd></ov_header>"
        "<ov_data><ov_r>@</ov_r></ov_data></ov_xmlfile>";
    struct Case {
        const char* name;
        std::string bytes;
        int kind;
    };
    const Case cases[] = {
        {"UTF-16 LE", utf16(body, true, u"\u20AC\u00E4\u0411"), kXmlUtf16Le},
        {"UTF-16 BE", utf16(body, false, u"\u20AC\u00E4\u0411"), kXmlUtf16Be},
        {"UTF-8", "\xEF\xBB\xBF" + std::string(body).replace(body.find('@'), 1, "\xE2\x82\xAC\xC3\xA4\xD0\x91"),
         kXmlUtf8},
        {"8-bit", std::string(body).replace(body.find('@'), 1, "\x80\xE4\x81"), kXmlPlain},
    };
    for (const Case& c : cases) {
        handMade(c.bytes);
        ASSERT_EQ(xml_read_decl(s), 0) << c.name;
        EXPECT_EQ(s.codeKind, c.kind) << c.name;
        EXPECT_EQ(s.encoding, "UTF-16") << c.name;
        EXPECT_TRUE(s.standalone) << c.name;  // no standalone value
        XmlText t = text();
        EXPECT_EQ(xml_read_header(s, "ov_cmd", t), 0) << c.name;
        EXPECT_EQ(t.text, "Z");
        EXPECT_EQ(xml_next_record(s, false, 1, t), 0) << c.name;
        // Euro and a umlaut on page 0; the Cyrillic letter (and the byte
        // 0x81 of the 8-bit file) have no place there.
        EXPECT_EQ(t.text, "\x93\xE4 ") << c.name;
    }
}

TEST_F(XmlFile, Declarations) {
    struct Case {
        const char* name;
        std::string bytes;
        ovrix::Status status;
        bool standalone;
    };
    const Case cases[] = {
        {"standalone no", "<?xml version=\"1.0\" standalone=\"no\"?><ov_xmlfile></ov_xmlfile>", 0, false},
        {"no version", "<?xml encoding=\"x\"?><ov_xmlfile></ov_xmlfile>", kXmlNotFound, true},
        {"version too long", "<?xml version=\"12345678901234567890\"?>", kXmlNotFound, true},
        {"no declaration", "<ov_xmlfile></ov_xmlfile>", kXmlNotFound, true},
        {"declaration after 100 bytes", std::string(96, ' ') + "<?xml version=\"1.0\"?>", kXmlNotFound, true},
        {"declaration inside 100 bytes", std::string(95, ' ') + "<?xml version=\"1.0\"?>", 0, true},
        {"no end", "<?xml version=\"1.0\"" + std::string(300, ' ') + "?>", kXmlNotFound, true},
        {"empty file", "", kXmlNotFound, true},
    };
    for (const Case& c : cases) {
        handMade(c.bytes);
        EXPECT_EQ(xml_read_decl(s), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(s.standalone, c.standalone) << c.name;
        }
    }
}

// The root start tag must end inside the first 2000 bytes, the data end
// tag must start inside the last 1000.
TEST_F(XmlFile, SearchWindowsAtTheirBounds) {
    const std::string decl = kDecl;
    const std::string rootTag = "<ov_xmlfile>";
    for (int over : {0, 1}) {
        const std::size_t pad = 2000 - decl.size() - rootTag.size() - 7 + over;  // "<!---->"
        handMade(decl + "<!--" + std::string(pad, 'x') + "-->" + rootTag +
                 "<ov_header><ov_cmd>e</ov_cmd></ov_header></ov_xmlfile>");
        ASSERT_EQ(xml_read_decl(s), 0);
        XmlText t = text();
        EXPECT_EQ(xml_read_header(s, "ov_cmd", t), over ? kXmlNothing : 0) << over;
    }
    const std::string good = transferFile({"A\x1B"});
    for (int over : {0, 1}) {
        // The end tags behind </ov_data> fill the last 1000 bytes with a comment.
        const std::string tail = "</ov_data>\n</ov_xmlfile>\n";
        const std::size_t dataEnd = good.size() - tail.size();
        const std::size_t pad = 1000 - tail.size() - 7 + over;
        handMade(good.substr(0, dataEnd) + "</ov_data>\n</ov_xmlfile>\n<!--" + std::string(pad, 'x') + "-->");
        ASSERT_EQ(xml_read_decl(s), 0);
        XmlText t = text();
        EXPECT_EQ(xml_next_record(s, false, 1, t), over ? kXmlNothing : 0) << over;
    }
    // The header end tag within 5000 bytes of the header start.
    for (int over : {0, 1}) {
        const std::string headerStart = "<ov_header>";
        const std::string before = decl + "<ov_xmlfile>" + headerStart;
        const std::size_t pad = 5000 - 7 - std::string("</ov_header>").size() + over;
        handMade(before + "<!--" + std::string(pad, 'x') + "--></ov_header></ov_xmlfile>");
        ASSERT_EQ(xml_read_decl(s), 0);
        EXPECT_EQ(s.header.content.known(), over == 0) << over;
    }
}

TEST_F(XmlFile, Paths) {
    handMade(transferFile({"&lt;ov_cmd&gt;", "B\x1B"}) + "<!-- --><ov_tail><ov_x>deep</ov_x><ov_e></ov_e></ov_tail>");
    // An element behind the root closes nothing: the file ends there.
    ASSERT_EQ(xml_read_decl(s), 0);
    XmlText t = text();
    EXPECT_EQ(xml_read_path(s, "ov_xmlfile/ov_header/ov_cmd", 0, t), 0);
    EXPECT_EQ(t.text, "e");
    EXPECT_EQ(xml_read_path(s, "ov_xmlfile/ov_header/ov_nope", 0, t), kXmlNotFound);
    EXPECT_EQ(xml_read_path(s, "ov_xmlfile//ov_cmd", 0, t), kXmlBadName);
    EXPECT_EQ(xml_read_path(s, std::string(27, 'n'), 0, t), kXmlBadName);
    EXPECT_EQ(xml_read_path(s, "ov_tail/ov_x", 0, t), 0);
    EXPECT_EQ(t.text, "deep");
    EXPECT_EQ(xml_read_path(s, "ov_tail/ov_e", 0, t), kXmlEmpty);
    EXPECT_EQ(xml_read_path(s, "ov_tail/ov_e/ov_x", 0, t), kXmlNothing);
    // From a position: the first ov_cmd behind it is the escaped one in a
    // record, which a search from the start never sees.
    XmlRange data = s.data.content;
    EXPECT_EQ(xml_read_path(s, "ov_r", data.begin, t), 0);
    EXPECT_EQ(t.text, "<ov_cmd>");
    EXPECT_EQ(xml_read_path(s, "ov_r", 0, t), kXmlNotFound);

    EXPECT_EQ(xml_replace_path(s, "ov_tail/ov_x", 0, "DEEP"), 0);
    EXPECT_EQ(xml_replace_path(s, "ov_tail/ov_x", 0, "DEEPER"), kXmlRefused);
    EXPECT_EQ(xml_replace_path(s, "ov_tail/ov_x", 0, ""), kXmlTooSmall);
    EXPECT_EQ(xml_read_path(s, "ov_tail/ov_x", 0, t), 0);
    EXPECT_EQ(t.text, "DEEP");
}

TEST_F(XmlFile, RecordsWithTelegramStart) {
    handMade(transferFile({"", "ONE\x1B", "TWO\x1B"}));
    ASSERT_EQ(xml_read_decl(s), 0);
    s.tableName = "WA\x01RE";
    s.commandLetter = 'e';
    s.scaleDigits = "3";
    XmlText t = text();
    EXPECT_EQ(xml_next_record(s, true, 1, t), 0);  // the empty record is skipped
    EXPECT_EQ(t.text,
              "WA    \x1B"
              "e03\x1B"
              "ONE\x1B");
    EXPECT_EQ(xml_next_record(s, true, 3, t), 0);
    EXPECT_EQ(t.text,
              "WA    \x1B"
              "e03\x1B"
              "TWO\x1B");
    EXPECT_EQ(xml_next_record(s, true, 3, t), kXmlNoRecord);

    XmlText small{12, {}};
    EXPECT_EQ(xml_next_record(s, true, 1, small), kXmlTooSmall);
    XmlText tiny{1, {}};
    EXPECT_EQ(xml_next_record(s, false, 1, tiny), kXmlTooSmall);
    XmlText cut{13, {}};
    EXPECT_EQ(xml_next_record(s, true, 1, cut), kXmlTooSmall);
    EXPECT_EQ(cut.text,
              "WA    \x1B"
              "e03\x1B"
              "ON");

    // Without records the first asks gives the telegram start alone.
    handMade(transferFile({}));
    ASSERT_EQ(xml_read_decl(s), 0);
    s.tableName = "PLU";
    s.commandLetter = 'q';
    s.scaleDigits = "12";
    EXPECT_EQ(xml_next_record(s, true, 1, t), 0);
    EXPECT_EQ(t.text, "PLU   \x1Bq12\x1B");
    EXPECT_EQ(xml_next_record(s, false, 1, t), kXmlNoRecord);
    handMade(std::string(kDecl) + "<ov_xmlfile><ov_header></ov_header><ov_data></ov_data></ov_xmlfile>");
    ASSERT_EQ(xml_read_decl(s), 0);
    EXPECT_EQ(xml_next_record(s, true, 1, t), 0);
    EXPECT_EQ(t.text, "      \x1B 00\x1B");
}

// Every prefix of a good file, and the file with one byte changed at each
// place, reads without harm: the declaration and the records either come
// out whole, or a status says why not, and no record text is invented.
TEST_F(XmlFile, DamagedFiles) {
    const std::vector<std::string> records = {"ONE\x1B", "TWO&amp;\x1B"};
    const std::string good = transferFile(records);
    auto readAll = [&](std::vector<std::string>& got) {
        got.clear();
        if (xml_read_decl(s) != 0) return;
        XmlText t = text();
        for (int which = 1; got.size() < 10; which = 3) {
            const ovrix::Status st = xml_next_record(s, false, which, t);
            if (st != 0) {
                EXPECT_TRUE(st == kXmlNoRecord || st == kXmlNothing || st == kXmlTooSmall) << st;
                return;
            }
            got.push_back(t.text);
        }
    };
    std::vector<std::string> got;
    for (std::size_t n = 0; n <= good.size(); ++n) {
        handMade(good.substr(0, n));
        readAll(got);
        EXPECT_LE(got.size(), records.size()) << n;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i == 0 ? "ONE\x1B" : "TWO&\x1B") << n;
    }
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::string bad = good;
        bad[n] = static_cast<char>(bad[n] ^ 0x20);
        handMade(bad);
        readAll(got);
        EXPECT_LE(got.size(), records.size() + 1) << n;
    }
}

}  // namespace
