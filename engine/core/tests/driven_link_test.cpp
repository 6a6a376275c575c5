// The engine against a kqsim network served from the engine's own clock: the
// scales answer when the engine reads the time or sleeps, and their late
// answers fall due on that clock, so the long waits of the link (the 55
// seconds of an answer) pass in fake time.
#include <gtest/gtest.h>

#include "engine/connections.h"
#include "engine/engine.h"
#include "engine/net_map.h"
#include "engine/request_protocol.h"
#include "engine_test_support.h"
#include "kqsim/kqsim.h"
#include "link_test_support.h"

namespace {

using engine_testing::eng;
using records::Telegram;

kqsim::Record article(std::uint16_t key) {
    kqsim::Record r{206, 1, std::vector<std::uint8_t>(40, 0)};
    r.data[0] = static_cast<std::uint8_t>(key);
    r.data[1] = static_cast<std::uint8_t>(key >> 8);
    return r;
}

Telegram readFirst() {
    Telegram t;
    t.Ken = 206;
    t.Steu = 3;
    t.Abt = 1;
    t.Len = 2;
    return t;
}

class DrivenLink : public ::testing::Test {
protected:
    void SetUp() override {
        engine_testing::installDefaultIni();
        m_net = linktest::startNetwork({.scales = 2}, nullptr, true);
        ASSERT_TRUE(m_net);
        m_net->putRecord(1, article(4));
        m_net->putRecord(2, article(4));
        m_clock = std::make_unique<kqsim::DrivingClock>(*m_net, 5'000);
        m_use = std::make_unique<platform::ScopedClock>(*m_clock);
        ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*m_net)), 0);
    }
    void TearDown() override {
        engine::CloseTcp(eng());
        m_use.reset();
    }
    std::unique_ptr<kqsim::Network> m_net;
    std::unique_ptr<kqsim::DrivingClock> m_clock;
    std::unique_ptr<platform::ScopedClock> m_use;
};

TEST_F(DrivenLink, MapReadAndStatusPollOnTheDrivingClock) {
    EXPECT_EQ(eng().netMap.NodeList.count, 2);
    EXPECT_EQ(eng().netMap.NodeStatusTable[2].status, 0);
}

TEST_F(DrivenLink, AnswerThirtySecondsLateStillCounts) {
    m_net->setFaults(2, {.lateMs = 30'000});
    const std::uint64_t before = m_clock->FakeClock::millis();
    Telegram req = readFirst();
    Telegram out;
    EXPECT_EQ(engine::VLeseDaten(eng(), req, out), 0);
    EXPECT_EQ(out.Data[0], 4);
    EXPECT_EQ(m_net->counters(2).answers, m_net->counters(2).requests);
    EXPECT_GE(m_clock->FakeClock::millis() - before, 30'000u);
}

TEST_F(DrivenLink, SilentScaleEndsTheMergedReadAfterTheAnswerWait) {
    m_net->setFaults(2, {.silent = true});
    const std::uint64_t before = m_clock->FakeClock::millis();
    Telegram req = readFirst();
    Telegram out;
    EXPECT_EQ(engine::VLeseDaten(eng(), req, out), 3);
    EXPECT_EQ(out.Data[0], 4);  // the answer that came is still handed out
    EXPECT_GE(m_clock->FakeClock::millis() - before, 55'000u);
}

TEST_F(DrivenLink, SingleReadOfASilentScaleGivesUpAfterTheAnswerWait) {
    m_net->setFaults(1, {.silent = true});
    m_net->setFaults(2, {.silent = true});
    Telegram req = readFirst();
    Telegram out;
    EXPECT_EQ(engine::SLeseDaten(eng(), req, out), 4);
}

}  // namespace
