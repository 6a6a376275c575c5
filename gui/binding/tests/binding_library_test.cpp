// The binding with the system's library calls: this test program lies in a
// folder with the fake Vl2kQCom and without kQVela; the real kQVela (with
// the engine) is taken from the output folder against kqsim on loopback.
#include <gtest/gtest.h>

#include "binding/zn_man_tools.h"
#include "gui_testing/engine_rig.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

using binding::ZnManTools;

TEST(BindingLibraries, TheProgramsFolderDecides) {
    ZnManTools tools;
    tools.ZnManToolsInit();
    EXPECT_FALSE(tools.wrapperLoaded());
    EXPECT_EQ(tools.SendCommand(false, "-VERSION"), "-1");
    EXPECT_EQ(tools.InfoText(5), "-1/Garrow/VelakQ_Win32/");
    ASSERT_TRUE(tools.vl2Loaded());
    EXPECT_EQ(tools.Vl2Cmd("-SCALENET"), "Scalenet 1;2;K\xE4se");
    EXPECT_EQ(tools.Vl2ComSettings(), "?:?,?");
    tools.ZnManToolsDone();
    EXPECT_FALSE(tools.vl2Loaded());
}

std::string programInTheOutputFolder() { return std::string(VELA_BIN_DIR) + "/VelakQ"; }

TEST(BindingLibraries, FramedCommandThroughTheRealEngine) {
    // Not a first start: the engine finds its configuration file.
    ASSERT_TRUE(gui_testing::prepareEngineDataFolder());
    kqsim::Options options;
    options.scales = 2;
    const auto net = gui_testing::startLoopbackScales(options, "21010");
    ASSERT_TRUE(net);

    binding::LibraryCalls calls = binding::systemLibraries();
    calls.programPath = programInTheOutputFolder;
    ZnManTools tools(calls);
    tools.ZnManToolsInit();
    ASSERT_TRUE(tools.wrapperLoaded());
    EXPECT_EQ(tools.InfoText(5), platform::commonAppDataFolder() + "/Garrow/VelakQ_Win32/");
    EXPECT_FALSE(tools.vl2Loaded());  // not in the output folder
    // Loopback before the first framed command.
    tools.SendCommand(true, "-SETCONFIG=I" + options.baseAddress);

    const std::string answer = tools.SendCommand(true, "-NETMAP");
    EXPECT_EQ(answer.rfind("State;Device;NodeID;", 0), 0u) << answer;
    EXPECT_NE(answer.find("\n2;1;1;"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\n2;2;2;"), std::string::npos) << answer;
    EXPECT_GT(net->counters(1).requests, 0);
    EXPECT_EQ(net->counters(1).connections, net->counters(1).disconnects);  // "-CLOSETCP" was sent
    tools.ZnManToolsDone();
}

}  // namespace
