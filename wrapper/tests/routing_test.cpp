// kQVelaCmd's keyword rows and the DMS-mode routing, with recording fakes
// of the engine and the DMS driver behind the wrapper.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "wrapper_core.h"

namespace {

// Script and record for one test. The string answers at the top are set by a test before it calls
// the wrapper; the vectors, the data path and the two callbacks are filled by the fakes, so a test
// can tell which side was reached, in what order and with which text.
struct World {
    std::string dmsModeAnswer = "0";  // the engine's "-VELAXDMS=!" / "-GETDMSMODE"
    std::string storeCfg = "/data/Garrow/VelakQ_Win32/kQVela.ini";
    std::string udpLine;
    std::vector<std::string> engine, dms;
    std::vector<std::string> engineSends, dmsSends;
    std::u16string dataPath;
    wrapper::EventFunc engineEvent = nullptr, dmsEvent = nullptr;
};
// The backend takes plain function pointers, which carry no state, so the fakes find the current
// test's World through this pointer. It is null outside a fixture test, and any fake called then
// would dereference null.
World* g_world = nullptr;

// The answer lives in a static string, so the returned pointer holds only until the next engineCmd
// call. dmsCmd has its own static, which lets an engine answer and a DMS answer be joined without
// one overwriting the other.
const char* engineCmd(const char* c) {
    static std::string answer;
    const std::string cmd = c;
    g_world->engine.push_back(cmd);
    // Both spellings of the mode question give the same scripted answer: command routing asks with
    // the first, while file sends and the callback setter ask with the second.
    if (cmd == "-VELAXDMS=!" || cmd == "-GETDMSMODE")
        answer = g_world->dmsModeAnswer;
    else if (cmd == "-VELAXDMS=?")
        answer = "VelaXDms Mode = inactive";
    else if (cmd == "-VERSION")
        answer = "V112R000 2015.10.03 Win32 Bit";
    else if (cmd == "-DATADIR=STORECFG")
        answer = g_world->storeCfg;
    else
        answer = "E:" + cmd;
    return answer.c_str();
}
// Only the first argument is recorded. The four send fakes return different numbers (11, 12, -4,
// 14), so a result alone shows which side and which function produced it; -4 also checks that a
// negative result comes back unchanged.
std::int32_t engineSend(const char* a, const char*, const char*, const char*) {
    g_world->engineSends.push_back(a);
    return 11;
}
std::int32_t engineVlethnet(const char* a) {
    g_world->engineSends.push_back(a);
    return 12;
}
void engineSetEvent(wrapper::EventFunc f) { g_world->engineEvent = f; }
const char* dmsCmd(const char* c) {
    static std::string answer;
    g_world->dms.push_back(c);
    answer = std::string("D:") + c;
    return answer.c_str();
}
std::int32_t dmsSend(const char* a, const char*, const char*, const char*) {
    g_world->dmsSends.push_back(a);
    return -4;
}
std::int32_t dmsVlethnet(const char* a) {
    g_world->dmsSends.push_back(a);
    return 14;
}
void dmsSetEvent(wrapper::EventFunc f) { g_world->dmsEvent = f; }
void dmsSetDataPath(const char16_t* p) { g_world->dataPath = p; }
std::string udpQuery() { return g_world->udpLine; }

// Filled by position: engine entries first, then the DMS ones, then the UDP query. Engine and DMS
// functions share signatures, so swapping a pair would still compile and silently reverse the
// routing.
constexpr wrapper::Backend kFakes{engineCmd, engineSend,  engineVlethnet, engineSetEvent, dmsCmd,
                                  dmsSend,   dmsVlethnet, dmsSetEvent,    dmsSetDataPath, udpQuery};

class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override { g_world = &m_world; }
    void TearDown() override { g_world = nullptr; }
    // The wrapper after its load step, with the load step's calls forgotten.
    wrapper::Wrapper loaded() {
        wrapper::Wrapper w(kFakes);
        w.init();
        // Only the engine list is cleared, because init() asks the engine for the store path. The
        // DMS list is kept, so a DMS command sent during loading would fail every row.
        m_world.engine.clear();
        return w;
    }
    World m_world;
};

using Calls = std::vector<std::string>;

// One command with its expected answer and the exact, ordered calls on each side. In
// menu_dms_mode_with_service, mode "1" turns -CMENUE=VelakQ into -CDMSMN=VelakQ, still sent to the
// engine, and "\n\r" plus the UDP line "DMS 2.0" follows its answer. With an empty UDP line, as in
// menu_empty_value, no separator is added.
struct RouteCase {
    const char* label;
    const char* dmsMode;
    const char* udpLine;
    const char* command;  // nullptr: a null command
    const char* answer;
    Calls engine;
    Calls dms;
};
// GoogleTest finds this by argument-dependent lookup and prints the label for a failed row instead
// of the object's raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.label; }

class WrapperRouteTest : public WrapperTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(WrapperRouteTest, AnswersAndCalls) {
    const auto& c = GetParam();
    m_world.dmsModeAnswer = c.dmsMode;
    m_world.udpLine = c.udpLine;
    auto w = loaded();
    EXPECT_EQ(std::string(w.command(c.command)), c.answer);
    EXPECT_EQ(m_world.engine, c.engine);
    EXPECT_EQ(m_world.dms, c.dms);
}

const char kStore[] = "/data/Garrow/VelakQ_Win32/kQVela.ini";
// The engine's version, "\n\r", then the DMS driver's answer. Both sides are asked in either mode,
// without a mode query first.
const char kVersions[] = "V112R000 2015.10.03 Win32 Bit\n\rD:-VERSION";

// Only the exact answer "0" selects the engine; "", "0 " and an error message all select DMS.
// Keywords match in any case, but an unmatched command is forwarded as typed. Rows whose engine
// list lacks "-VELAXDMS=!" are decided without asking the mode.
INSTANTIATE_TEST_SUITE_P(
    Rows, WrapperRouteTest,
    ::testing::Values(
        RouteCase{"unmatched_engine", "0", "", "-NETMAP", "E:-NETMAP", {"-VELAXDMS=!", "-NETMAP"}, {}},
        RouteCase{"unmatched_dms", "1", "", "-NETMAP", "D:-NETMAP", {"-VELAXDMS=!"}, {"-NETMAP"}},
        RouteCase{"empty_mode_answer_is_dms", "", "", "-NETMAP", "D:-NETMAP", {"-VELAXDMS=!"}, {"-NETMAP"}},
        RouteCase{"message_mode_answer_is_dms",
                  "Unknown Command -VELAXDMS=!",
                  "",
                  "-KLST",
                  "D:-KLST",
                  {"-VELAXDMS=!"},
                  {"-KLST"}},
        RouteCase{"zero_with_blank_is_dms", "0 ", "", "-KLST", "D:-KLST", {"-VELAXDMS=!"}, {"-KLST"}},
        RouteCase{"lower_case_forwarded_unchanged", "0", "", "-netmap", "E:-netmap", {"-VELAXDMS=!", "-netmap"}, {}},
        RouteCase{"null_command", "0", "", nullptr, "E:", {"-VELAXDMS=!", ""}, {}},
        RouteCase{"version", "0", "", "-VERSION", kVersions, {"-VERSION"}, {"-VERSION"}},
        RouteCase{"version_dms_mode", "1", "", "-VERSION", kVersions, {"-VERSION"}, {"-VERSION"}},
        RouteCase{"version_lower_case", "0", "", "-version", kVersions, {"-VERSION"}, {"-VERSION"}},
        RouteCase{"set_dms_mode", "1", "", "-VELAXDMS=1", "E:-VELAXDMS=1", {"-VELAXDMS=1"}, {}},
        RouteCase{"dms_query_with_line_end", "1", "", "-VELAXDMS=!\r\n", "1", {"-VELAXDMS=!"}, {}},
        RouteCase{"dms_state", "1", "", "-DMSSTATE", "VelaXDms Mode = inactive", {"-VELAXDMS=?"}, {}},
        RouteCase{"get_dms_mode", "1", "", "-GETDMSMODE", "VelaXDms Mode = inactive", {"-VELAXDMS=?"}, {}},
        RouteCase{"fiscal_view_dms_mode", "1", "", "-FISCALVIEW", "E:-FISCALVIEW", {"-FISCALVIEW"}, {}},
        RouteCase{"revision_dms_mode", "1", "", "-REVISION", "E:-REVISION", {"-REVISION"}, {}},
        RouteCase{"zn_version", "1", "", "-ZNVERSION", "V112R000 2015.10.03 Win32 Bit", {"-VERSION"}, {}},
        RouteCase{"udp_dms_ver", "1", "DMS 2.0", "-UDPDMSVER", "DMS 2.0", {}, {}},
        RouteCase{"store_cfg_from_load", "1", "", "-DATADIR=STORECFG", kStore, {}, {}},
        RouteCase{"store_cfg_lower_case", "0", "", "-datadir=storecfg", kStore, {}, {}},
        RouteCase{"data_dir_common_forwarded",
                  "0",
                  "",
                  "-DATADIR=COMMON",
                  "E:-DATADIR=COMMON",
                  {"-VELAXDMS=!", "-DATADIR=COMMON"},
                  {}},
        RouteCase{"get_config_drops_value", "1", "", "-getconfig=/x/Store001.cfg", "E:-GETCONFIG", {"-GETCONFIG"}, {}},
        RouteCase{
            "menu_engine_mode", "0", "", "-CMENUE=VelakQ", "E:-CMENUE=VelakQ", {"-VELAXDMS=!", "-CMENUE=VelakQ"}, {}},
        RouteCase{"menu_dms_mode_with_service",
                  "1",
                  "DMS 2.0",
                  "-CMENUE=VelakQ",
                  "E:-CDMSMN=VelakQ\n\rDMS 2.0",
                  {"-VELAXDMS=!", "-CDMSMN=VelakQ"},
                  {}},
        RouteCase{"menu_empty_value", "1", "", "-CMENUE=", "E:-CDMSMN=", {"-VELAXDMS=!", "-CDMSMN="}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WrapperTest, LoadStepKeepsTheStorePathAndHandsItToTheDriver) {
    // Byte 0x80 is the euro sign in Windows-1252, so the driver must receive U+20AC, while
    // command() returns the original bytes.
    m_world.storeCfg = "/data/\x80uro/kQVela.ini";
    wrapper::Wrapper w(kFakes);
    w.init();
    EXPECT_EQ(m_world.engine, Calls{"-DATADIR=STORECFG"});
    EXPECT_EQ(m_world.dataPath, u"/data/\u20ACuro/kQVela.ini");
    // Never refreshed: later changes of the engine's path do not show.
    m_world.storeCfg = "/elsewhere/Store001.cfg";
    EXPECT_STREQ(w.command("-DATADIR=STORECFG"), "/data/\x80uro/kQVela.ini");
    w.done();
    // done() drops the kept path, and the query then gives an empty string rather than asking the
    // engine again.
    EXPECT_STREQ(w.command("-DATADIR=STORECFG"), "");
}

TEST_F(WrapperTest, FileSendAndCallbackFollowTheMode) {
    for (const char* mode : {"0", "1", ""}) {
        // Assigning in place resets the records for each mode but keeps the object's address, so
        // g_world stays valid.
        m_world = World{};
        m_world.dmsModeAnswer = mode;
        auto w = loaded();
        const bool engine = std::string(mode) == "0";
        EXPECT_EQ(w.sendFile("cmd.txt", "rsp.txt", "", ""), engine ? 11 : -4) << mode;
        EXPECT_EQ(w.vlethnet("-icmd.txt -orsp.txt"), engine ? 12 : 14) << mode;
        // The fakes merely store this pointer and the test compares it with null, so any non-null
        // function will do.
        w.setEventFunc(reinterpret_cast<wrapper::EventFunc>(&dmsSetDataPath));
        // One mode query for each of the three calls: the mode is not cached between them.
        EXPECT_EQ(m_world.engine, (Calls{"-GETDMSMODE", "-GETDMSMODE", "-GETDMSMODE"})) << mode;
        EXPECT_EQ(m_world.engineSends.size(), engine ? 2u : 0u);
        EXPECT_EQ(m_world.dmsSends.size(), engine ? 0u : 2u);
        EXPECT_EQ(m_world.engineEvent != nullptr, engine);
        EXPECT_EQ(m_world.dmsEvent != nullptr, !engine);
    }
}

// A keyword matches as a prefix at the very start of the command: extra letters after it still
// match, while text before it or a missing last letter leaves the command to be forwarded.
TEST(WrapperRoute, LastMatchingKeywordDecides) {
    EXPECT_EQ(wrapper::routeOf("-GETCONFIGX"), wrapper::Route::GetConfig);
    EXPECT_EQ(wrapper::routeOf("-VERSIONS"), wrapper::Route::Version);
    EXPECT_EQ(wrapper::routeOf("x-VERSION"), wrapper::Route::Forward);
    EXPECT_EQ(wrapper::routeOf("-VERSIO"), wrapper::Route::Forward);
    EXPECT_EQ(wrapper::routeOf("-DATADIR=STORECF"), wrapper::Route::Forward);
}

}  // namespace
