// Record 505 put together from the department names of the scales and the
// turnover of a scripted reader, and records 594, 596 and 598 read from the
// first active device.
#include "engine/range500_reads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "list_test_support.h"

namespace {

using engine_testing::eng;
using listtest::linesOf;
using records::Telegram;

// The three counters are signed 32-bit values because articleAnswer copies their raw four bytes
// into the telegram; another width would shift or cut the fields.
struct Article {
    std::uint32_t number;
    const char* name;
    std::int32_t amount, weight, items;
};

// The turnover the scripted reader answers, by department; reset by every test.
std::map<std::uint16_t, std::vector<Article>> g_articles;
// When true, the reader also answers an article whose number equals the one asked after, so the
// same article comes back without end.
bool g_repeat = false;

// Lays out 49 data bytes: number at 0, 13-digit text at 4, name at 17, then amount, weight and
// items at 37, 41 and 45.
Telegram articleAnswer(const Telegram& request, const Article& a) {
    Telegram t = request;
    t.Abt = request.Abt;
    t.Ger = 0;
    t.Len = 49;
    std::memcpy(t.Data.data(), &a.number, 4);
    // The terminating zero of these 13 digits falls on offset 17, the first byte of the name, so
    // the name has to be copied afterwards. Article 7 gives 0000004000007.
    std::snprintf(reinterpret_cast<char*>(t.Data.data() + 4), 14, "%013u", 4000000 + a.number);
    std::memset(t.Data.data() + 17, 0, 20);
    std::memcpy(t.Data.data() + 17, a.name, std::min<std::size_t>(std::strlen(a.name), 20));
    std::memcpy(t.Data.data() + 37, &a.amount, 4);
    std::memcpy(t.Data.data() + 41, &a.weight, 4);
    std::memcpy(t.Data.data() + 45, &a.items, 4);
    return t;
}

// Takes the place of the turnover read inside Id505Lines. It returns 0 with a filled answer, or 4
// with the answer untouched once no article is left.
std::uint8_t scriptedTurnover(engine::Engine&, const Telegram& request, Telegram& answer) {
    if (request.Ken == 406) {
        answer = request;
        // The totals encode which kind was asked for: kind 1 gives 100, 101 and 102, so a swapped
        // kind or value shows in the expected line.
        const std::int32_t kind = request.Data[2];
        for (int v = 0; v < 3; ++v) {
            const std::int32_t value = kind * 100 + v;
            std::memcpy(answer.Data.data() + 3 + 4 * v, &value, 4);
        }
        return 0;
    }
    std::uint32_t after = 0;
    std::memcpy(&after, request.Data.data(), 4);
    const bool first = request.accessMode() == 3;
    // The first match wins, so each list must be in ascending order: with 7 and 8 stored, asking
    // after 7 yields 8. A department without an entry gets an empty list here and ends in 4.
    for (const Article& a : g_articles[request.Abt]) {
        if (first || a.number > after || (g_repeat && a.number == after)) {
            answer = articleAnswer(request, a);
            return 0;
        }
    }
    return 4;
}

class Record505 : public listtest::DrivenNetworkTest {
protected:
    void SetUp() override {
        DrivenNetworkTest::SetUp();
        // The script lives in globals that outlast a test, so it is emptied before each one.
        g_articles.clear();
        g_repeat = false;
        startDriven(2, [](kqsim::Network& n) {
            for (std::uint16_t dep : {1, 2}) {
                std::string line = kqsim::departmentLine(dep, dep == 1 ? "Fleisch" : "Kaese");
                kqsim::putByClass(n, *kqsim::recordFromVl2(line));
            }
        });
        ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*m_net)), 0);
    }
    // Department 0 asks for all departments, and a bound of 0 leaves that side of the article
    // range open. The bounds sit at data offsets 2 and 19.
    std::string run(std::uint16_t abt, std::uint32_t start = 0, std::uint32_t end = 0) {
        Telegram t;
        t.Ken = 505;
        t.Abt = abt;
        std::memcpy(t.Data.data() + 2, &start, 4);
        std::memcpy(t.Data.data() + 19, &end, 4);
        std::string out;
        EXPECT_EQ(engine::Id505Lines(eng(), t, out, scriptedTurnover), 0);
        return out;
    }
};

TEST_F(Record505, DepartmentBlocksOfNameArticlesAndTotalsThenTheEndLine) {
    g_articles[1] = {{7, "Schinken", 1234, 500, 2}, {8, "Wurst", 0, 900, 0}};
    g_articles[2] = {{9, "Gouda", -50, 100, 1}};
    const auto lines = linesOf(run(0));
    // Two departments with a name line, one article line and three totals each make ten lines; the
    // end line is the eleventh.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "30050500000001000000001Fleisch             ");
    EXPECT_EQ(lines[1],
              "3005050000000100001000007"
              "0000004000007"
              "Schinken            "
              "00000001234"
              "00000000500"
              "00000000002"
              "00000000000");
    // Article 8 has neither amount nor items: no line.
    EXPECT_EQ(lines[2],
              "3005050000000100003"
              "1"
              "00000000100"
              "00000000101"
              "00000000102"
              "00000000000");
    EXPECT_EQ(lines[4].substr(0, 20), "30050500000001000033");
    EXPECT_EQ(lines[5], "30050500000002000000002Kaese               ");
    // Offset 58 follows the 19-character head, 6 digits of number, 13 of text and 20 of name. Each
    // of the four values takes 11 characters, and a minus sign uses one of them.
    EXPECT_EQ(lines[6].substr(58, 44),
              "-0000000050"
              "00000000100"
              "00000000001"
              "00000000000");
    EXPECT_EQ(lines[10], "1005050000000000255");
}

TEST_F(Record505, ArticleRangeIncludesItsBounds) {
    g_articles[1] = {{99, "A", 1, 0, 1}, {100, "B", 1, 0, 1}, {101, "C", 1, 0, 1}};
    auto articles = [](const std::string& text) {
        std::string numbers;
        for (const std::string& l : linesOf(text)) {
            // Characters 16 to 18 tell the line type: 000 name, 001 article, 003 totals. The
            // length check keeps the six digits at 19 inside the line.
            if (l.size() > 25 && l.substr(16, 3) == "001") numbers += l.substr(19, 6) + " ";
        }
        return numbers;
    };
    // The reader's follow-up answers lie above the number asked after, so a walk that asked after
    // 100 itself would lose article 100.
    EXPECT_EQ(articles(run(1, 100, 0)), "000100 000101 ");
    EXPECT_EQ(articles(run(1, 0, 100)), "000099 000100 ");
    EXPECT_EQ(articles(run(1, 100, 100)), "000100 ");
    EXPECT_EQ(articles(run(1, 0, 0)), "000099 000100 000101 ");
}

TEST_F(Record505, LineEndsInNamesKeepEveryArticleOnItsLine) {
    g_articles[1] = {{5, "Brot\nfrisch\r", 1, 0, 1}};
    // Unchanged, the line feed would split the article over two lines; here it becomes D2 and the
    // carriage return D5.
    EXPECT_NE(run(1).find("Brot\xD2"
                          "frisch\xD5"),
              std::string::npos);
    // Scales whose program has one of the country codes with a line-feed code of their own.
    for (int n : {1, 2}) {
        kqsim::MapEntry entry = m_net->mapEntry(n);
        entry.progNo = "000001-R   ";
        m_net->setMapEntry(n, entry);
    }
    // The changed program number reaches the engine only when the map is read again, hence the
    // close and the new open.
    engine::CloseTcp(eng());
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*m_net)), 0);
    const std::string text = run(1);
    EXPECT_NE(text.find("Brot\xF0"
                        "frisch\r"),
              std::string::npos)
        << text;
}

TEST_F(Record505, OneDepartmentAskedByName) {
    const auto lines = linesOf(run(3));
    // One name line, three totals and the end line; the reader has no article for department 3.
    ASSERT_EQ(lines.size(), 5u);
    // Nobody serves department 3: its name line shows 0000 and blanks.
    EXPECT_EQ(lines[0], "30050500000003000000000" + std::string(20, ' '));
    EXPECT_EQ(lines[1].substr(10, 4), "0003");
}

// After article 5 the reader answers 5 again, so article 6 is never reached. The walk has to
// notice the repeated number, or it would not end.
TEST_F(Record505, ARepeatedArticleEndsTheWalk) {
    g_articles[1] = {{5, "Brot", 1, 0, 1}, {6, "Semmel", 1, 0, 1}};
    g_repeat = true;
    const auto lines = linesOf(run(1));
    EXPECT_EQ(lines.size(), 6u);  // name, article 5 once, three totals, end
}

TEST_F(Record505, Record594WithoutActiveDevice) {
    engine::CloseTcp(eng());
    // With an empty map there is no device to choose, and the caller gets result 2 with a plain
    // message in place of record lines.
    eng().netMap = {};
    Telegram t;
    t.Ken = 594;
    std::string out;
    EXPECT_EQ(engine::ReadSpecialId(eng(), 2, t, out), 2);
    EXPECT_EQ(out, "no device found");
}

}  // namespace
