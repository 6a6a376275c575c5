// The telegram runner's own branches: controls, the record-2 send with the
// restart of the connections, the 900 range and the IDs outside every range.
#include "engine/runner.h"

#include <gtest/gtest.h>

#include "engine/connections.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine_test_support.h"
#include "link_test_support.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;
using records::Telegram;

// A network served on the engine's own clock: the restart wait and the
// close wait take no real time.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = linktest::startNetwork({.scales = 1}, nullptr, true);
        ASSERT_TRUE(m_net);
        m_clock = std::make_unique<kqsim::DrivingClock>(*m_net, 5);
        m_use = std::make_unique<platform::ScopedClock>(*m_clock);
        eng().config.data_folder = m_dir.path();
        ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*m_net)), 0);
        // The configuration file the connections are opened again from.
        eng().config.ip_offset = m_net->baseAddress();
        eng().config.ini_file = m_dir.file("kQVela.ini");
        // Written after ip_offset is set, so that the file carries the simulator's address and the
        // restart finds the same network again.
        ASSERT_EQ(engine::writekQIni(eng(), eng().config.ini_file), 0);
    }
    // The connections are closed while the simulated clock is still in use; releasing it first
    // would make the close wait run on real time.
    void TearDown() override {
        engine::CloseTcp(eng());
        m_use.reset();
    }
    // Members are destroyed in reverse order: the clock's use ends before the clock, and the clock
    // goes before the network it was built on.
    vela_testing::TempDir m_dir;
    std::unique_ptr<kqsim::Network> m_net;
    std::unique_ptr<kqsim::DrivingClock> m_clock;
    std::unique_ptr<platform::ScopedClock> m_use;
};

TEST_F(RunnerTest, ControlRecord817IsSentOnlyWithControlWordOne) {
    Telegram req;
    req.Ken = 817;
    req.Steu = 2;
    std::string answer = "before";
    // A refusal returns 1, replaces the old answer with the control word in four digits, and
    // leaves no record at the scale.
    EXPECT_EQ(engine::kQVelaXCmd(eng(), 817, engine::kOutVl2, req, answer), 1);
    EXPECT_EQ(answer, "not valid control : 0002");
    EXPECT_EQ(m_net->records(1, 817, 1).size(), 0u);
    req.Steu = 1;
    req.Abt = 1;
    req.Len = 20;
    EXPECT_EQ(engine::kQVelaXCmd(eng(), 817, engine::kOutVl2, req, answer), 0);
    EXPECT_EQ(answer.substr(0, 16), "0008170001000101");
    EXPECT_EQ(m_net->records(1, 817, 1).size(), 1u);
}

TEST_F(RunnerTest, IdsOfThe900RangeAndOutsideEveryRange) {
    Telegram req;
    std::string answer = "kept";
    EXPECT_EQ(engine::kQVelaXCmd(eng(), 950, engine::kOutCsv, req, answer), engine::kNothingRan);
    EXPECT_EQ(answer, "Unknown Csv ID = 950");
    EXPECT_EQ(eng().config.last_error, engine::kErrUnknownCsvId);
    // These IDs return the same kNothingRan as 950, so the untouched answer and the error code are
    // what tell the two outcomes apart. The code is reset on each pass because 950 has just set
    // it.
    for (int ken : {100, 750, 1000, -3}) {
        eng().config.last_error = 0;
        answer = "kept";
        EXPECT_EQ(engine::kQVelaXCmd(eng(), ken, engine::kOutCsv, req, answer), engine::kNothingRan) << ken;
        EXPECT_EQ(answer, "kept") << ken;
        EXPECT_EQ(eng().config.last_error, 0) << ken;
    }
}

TEST_F(RunnerTest, PrimaryConfigurationRestartsTheConnectionsAfterTheWait) {
    Telegram req;
    req.Ken = 2;
    req.Len = 49;
    req.Data[0] = 5;
    req.Data[1] = 6;
    req.Data[34] = 7;
    req.Data[35] = 8;
    req.Data[36] = 9;
    std::copy_n("SCALE1", 6, req.Data.begin() + 37);
    // Index 48 is the last byte that Len = 49 covers. In the answer the bytes 5 to 9 stand
    // together as "56789", so the zero bytes 2 to 33 add nothing between 6 and 7; the name and
    // this 3 follow.
    req.Data[48] = 3;
    const int connections = m_net->counters(1).connections;
    // The qualified name calls FakeClock's own millis() even if DrivingClock overrides it.
    const std::uint64_t before = m_clock->FakeClock::millis();
    std::string answer;
    EXPECT_EQ(engine::SendPrimaryConfig(eng(), 2, engine::kOutVl2, 1, req, answer), 0);
    EXPECT_EQ(answer.substr(0, 3), "020");
    EXPECT_EQ(answer.substr(answer.size() - 15), " 56789 SCALE13\n");
    // The record may be filed under department 0 or 1; the sum demands exactly one copy.
    EXPECT_EQ(m_net->records(1, 2, 0).size() + m_net->records(1, 2, 1).size(), 1u);
    EXPECT_GE(m_clock->FakeClock::millis() - before, 10'000u);
    EXPECT_GT(m_net->counters(1).connections, connections);  // opened again
    EXPECT_EQ(eng().config.tcp_result, 0);
}

}  // namespace
