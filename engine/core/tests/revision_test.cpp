// The revision history of both brands and the file "-PREVISION" writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "engine_test_support.h"
#include "list_test_support.h"
#include "platform/paths.h"
#include "revision.h"

namespace {

using engine_testing::eng;
using listtest::linesOf;

std::string send(const std::string& command) { return engine::kqVelaCmd(eng(), command.c_str()); }

class RevisionTest : public ::testing::Test {
protected:
    // The brand test ends with KELSOMODE at 1, while the print test expects brand 0 without
    // setting it, so it depends on the default configuration being installed again here.
    void SetUp() override { engine_testing::installDefaultIni(); }
};

// kelso is both the value sent with -KELSOMODE= and the argument of revisionText(). lines counts
// the whole answer, rules and title included. The two entries are 19 characters each, in the form
// the test cuts out of a version line.
struct BrandCase {
    int kelso;
    std::size_t lines;
    const char* firstEntry;
    const char* lastEntry;
};

TEST_F(RevisionTest, LinesWidthsAndEntriesOfBothBrands) {
    const BrandCase cases[] = {{0, 271, "V112R000 2015.10.03", "V100R000 2011.07.04"},
                               {1, 118, "V112R000 2015.10.03", "V103R000 2012.09.25"}};
    for (const BrandCase& c : cases) {
        send("-KELSOMODE=" + std::to_string(c.kelso));
        const std::string text = send("-REVISION");
        EXPECT_EQ(text, engine::revisionText(c.kelso));
        const std::vector<std::string> lines = linesOf(text);
        ASSERT_EQ(lines.size(), c.lines) << c.kelso;
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(lines[0], std::string(62, '-'));
        EXPECT_EQ(lines[1], "- kQVela.dll Library V112R000 2015.10.03 Win32 Bit");
        EXPECT_EQ(lines[2], "-------------------- Revision History ------------------------");
        // The title at index 1 is 50 characters long and ends without a dash, so the check of the
        // 62-wide frame starts behind it.
        for (std::size_t i = 2; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].size(), 62u) << i << ": " << lines[i];
            EXPECT_EQ(lines[i].front(), '-') << i;
            EXPECT_EQ(lines[i].back(), '-') << i;
        }
        std::vector<std::string> versions;
        for (const std::string& line : lines) {
            // The label before the version is 13 characters long, so substr(13, 19) yields for
            // example "V112R000 2015.10.03": 8 for the version, a blank and 10 for the date.
            if (line.rfind("- Version  : V", 0) == 0) versions.push_back(line.substr(13, 19));
        }
        ASSERT_FALSE(versions.empty());
        EXPECT_EQ(versions.front(), c.firstEntry);
        EXPECT_EQ(versions.back(), c.lastEntry);
        // An entry: version, comments, its lines, an empty line, author, update, rule.
        const std::size_t last = lines.size() - 1;
        EXPECT_EQ(lines[last], std::string(62, '-'));
        // substr(9) drops the version and its blank. The label's 13 characters, the date's 10, 38
        // blanks and the closing dash make up the 62.
        EXPECT_EQ(lines[last - 1], "- Update   : " + std::string(c.lastEntry).substr(9) + std::string(38, ' ') + "-");
        EXPECT_EQ(lines[last - 2].rfind("- Author   : ", 0), 0u);
        EXPECT_EQ(lines[last - 3], "-" + std::string(60, ' ') + "-");
    }
}

TEST_F(RevisionTest, SisterBrandLeavesOutTheStandardProductsLines) {
    const std::string standard = engine::revisionText(0);
    const std::string sister = engine::revisionText(1);
    EXPECT_NE(standard.find("-              Char 240 for CR und LF Emirate                -\n"), std::string::npos);
    EXPECT_NE(standard.find("-            new type y for Byte To Hex                      -\n"), std::string::npos);
    EXPECT_EQ(sister.find("Char 240"), std::string::npos);
    EXPECT_EQ(sister.find("QR code"), std::string::npos);
    EXPECT_EQ(sister.find("64 Bit"), std::string::npos);
    // The difference runs both ways: the sister text also has lines that the standard text lacks,
    // so leaving lines out is not enough to produce it.
    EXPECT_NE(sister.find("start version VelaTz"), std::string::npos);
    EXPECT_EQ(standard.find("start version VelaTz"), std::string::npos);
    EXPECT_NE(sister.find("VelaTz  Order No."), std::string::npos);
    EXPECT_NE(standard.find("VelakQ  Order No."), std::string::npos);
}

TEST_F(RevisionTest, PrintWritesTheFileAndReplacesItNextTime) {
    const std::string answer = send("-PREVISION");
    EXPECT_EQ(answer, engine::revisionText(0));
    const std::string path = platform::joinPath(eng().config.data_folder, "Revision.txt");
    const std::string file = engine_testing::fileBytes(path);
    const std::string rule64 = std::string(64, '-') + "\r\n";
    EXPECT_EQ(file.substr(0, 66), rule64);
    std::string body = answer;
    // The step of 2 passes the inserted pair: in "a\nb" the find stops at 1, the text becomes
    // "a\r\nb" and the search goes on at 3. A step of 1 would find the same line feed again and
    // never end.
    for (std::size_t at = 0; (at = body.find('\n', at)) != std::string::npos; at += 2) body.replace(at, 1, "\r\n");
    const std::string head = rule64 + "- VelakQ (Win_32 Bit/Linux_32 Bit) Communication Software     -\r\n" + rule64 +
                             "\r\n\r\n\r\nNew Product\r\nDate: 05.08.2015\r\n";
    ASSERT_EQ(file.rfind(head, 0), 0u);
    // Compared from the end of the file, so text between the head and the history would go
    // unnoticed here.
    EXPECT_EQ(file.substr(file.size() - body.size()), body);
    // A second print that appended would leave a longer file than the first.
    EXPECT_EQ(send("-PREVISION"), answer);
    EXPECT_EQ(engine_testing::fileBytes(path), file);
    EXPECT_EQ(send("-REVISION"), answer);
}

}  // namespace
