#include "records/record_doc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace records {
namespace {

const std::string kDoc206Command =
    "Line;Pos;IDName;Type;Length;MinValue;MaxValue\n"
    "1;0;Cmd;N;1;0;0\n"
    "2;1;KenID;N;5;200;999\n"
    "3;6;Ctrl;S;4;0;0\n"
    "4;10;Dep;N;4;0;9999\n"
    "5;14;Dev;N;2;0;63\n"
    "6;16;AbtNr;W;4;1;9999\n"
    "7;20;Abteilung;C;20;0;0\n"
    "8;40;HAbtNr;W;4;1;9999\n"
    "9;44;Ean;B;2;0;99\n"
    ";46;Count of Bytes;;;;\n";

const std::string kDoc206Response =
    "Line;Pos;IDName;Type;Length;MinValue;MaxValue\n"
    "1;0;Cmd;N;1;0;0\n"
    "2;1;KenID;N;5;200;999\n"
    "3;6;Ctrl;S;4;0;0\n"
    "4;10;Dep;N;4;0;9999\n"
    "5;14;Dev;N;2;0;63\n"
    "6;16;AbtNr;W;4;1;9999\n"
    ";20;Count of Bytes;;;;\n";

const std::string kHeadOnly =
    "Line;Pos;IDName;Type;Length;MinValue;MaxValue\n"
    "1;0;Cmd;N;1;0;0\n"
    "2;1;KenID;N;5;200;999\n"
    "3;6;Ctrl;S;4;0;0\n"
    "4;10;Dep;N;4;0;9999\n"
    "5;14;Dev;N;2;0;63\n"
    ";16;Count of Bytes;;;;\n";

// The files a writer could not write, one "path error" line each.
class CollectedFailures : public WriteFailureReport {
public:
    void cannotWrite(const std::string& path, int error) override {
        lines += path + " " + std::to_string(error) + "\n";
    }
    std::string lines;
};

class RecordDocTest : public testing::Test {
protected:
    std::string docFile(const std::string& id) {
        return platform::readFile(platform::joinPath(m_dir.path(), "Rsp" + id + "doc.csv"), true).value_or("<missing>");
    }
    std::string doc(const std::string& command, int mode) {
        return RecordDocText(mode, command, m_dir.path(), &m_failures);
    }
    vela_testing::TempDir m_dir;
    CollectedFailures m_failures;
};

TEST_F(RecordDocTest, CommandLayoutDocument) {
    EXPECT_EQ(doc("-KQIDEDT=206", 1), kDoc206Command);
    EXPECT_EQ(docFile("206"), kDoc206Command);
    // Text mode: the file has CR LF line ends on disk.
    const std::string raw = platform::readFile(platform::joinPath(m_dir.path(), "Rsp206doc.csv")).value_or("");
    EXPECT_EQ(raw.substr(0, 47), "Line;Pos;IDName;Type;Length;MinValue;MaxValue\r\n");
    EXPECT_EQ(m_failures.lines, "");
}

TEST_F(RecordDocTest, BothLayoutsUnderHeadings) {
    const std::string dashes(30, '-');
    EXPECT_EQ(doc("-KQIDDOC=206", 0), "- Command : \n" + dashes + "\n" + kDoc206Command + "\n- Response : \n" + dashes +
                                          "\n" + kDoc206Response);
    EXPECT_EQ(docFile("206"), kDoc206Response);  // the second export wrote last
}

TEST_F(RecordDocTest, EdgeIds) {
    struct Case {
        const char* command;
        std::string answerStart;
        const char* file;  // nullptr: no file may be written
    } cases[] = {
        {"-KQIDEDT=999", kHeadOnly, "999"},          // unknown ID: the head alone
        {"-KQIDEDT=801", kHeadOnly, "801"},          // no write layout
        {"-KQIDEDT=", kHeadOnly, nullptr},           // no ID text
        {"-KQIDEDT=206x", kDoc206Command, nullptr},  // not digits: the answer stays, no file
        {"-KQIDEDT=../206", kHeadOnly, nullptr},
    };
    for (const Case& c : cases) {
        const auto before = platform::listFolder(m_dir.path(), "Rsp*doc.csv");
        EXPECT_EQ(doc(c.command, 1), c.answerStart) << c.command;
        if (c.file) {
            EXPECT_EQ(docFile(c.file), c.answerStart) << c.command;
        } else {
            EXPECT_EQ(platform::listFolder(m_dir.path(), "Rsp*doc.csv"), before) << c.command;
        }
    }
    EXPECT_FALSE(platform::pathExists(platform::joinPath(m_dir.path(), "../Rsp../206doc.csv")));
}

TEST_F(RecordDocTest, FieldsWithoutHeaderNamesAndSignedLimits) {
    // 208 has no CSV header: its field lines have empty names.
    EXPECT_NE(doc("-KQIDEDT=208", 1).find("6;16;;L;6;1;999999\n"), std::string::npos);
    // 221: a text field with a blank default and a signed maximum.
    const std::string d221 = doc("-KQIDEDT=221", 1);
    EXPECT_NE(d221.find(";BezDisp;C;20;0;0\n"), std::string::npos);
    EXPECT_NE(d221.find(";AufAbschlag;I;5;0;-9999\n"), std::string::npos);
    EXPECT_NE(d221.find(";62;Count of Bytes;;;;\n"), std::string::npos);
}

TEST_F(RecordDocTest, DefaultCharacterSemicolonStaysInItsField) {
    // The sub-record type of 811's answers has the default character ";"
    // (value 11): one line for it, and the fields after it keep their places.
    const std::string text = doc("-KQIDDOC=811", 0);
    const std::string response = text.substr(text.find("- Response : "));
    EXPECT_NE(response.find("\n13;33;;B;3;0;11\n14;36;;W;4;0;9999\n"), std::string::npos) << response;
    EXPECT_NE(response.find("\n19;46;;W;4;0;9999\n;50;Count of Bytes;;;;\n"), std::string::npos) << response;
}

TEST_F(RecordDocTest, UnwritableFolderStillAnswersAndReportsTheFile) {
    EXPECT_EQ(RecordDocText(1, "-KQIDEDT=206", "/nonexistent/folder", &m_failures), kDoc206Command);
    EXPECT_EQ(m_failures.lines, "/nonexistent/folder/Rsp206doc.csv " + std::to_string(ENOENT) + "\n");
}

}  // namespace
}  // namespace records
