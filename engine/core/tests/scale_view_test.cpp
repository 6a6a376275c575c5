// The map views with a windows library beside the engine: "-VNETMAP" and
// "-VEXTMAP" write their file in the data folder, show it in a grid and
// answer the empty text; a file that could not be written is not shown.
#include <gtest/gtest.h>

#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "engine_test_support.h"
#include "list_test_support.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "scale_info_test_support.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

class MapView : public listtest::DrivenNetworkTest {
protected:
    void SetUp() override {
        DrivenNetworkTest::SetUp();
        platform::setEnv("VELA_FAKE_VIEW_LOG", m_dir.file("views.txt"));
        startDriven(3, scaleinfotest::goldenNetwork);
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    std::string views() { return engine_testing::fileBytes(m_dir.file("views.txt")); }
    std::string dataFile(const std::string& name) { return platform::joinPath(eng().config.data_folder, name); }
    vela_testing::TempDir m_dir;
};

TEST_F(MapView, EachMapIsWrittenAndShownInTheGrid) {
    struct Case {
        const char* command;
        const char* file;
    };
    const Case cases[] = {{"-VNETMAP", "RspNetmap.csv"}, {"-VEXTMAP", "RspExtmap.csv"}};
    std::string shown;
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.command), "") << c.command;
        EXPECT_EQ(engine_testing::fileBytes(dataFile(c.file)),
                  platform::toDiskText(scaleinfotest::golden(c.file, *m_net)))
            << c.file;
        shown += "1 [] " + dataFile(c.file) + "\n";
    }
    EXPECT_EQ(views(), shown);
    EXPECT_EQ(eng().openFileCount, 0);
}

TEST_F(MapView, AMapFileThatCannotBeWrittenIsNotShown) {
    // The folder of that name is in the way of the file.
    ASSERT_TRUE(platform::makeFolder(dataFile("RspExtmap.csv")));
    EXPECT_EQ(send("-VEXTMAP"), "File not found " + dataFile("RspExtmap.csv"));
    EXPECT_EQ(views(), "");
    EXPECT_EQ(eng().openFileCount, 0);
}

TEST_F(MapView, TheScaleListIsWrittenButNeverShown) {
    EXPECT_EQ(send("-SCALEINFO"), scaleinfotest::golden("ScaleInfo.csv", *m_net));
    EXPECT_TRUE(platform::isRegularFile(dataFile("ScaleInfo.csv")));
    EXPECT_EQ(views(), "");
}

}  // namespace
