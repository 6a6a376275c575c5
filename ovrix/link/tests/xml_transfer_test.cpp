// XML transfer files: golden request files byte for byte (and through
// xmllint), their header read back, refusals and failed writes, and the
// request and answer names with their sequence numbers.
#include "ovrix_link/xml_transfer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ovrix_link_testing/xml_lint.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

namespace {

using namespace ovrix::link;

// The bytes a request file is expected to begin with, up to the first element whose value depends
// on the transfer. Tests append the table, command and number elements themselves, so a change to
// the declaration, the comment line or either version element has to be made here as well.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"
    "<!-- Kommentar -->\n"
    "<ov_xmlfile>\n"
    "<ov_header>\n"
    "<ovxml_vers>1.0</ovxml_vers>\n"
    "<ovrix_vers>9.62</ovrix_vers>\n";

// Request files are written into the current folder: the fixture makes its
// own folder current for the test and goes back afterwards.
class TransferFile : public ovrix_testing::RunFixture {
protected:
    // The old folder is saved in the initialiser, before the body changes it. The defaults
    // describe one request for table WARE, scale 3, command N, sequence 7. A test that alters any
    // of them must build reqName again, because the name is computed once here and not derived
    // later.
    TransferFile() : m_back(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.path());
        x.tableName = "WARE  ";
        x.commandLetter = 'N';
        x.scaleNumber = 3;
        x.reqName = requestName(x.tableName, x.scaleNumber, x.commandLetter, 7);
    }
    // Runs before the inherited temporary folder is destroyed, so the process no longer stands in
    // that folder when it goes. The current folder is shared by the whole process, and later tests
    // would otherwise start in a path that is gone.
    ~TransferFile() override { std::filesystem::current_path(m_back); }

    // Hands one telegram to step 2. Both the buffer and s_widx must be set, since the length taken
    // comes from s_widx and not from the string. The cast to 16 bits means a telegram here must
    // stay below 65536 bytes.
    ovrix::Status record(const std::string& telegram) {
        x.sendBuf = telegram;
        x.s_widx = static_cast<std::uint16_t>(telegram.size());
        return XMLWriteData(run, x, 2);
    }

    // Carries the open stream from XMLWriteHeader through the XMLWriteData steps, so one object
    // serves one file at a time and can be used again after step 4.
    XmlTransfer x;

private:
    std::filesystem::path m_back;
};

// Walks the full order of calls: header, step 1 before the records, step 2 for each record, then
// steps 3 and 4, after which both end tags are in the file and the stream is closed.
TEST_F(TransferFile, RequestWithOneRecord) {
    ASSERT_EQ(x.reqName, "ware__03.N07");
    ASSERT_EQ(XMLWriteHeader(run, x), 0);
    ASSERT_EQ(XMLWriteData(run, x, 1), 0);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows it:
    // written in one piece, the digits 12 would become part of the ESC byte's escape.
    ASSERT_EQ(record("PLNR\x1B"
                     "12\x1BTEXT<a&b>\x1B"),
              0);
    ASSERT_EQ(XMLWriteData(run, x, 3), 0);
    EXPECT_EQ(XMLWriteData(run, x, 7), 0);  // writes nothing
    ASSERT_EQ(XMLWriteData(run, x, 4), 0);
    EXPECT_FALSE(x.stream.isOpen());
    // The table goes out without its trailing blanks, and the record's <, & and > become entities
    // while the ESC bytes stay as they are.
    EXPECT_EQ(read("ware__03.N07"), std::string(kHead) +
                                        "<ov_table>WARE</ov_table>\n"
                                        "<ov_cmd>N</ov_cmd>\n"
                                        "<ov_id>3</ov_id>\n"
                                        "</ov_header>\n"
                                        "<ov_data>\n"
                                        "<ov_r>PLNR\x1B"
                                        "12\x1BTEXT&lt;a&amp;b&gt;\x1B</ov_r>\n"
                                        "</ov_data>\n"
                                        "</ov_xmlfile>\n");
    EXPECT_TRUE(ovrix_link_testing::wellFormed(file("ware__03.N07")));
}

// A link planted under the request's name is not written through.
TEST_F(TransferFile, APlantedLinkIsNotWrittenThrough) {
    vela_testing::TempDir elsewhere;
    ASSERT_TRUE(platform::writeFile(elsewhere.file("victim"), "kept"));
    // Two targets, because following the link would do different harm: the existing file would be
    // overwritten, and the missing one would be created.
    for (const std::string& target : {elsewhere.file("victim"), elsewhere.file("created")}) {
        std::filesystem::create_symlink(target, file("ware__03.N07"));
        EXPECT_EQ(XMLWriteHeader(run, x), kTransferFileError);
        // The link itself must survive: the header call refuses the name and does not replace what
        // stands there.
        EXPECT_TRUE(std::filesystem::is_symlink(file("ware__03.N07")));
        // Clears the name for the next pass, as create_symlink fails on a name that exists.
        std::filesystem::remove(file("ware__03.N07"));
    }
    EXPECT_EQ(platform::readFile(elsewhere.file("victim")).value_or(""), "kept");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("created")));
}

TEST_F(TransferFile, RequestsWithManyAndWithoutRecords) {
    x.tableName = "PLU";
    x.commandLetter = 'S';
    x.scaleNumber = 12;
    x.reqName = requestName(x.tableName, x.scaleNumber, x.commandLetter, 0);
    ASSERT_EQ(x.reqName, "plu __12.S00");
    ASSERT_EQ(XMLWriteHeader(run, x), 0);
    ASSERT_EQ(XMLWriteData(run, x, 1), 0);
    std::string records;
    for (int i = 0; i < 3; ++i) {
        // The price field carries the euro sign as 0x93, the code used in telegrams. The expected
        // text below has 0x80 in its place, the byte for it in the file.
        const std::string telegram =
            "PLNR\x1B" + std::to_string(i + 1) + "\x1BPREI\x1B\x93 1,0" + std::to_string(i) + "\x1B";
        ASSERT_EQ(record(telegram), 0);
        records +=
            "<ov_r>PLNR\x1B" + std::to_string(i + 1) + "\x1BPREI\x1B\x80 1,0" + std::to_string(i) + "\x1B</ov_r>\n";
    }
    ASSERT_EQ(XMLWriteData(run, x, 3), 0);
    ASSERT_EQ(XMLWriteData(run, x, 4), 0);
    EXPECT_EQ(read(x.reqName), std::string(kHead) +
                                   "<ov_table>PLU</ov_table>\n<ov_cmd>S</ov_cmd>\n<ov_id>12</ov_id>\n"
                                   "</ov_header>\n<ov_data>\n" +
                                   records + "</ov_data>\n</ov_xmlfile>\n");
    EXPECT_TRUE(ovrix_link_testing::wellFormed(file(x.reqName)));

    // A transfer without records still gets both data tags, with nothing between them. Its scale
    // number is never set here, and the file shows 0 for it.
    XmlTransfer empty;
    empty.tableName = "TIME  ";
    empty.commandLetter = 'M';
    empty.reqName = requestName(empty.tableName, 0, 'M', 1);
    ASSERT_EQ(XMLWriteHeader(run, empty), 0);
    ASSERT_EQ(XMLWriteData(run, empty, 1), 0);
    ASSERT_EQ(XMLWriteData(run, empty, 3), 0);
    ASSERT_EQ(XMLWriteData(run, empty, 4), 0);
    EXPECT_EQ(read("time__00.M01"), std::string(kHead) +
                                        "<ov_table>TIME</ov_table>\n<ov_cmd>M</ov_cmd>\n"
                                        "<ov_id>0</ov_id>\n</ov_header>\n<ov_data>\n</ov_data>\n"
                                        "</ov_xmlfile>\n");
    EXPECT_TRUE(ovrix_link_testing::wellFormed(file("time__00.M01")));
}

TEST_F(TransferFile, WrittenFileReadsBackAsAnAnswer) {
    ASSERT_EQ(XMLWriteHeader(run, x), 0);
    ASSERT_EQ(XMLWriteData(run, x, 1), 0);
    ASSERT_EQ(record("QUIT\x1B"
                     "0\x1B"),
              0);
    ASSERT_EQ(XMLWriteData(run, x, 3), 0);
    ASSERT_EQ(XMLWriteData(run, x, 4), 0);

    // Starts at 0 so that the 3 expected below can only come from the call.
    std::uint16_t kind = 0;
    EXPECT_EQ(XMLCheckHeader(run, x.reqName, kind), 0);
    EXPECT_EQ(kind, 3);
    platform::File f = platform::File::open(x.reqName, "rb");
    XmlState s;
    xml_init(s, &f, x.reqName, 0, true, 0, "");
    // Must come before readAnswerHeader, because reading the declaration also locates the header
    // that the fields are then looked up in.
    ASSERT_EQ(xml_read_decl(s), 0);
    const AnswerHeader h = readAnswerHeader(s);
    // The file holds WARE without blanks; the reader fills the name up to six characters again.
    EXPECT_EQ(h.table, "WARE  ");
    EXPECT_EQ(h.letter, 'N');
    EXPECT_EQ(h.scale, 3);
    XmlText t{6000, {}};
    EXPECT_EQ(xml_next_record(s, false, 1, t), 0);
    EXPECT_EQ(t.text,
              "QUIT\x1B"
              "0\x1B");
}

// A field of the wrong shape comes back empty and is not cut to fit: two letters are no command,
// and the 1 in front of the x is not taken as a scale number.
TEST_F(TransferFile, AnswerHeaderFieldsOutOfShape) {
    const std::string path = file("a.xml");
    ASSERT_TRUE(platform::writeFile(path, "<?xml version=\"1.0\"?><ov_xmlfile><ov_header><ov_table>" +
                                              std::string(20, 'T') +
                                              "</ov_table><ov_cmd>ee</ov_cmd>"
                                              "<ov_id>1x</ov_id></ov_header></ov_xmlfile>"));
    platform::File f = platform::File::open(path, "rb");
    XmlState s;
    xml_init(s, &f, "a.xml", 0, true, 0, "");
    ASSERT_EQ(xml_read_decl(s), 0);
    const AnswerHeader h = readAnswerHeader(s);
    EXPECT_FALSE(h.letter);
    EXPECT_FALSE(h.scale);
    EXPECT_EQ(h.table, std::nullopt);  // 20 characters do not fit its 19
}

TEST_F(TransferFile, ScaleNumberIsReadBounded) {
    // 65535 is the highest number accepted. 65536 would be 0 if cut to 16 bits, 2147483648 is one
    // more than a signed 32-bit value holds, and the last row exceeds a signed 64-bit value, so a
    // reader that wraps would show up here.
    const std::pair<const char*, std::optional<std::int32_t>> rows[] = {{"0", 0},
                                                                        {"65535", 65535},
                                                                        {"65536", std::nullopt},
                                                                        {"2147483648", std::nullopt},
                                                                        {"9999999999999999999", std::nullopt}};
    for (const auto& [id, scale] : rows) {
        SCOPED_TRACE(id);
        const std::string path = file("a.xml");
        ASSERT_TRUE(platform::writeFile(path, std::string("<?xml version=\"1.0\"?><ov_xmlfile><ov_header><ov_id>") +
                                                  id + "</ov_id></ov_header></ov_xmlfile>"));
        platform::File f = platform::File::open(path, "rb");
        XmlState s;
        xml_init(s, &f, "a.xml", 0, true, 0, "");
        ASSERT_EQ(xml_read_decl(s), 0);
        EXPECT_EQ(readAnswerHeader(s).scale, scale);
    }
}

TEST_F(TransferFile, CheckHeader) {
    // Starts at a value other than 0 to show that a failed check leaves the caller's variable
    // untouched.
    std::uint16_t kind = 1;
    EXPECT_EQ(XMLCheckHeader(run, file("missing"), kind), kTransferFileError);
    ASSERT_TRUE(platform::writeFile(file("plain.txt"), "PLNR;1;\n"));
    EXPECT_EQ(XMLCheckHeader(run, file("plain.txt"), kind), kXmlNotFound);
    EXPECT_EQ(kind, 1);
}

TEST_F(TransferFile, RequestFileThatCannotBeCreated) {
    // A folder under the request's name makes the open fail whatever rights the test runs with.
    std::filesystem::create_directory(x.reqName);
    EXPECT_EQ(XMLWriteHeader(run, x), kTransferFileError);
}

// A failed write anywhere in the header is the header's result, not only
// the last line's.
TEST_F(TransferFile, EveryFailedHeaderWriteIsReported) {
    // The header is ten lines, from the declaration to the header's end tag, and n picks the write
    // that fails.
    for (int n = 1; n <= 10; ++n) {
        platform::setWriteFaultAfter(n, x.reqName);
        EXPECT_EQ(XMLWriteHeader(run, x), kXmlFileError) << n;
        platform::setWriteFaultAfter(0);
        // x is used again in the next pass, which must begin with a closed stream.
        x.stream.close();
    }
    // With the fault set one write further on, the header succeeds, so the ten passes above
    // reached all of its writes.
    platform::setWriteFaultAfter(11, x.reqName);
    EXPECT_EQ(XMLWriteHeader(run, x), 0);
    platform::setWriteFaultAfter(0);
}

// A record whose escaped text would not fit the 4000-byte work buffer is
// refused whole; the file keeps what it had.
TEST_F(TransferFile, RecordBeyondTheWorkBuffer) {
    ASSERT_EQ(XMLWriteHeader(run, x), 0);
    ASSERT_EQ(XMLWriteData(run, x, 1), 0);
    // Each & grows to the five bytes of its entity: 800 of them make exactly 4000, while 801 make
    // 4005 and are refused.
    EXPECT_EQ(record(std::string(800, '&')), 0);  // 4000 bytes escaped: fits
    const std::string before = read(x.reqName);
    EXPECT_EQ(record(std::string(801, '&')), kXmlTooSmall);
    EXPECT_EQ(read(x.reqName), before);
    // s_widx bounds the bytes taken.
    x.sendBuf = "ABCDEF";
    x.s_widx = 3;
    EXPECT_EQ(XMLWriteData(run, x, 2), 0);
    ASSERT_EQ(XMLWriteData(run, x, 3), 0);
    ASSERT_EQ(XMLWriteData(run, x, 4), 0);
    const std::string file = read(x.reqName);
    EXPECT_TRUE(file.ends_with("<ov_r>ABC</ov_r>\n</ov_data>\n</ov_xmlfile>\n"));
    // The refused record left nothing behind, in the file or its buffer.
    EXPECT_EQ(file.find("<ov_r>", file.find("<ov_r>") + 1), file.rfind("<ov_r>"));
}

// The records collect in one buffer: the file holds them all once it is
// closed, and a write of the buffer that fails is the close's result.
TEST_F(TransferFile, RecordsGoOutThroughOneBuffer) {
    ASSERT_EQ(XMLWriteHeader(run, x), 0);
    ASSERT_EQ(XMLWriteData(run, x, 1), 0);
    const std::string header = read(x.reqName);
    // A record line is 19 bytes plus the digits of its number, so the 3000 lines come to 67890
    // bytes.
    for (int n = 0; n < 3000; ++n) ASSERT_EQ(record("PLNR" + std::to_string(n) + "\x1B"), 0) << n;
    // 3000 records are more than one buffer: the first ones are on disk.
    EXPECT_GT(read(x.reqName).size(), header.size());
    ASSERT_EQ(XMLWriteData(run, x, 3), 0);
    ASSERT_EQ(XMLWriteData(run, x, 4), 0);
    const std::string file = read(x.reqName);
    EXPECT_TRUE(file.ends_with("<ov_r>PLNR2999\x1B</ov_r>\n</ov_data>\n</ov_xmlfile>\n"));
    // Two neighbours from the middle show that order is kept where the buffer was written out in
    // between.
    EXPECT_NE(file.find("<ov_r>PLNR1500\x1B</ov_r>\n<ov_r>PLNR1501\x1B</ov_r>\n"), std::string::npos);

    x.reqName = "plu__12.S02";
    ASSERT_EQ(XMLWriteHeader(run, x), 0);
    ASSERT_EQ(XMLWriteData(run, x, 1), 0);
    ASSERT_EQ(record("PLNR1\x1B"), 0);
    // Set only after the record was accepted. Step 3 still returns 0 because its line just joins
    // the buffer; the failing write happens in step 4, so a caller must check that result to know
    // the file is complete.
    platform::setWriteFaultAfter(1, x.reqName);
    EXPECT_EQ(XMLWriteData(run, x, 3), 0);
    EXPECT_EQ(XMLWriteData(run, x, 4), kXmlFileError);
    platform::setWriteFaultAfter(0);
    EXPECT_FALSE(read(x.reqName).ends_with("</ov_xmlfile>\n"));
}

TEST(TransferNames, RequestAndAnswerNames) {
    struct Case {
        const char* table;
        int scale;
        char command;
        int sequence;
        const char* name;
    };
    // A name is four table characters in lower case, filled with blanks, then two underscores, two
    // scale digits, a dot, the command letter and two sequence digits. Slashes, backslashes,
    // colons, dots and control bytes turn into underscores, in the command letter too, so no row
    // yields a path.
    const Case cases[] = {
        {"WARE  ", 3, 'N', 7, "ware__03.N07"}, {"PLU", 64, 'H', 0, "plu __64.H00"},
        {"a/b.", 1, 'S', 99, "a_b___01.S99"},  {"\\:\x01x", 0, 'R', 5, "___x__00.R05"},
        {"..", 2, '/', 1, "__  __02._01"},
    };
    for (const Case& c : cases) EXPECT_EQ(requestName(c.table, c.scale, c.command, c.sequence), c.name) << c.table;
    // Only the letter after the dot changes; the sequence digits tie the answer to its request.
    EXPECT_EQ(answerName("ware__03.N07", 'q'), "ware__03.q07");
}

TEST(TransferNames, ListEntries) {
    const std::string list = "ware__03.N07\r\nplu __01.H00\r\nshort.txt\r\nafter__1.N01\r\n";
    // With true the nine-character line ends the listing, and the good entry behind it is lost.
    // With false that line is passed over and the other three come out.
    EXPECT_EQ(listEntries(list, true), (std::vector<std::string>{"ware__03.N07\r\n", "plu __01.H00\r\n"}));
    EXPECT_EQ(listEntries(list, false).size(), 3u);
    // An 11-character line (CR included) ends the listing; a line of 12
    // characters without CR is completed; one of 14 keeps its own
    // characters, and the step of 14 leaves its LF as an empty line.
    EXPECT_EQ(listEntries("abcdefghij\r\nware__03.N07\r\n", true).size(), 0u);
    // The x is swallowed: an entry steps 14 characters, but the first line and its LF are only 13,
    // so the next entry begins at the w.
    EXPECT_EQ(listEntries("ware__03.N07\nxware__03.N08\r\n", true),
              (std::vector<std::string>{"ware__03.N07\r\n", "ware__03.N08\r\n"}));
    EXPECT_EQ(listEntries("abcdefghijklm\r\nware__03.N07\r\n", true), std::vector<std::string>{"abcdefghijklm\r"});
    EXPECT_EQ(listEntries("abcdefghijklm\r\nware__03.N07\r\n", false).size(), 2u);
}

// An answer is the request's name with another letter after the dot. The letters q, e and Z are
// accepted here, x is not, and the request's own line is passed over.
TEST(TransferNames, FindAnswer) {
    const std::string req = "ware__03.N07";
    // The first answer in the list, whatever its letter.
    EXPECT_EQ(findAnswer("other__1.e01\r\nware__03.N07\r\nware__03.q07\r\nware__03.e07\r\n", req), "ware__03.q07");
    EXPECT_EQ(findAnswer("ware__03.Z07\r\n", req), "ware__03.Z07");
    EXPECT_EQ(findAnswer("", req), std::nullopt);
    // Only the request's own name with an answer letter, never a longer one
    // or one with a path in it.
    EXPECT_EQ(findAnswer("ware__03.e07x\r\nware__03.x07\r\nWARE__03.e07\r\n../__03.e07\r\n", req), std::nullopt);
    // The request must be a full name; a mere beginning of one matches nothing.
    EXPECT_EQ(findAnswer("ware__03.e07\r\n", "ware"), std::nullopt);
}

TEST(TransferNames, SequenceNumbers) {
    struct Case {
        const char* name;
        std::string list;
        const char* next;
    };
    std::string full;
    // Takes 00 to 05, so that the lowest free number after a wrap is 06.
    for (int n = 0; n < 6; ++n) full += "ware__03.N0" + std::to_string(n) + "\r\n";
    const Case cases[] = {
        {"empty folder", "", "00"},
        {"after 07", "ware__03.N07\r\n", "08"},
        {"08 and 09 are decimal", "ware__03.N08\r\nware__03.N09\r\n", "10"},
        {"other prefix", "plu __03.N07\r\n", "00"},
        {"last listed, not highest", "ware__03.N05\r\nware__03.N03\r\nware__03.N04\r\n", "06"},
        {"99 wraps to the lowest free", full + "ware__03.N99\r\n", "06"},
        {"99 alone wraps to 00", "ware__03.N99\r\n", "00"},
        {"a short line ends the listing", "abc\r\nware__03.N07\r\n", "00"},
    };
    for (const Case& c : cases) {
        // A new listing for each row, because a listing remembers the numbers it has handed out.
        FolderListing listing;
        listing.add(c.list);
        std::string name = "ware__03.N00";
        listing.nextIndex(name);
        // The sequence digits start at position 10, behind the prefix with its dot and letter. In
        // the row listing 05, 03 and 04 the result is 06, since 05 is already taken.
        EXPECT_EQ(name.substr(10), c.next) << c.name;
    }
    // Numbers handed out in this run are not handed out again.
    FolderListing listing;
    std::string name = "ware__03.N00";
    listing.nextIndex(name);
    EXPECT_EQ(name.substr(10), "00");
    listing.nextIndex(name);
    EXPECT_EQ(name.substr(10), "01");
    listing.add("ware__03.N98\r\nware__03.N99\r\n");
    // 99 is listed, so the search wraps to the start, where 00 and 01 were handed out above, and
    // 02 is the first one free.
    listing.nextIndex(name);
    EXPECT_EQ(name.substr(10), "02");
}

}  // namespace
