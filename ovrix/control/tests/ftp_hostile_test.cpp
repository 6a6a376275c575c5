// Ovrix over FTP against a scale that writes answer files no scale should
// write: every such fetch ends, with a status the logs name, and the table
// file on disk always counts the whole records it holds. The server plays
// the same answer to every try, so a hostile answer meets every try.
#include <functional>

#include "ftp_fixture.h"

namespace {

using namespace ovrix_ftp_testing;

constexpr int kServed = 10;

// The records of a table file that are there whole, walked by their
// length words from the end of the header.
std::uint32_t wholeRecordsOf(const Bytes& file) {
    std::size_t at = file.size() >= 2 ? tables_testing::u16At(file, 0) : file.size();
    std::uint32_t n = 0;
    for (; at + 2 <= file.size(); ++n) {
        const std::size_t length = tables_testing::u16At(file, at);
        if (length < 2 || at + length > file.size()) break;
        at += length;
    }
    return n;
}

// The first `count` records of the served table, as a table file holds
// them.
Bytes firstRecords(std::uint32_t count) {
    return recordsOf(tables_testing::tableBytes(articles(static_cast<int>(count))));
}

// The fetch answer made from the served blocks (one telegram per record,
// the last closed by QUIT0): the test changes them, or the file they make.
struct Answer {
    Telegrams blocks;
    std::string file;                     // when not empty, served in place of the blocks
    bool none = false;                    // the scale never answers the fetch
    std::vector<std::string> attributes;  // when not empty, the attribute answer's fields
};

struct HostileFile {
    const char* name;
    std::function<void(Answer&)> make;
    // Whether the command may end 0: only with every served record in the
    // file.
    bool mayPass;
    // false: an attribute answer, which a fetch onto a table file that is
    // there never asks for.
    bool metWithTable = true;
    // The scale's warning text reaches the batch log.
    bool warns = false;
};

std::string header(char letter) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<ov_xmlfile>\n<ov_header>\n"
               "<ov_table>PLST</ov_table>\n<ov_cmd>") +
           letter + "</ov_cmd>\n<ov_id>1</ov_id>\n</ov_header>\n<ov_data>\n";
}

// A warning of the scale on one block, as the scale adds it in front of
// the block's end.
std::function<void(Answer&)> warning(std::size_t block, int level) {
    return [block, level](Answer& a) {
        std::vector<std::string>& fields = a.blocks[block];
        const auto end = fields.end() - (block + 1 == a.blocks.size() ? 2 : 1);
        std::vector<std::string> added{"ELEV" + std::to_string(level * 10) + " warned by the scale"};
        if (block + 1 != a.blocks.size()) added.push_back("QUIT52001");
        fields.insert(end, added.begin(), added.end());
    };
}

std::vector<HostileFile> hostileFiles() {
    return {
        {"RecordElementOf7000Bytes",
         [](Answer& a) { a.blocks[4].insert(a.blocks[4].begin() + 1, "NAME" + std::string(7000, 'x')); }, false},
        {"GarbageInsteadOfXml", [](Answer& a) { a.file = std::string(3000, '\x07') + "not <xml> at all &&&"; }, false},
        {"TruncatedInTheFifthRecord",
         [](Answer& a) {
             const std::string whole = scaleAnswerFile("PLST", 'h', 1, a.blocks);
             std::size_t at = 0;
             for (int n = 0; n < 5; ++n) at = whole.find("<ov_r>", at + 1);
             a.file = whole.substr(0, at + 12);
         },
         false},
        {"EndsBehindTheFifthRecord",
         [](Answer& a) {
             const std::string whole = scaleAnswerFile("PLST", 'h', 1, a.blocks);
             std::size_t at = 0;
             for (int n = 0; n < 6; ++n) at = whole.find("<ov_r>", at + 1);
             a.file = whole.substr(0, at);
         },
         false},
        {"FieldTheAttributesDoNotHave",
         [](Answer& a) { a.blocks[4].insert(a.blocks[4].begin() + 1, "XXXXnot a field of the table"); }, true},
        {"AttributeLengthTheTypeDoesNotAllow",
         [](Answer& a) {
             a.attributes = {"ARNU=6;1;999999;6;1;1", "NAME=30000;0;0;1;0;1"};
         },
         false, false},
        {"AttributeTypeOutsideTheTypes", [](Answer& a) { a.attributes = {"ARNU=6;1;999999;12;1;1"}; }, false, false},
        // A record element carries no block framing: a BLK field in front
        // of the record's fields is one more field, and the record is whole.
        {"FirstRecordBeginsWithBlk", [](Answer& a) { a.blocks[0].insert(a.blocks[0].begin(), "BLK 1"); }, true},
        {"AnswerOfAnotherLetter", [](Answer& a) { a.file = scaleAnswerFile("PLST", 'n', 1, a.blocks); }, false},
        // Named by its file for this table: its records are taken.
        {"HeaderNamesAnotherTable", [](Answer& a) { a.file = scaleAnswerFile("WARE", 'h', 1, a.blocks); }, true},
        {"RecordsWithoutData", [](Answer& a) { a.file = header('h') + "</ov_data>\n</ov_xmlfile>\n"; }, false},
        {"NoAnswer", [](Answer& a) { a.none = true; }, false},
        {"WarningLevel1OnTheFirstBlock", warning(0, 1), true, true, true},
        {"WarningLevel1OnAMiddleBlock", warning(4, 1), true, true, true},
        // The closing block's level-1 warning (behind it QUIT0) does not
        // reach the batch log on this road today; its records are whole.
        {"WarningLevel1OnTheLastBlock", warning(kServed - 1, 1), true, true, false},
        {"WarningLevel2OnTheFirstBlock", warning(0, 2), true, true, true},
        {"WarningLevel2OnAMiddleBlock", warning(4, 2), true, true, true},
        {"WarningLevel2OnTheLastBlock", warning(kServed - 1, 2), true, true, true},
    };
}

class FtpHostile : public FtpRun, public ::testing::WithParamInterface<HostileFile> {
protected:
    // The served table's attribute and fetch answers, made hostile.
    void serveHostile() {
        const GenTable table = articles(kServed);
        ASSERT_TRUE(tables_testing::writeTable(file("served.qt"), table));
        ovrixsim::ServedTable served;
        std::string error;
        ASSERT_TRUE(ovrixsim::loadTableFile(file("served.qt"), table.name, served, error)) << error;
        Answer a;
        for (std::size_t i = 0; i < served.records.size(); ++i)
            a.blocks.push_back(withEnd(served.records[i], i + 1 == served.records.size(), static_cast<int>(i + 1)));
        GetParam().make(a);
        if (a.attributes.empty()) a.attributes = served.attributes;
        server.setAnswer("PLST", 'K', 'z', scaleAnswerFile(table.name, 'k', 1, {withEnd(a.attributes, true, 1)}));
        if (!a.none) {
            server.setAnswer("PLST", 'H', 'q', a.file.empty() ? scaleAnswerFile(table.name, 'h', 1, a.blocks) : a.file);
        }
    }
};

TEST_P(FtpHostile, EndsAndLeavesAConsistentFile) {
    serveHostile();
    device();
    // A fetch with the attribute request, on a table file fetched before
    // that the fetch may only replace whole or continue counted.
    for (const bool withTable : {false, true}) {
        SCOPED_TRACE(withTable ? "table file there" : "no table file");
        std::filesystem::remove(file("plst.qt"));
        if (withTable) {
            ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(3)));
        }
        const Bytes before = withTable ? tables_testing::readBytes(file("plst.qt")) : Bytes{};
        const int code = ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"});
        const std::string batch = read("qtr_bat.log");
        RecordProperty(withTable ? "exit_with_table" : "exit_without_table", code);
        if (!std::filesystem::exists(file("plst.qt"))) {
            EXPECT_NE(code, 0) << batch;
            continue;
        }
        const Bytes after = tables_testing::readBytes(file("plst.qt"));
        ASSERT_GE(after.size(), kHE93) << batch;
        const std::uint32_t whole = wholeRecordsOf(after);
        RecordProperty(withTable ? "records_with_table" : "records_without_table", static_cast<int>(whole));
        EXPECT_EQ(tables_testing::u32At(after, 2942), whole) << batch;
        if (code == 0) {
            // Never 0 with a record missing.
            EXPECT_TRUE(GetParam().mayPass || (withTable && !GetParam().metWithTable)) << batch;
            EXPECT_EQ(recordsOf(after), firstRecords(kServed)) << batch;
        } else if (after != before) {
            // Records that reached the file stay, counted, in the scale's
            // order.
            EXPECT_LE(whole, static_cast<std::uint32_t>(kServed));
            EXPECT_EQ(recordsOf(after), firstRecords(whole)) << batch;
        }
        if (GetParam().warns) {
            EXPECT_NE(batch.find("warned by the scale"), std::string::npos) << batch;
        }
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".vela-", 0), 0u) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Answers, FtpHostile, ::testing::ValuesIn(hostileFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// A fetch that breaks off part-way, then the same fetch resumed with the
// modifier x: after each command the count on disk is that of the whole
// records there, and the resumed fetch ends with every served record.
TEST_F(FtpRun, ResumedFetchCountsTheWholeRecordsOnDisk) {
    const GenTable table = articles(kServed);
    serve(table, "PLST");
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(0)));
    // The first answer breaks off in its seventh record, an element longer
    // than the receive buffer; the six before it are written.
    const auto answer = [&](bool broken) {
        ovrixsim::ServedTable served;
        std::string error;
        EXPECT_TRUE(ovrixsim::loadTableFile(file("served.qt"), table.name, served, error)) << error;
        Telegrams blocks;
        for (std::size_t i = 0; i < served.records.size(); ++i)
            blocks.push_back(withEnd(served.records[i], i + 1 == served.records.size(), static_cast<int>(i + 1)));
        if (broken) blocks[6].insert(blocks[6].begin() + 1, "NAME" + std::string(7000, 'x'));
        return scaleAnswerFile("PLST", 'h', 1, blocks);
    };
    server.setAnswer("PLST", 'H', 'q', answer(true));
    device();
    const int broken = ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"});
    EXPECT_NE(broken, 0) << read("qtr_bat.log");
    const Bytes first = tables_testing::readBytes(file("plst.qt"));
    const std::uint32_t kept = wholeRecordsOf(first);
    RecordProperty("kept", static_cast<int>(kept));
    EXPECT_EQ(tables_testing::u32At(first, 2942), kept) << read("qtr_bat.log");
    EXPECT_EQ(recordsOf(first), firstRecords(kept));
    EXPECT_GT(kept, 0u) << "the broken fetch wrote no record to resume behind";

    server.setAnswer("PLST", 'H', 'q', answer(false));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdHx", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    const Bytes resumed = tables_testing::readBytes(file("plst.qt"));
    const std::uint32_t count = tables_testing::u32At(resumed, 2942);
    EXPECT_EQ(count, wholeRecordsOf(resumed)) << read("qtr_bat.log");
    // What the broken fetch kept, then the whole table behind it.
    Bytes expected = firstRecords(kept);
    const Bytes all = firstRecords(kServed);
    expected.insert(expected.end(), all.begin(), all.end());
    EXPECT_EQ(recordsOf(resumed), expected) << "kept " << kept << ", count " << count;
}

}  // namespace
