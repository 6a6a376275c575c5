// The list commands' view mode with a windows library beside the engine:
// every list file written is shown, one after the other, and the answer
// holds only what the list command adds around the views.
#include <gtest/gtest.h>

#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "engine_test_support.h"
#include "list_test_support.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

class ListView : public listtest::DrivenNetworkTest {
protected:
    void SetUp() override {
        DrivenNetworkTest::SetUp();
        platform::setEnv("VELA_FAKE_VIEW_LOG", m_dir.file("views.txt"));
        startDriven(1, [](kqsim::Network& n) { kqsim::putArticles(n, 1, 1, 2); });
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");
        eng().config.FunctionMode = 3;
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    std::string views() { return engine_testing::fileBytes(m_dir.file("views.txt")); }
    vela_testing::TempDir m_dir;
};

TEST_F(ListView, EveryListIsShownInItsModeAndTheAnswerKeepsOnlyTheFraming) {
    EXPECT_EQ(send("-CSVV=207;207"), "Beg Ken207\nEnd Ken207\nBeg Ken207\nEnd Ken207\n");
    const std::string csv = platform::joinPath(eng().config.data_folder, "Rsp207out.csv");
    EXPECT_EQ(views(), "1 [] " + csv + "\n1 [] " + csv + "\n");
    EXPECT_EQ(send("-VKQV=207"), "");
    EXPECT_NE(views().find("0 [] " + platform::joinPath(eng().config.data_folder, "Rsp207out.kqf")), std::string::npos);
}

TEST_F(ListView, AListWithoutItsFileIsNotShown) {
    // The file cannot be written: the folder of that name is in the way.
    const std::string kqf = platform::joinPath(eng().config.data_folder, "Rsp207out.kqf");
    ASSERT_TRUE(platform::makeFolder(kqf));
    EXPECT_EQ(send("-VKQV=207"), "File not found " + kqf);
    EXPECT_EQ(views(), "");
}

}  // namespace
