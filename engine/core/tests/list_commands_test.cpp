// The list commands against kqsim: "-CSVL=" and its sisters over one and
// three scales, merged lists, the list files, and the faults a list must
// survive (a scale that stops, one that repeats a record, answers of
// another record ID).
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "engine/connections.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/list_reads.h"
#include "engine_test_support.h"
#include "kqsim/stores.h"
#include "link_test_support.h"
#include "platform/paths.h"
#include "records/record_dict.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { engine_testing::installDefaultIni(); }
    void TearDown() override {
        platform::FakeClock quick;
        platform::ScopedClock use(quick);
        engine::CloseTcp(eng());
    }

    // A network of `scales` scales serving departments 1 and 2, opened at
    // function level 3 with the data folder in a temporary folder.
    bool open(int scales, void (*prepare)(kqsim::Network&) = nullptr) {
        m_net = linktest::startNetwork({.scales = scales, .departments = {1, 2}}, prepare);
        if (!m_net) return false;
        if (send("-OPENTCP=" + linktest::openItems(*m_net)) != "0") return false;
        eng().config.FunctionMode = 3;
        eng().config.data_folder = m_dir.path();
        return true;
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    std::string file(const std::string& name) { return engine_testing::fileBytes(platform::joinPath(m_dir.path(), name)); }

    std::unique_ptr<kqsim::Network> m_net;
    vela_testing::TempDir m_dir;
};

TEST_F(ListTest, CsvListOfArticlesHasHeaderRowsAndTheReadStepsLineFeed) {
    ASSERT_TRUE(open(1, [](kqsim::Network& n) { kqsim::putArticles(n, 1, 1, 3); }));
    const std::string answer = send("-CSVL=207");
    const auto lines = linesOf(answer);
    ASSERT_GE(lines.size(), 4u) << answer;
    EXPECT_EQ(lines[0], records::RecordDictQuery(1, 207));
    EXPECT_NE(lines[1].find("\"Artikel 1"), std::string::npos) << lines[1];
}

}  // namespace
