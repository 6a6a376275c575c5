#pragma once
// Test support for the list reads and commands: a kqsim network served from
// the engine's own clock (the scales answer whenever the engine reads the
// time or sleeps, so time-outs pass in fake time), opened by the engine of
// the running test, and the lines of an answer text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/connections.h"
#include "engine_test_support.h"
#include "kqsim/stores.h"
#include "link_test_support.h"

namespace listtest {

// The lines of a text; a last line without LF counts too.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

class DrivenNetworkTest : public ::testing::Test {
protected:
    void SetUp() override { engine_testing::installDefaultIni(); }
    void TearDown() override {
        if (m_net) engine::CloseTcp(engine_testing::eng());
        m_use.reset();
    }
    // Starts `scales` scales serving departments 1 and 2 (after `prepare`)
    // and drives them from the engine's clock; the caller opens.
    void startDriven(int scales, void (*prepare)(kqsim::Network&)) {
        m_net = linktest::startNetwork({.scales = scales, .departments = {1, 2}}, prepare, true);
        ASSERT_TRUE(m_net);
        m_clock = std::make_unique<kqsim::DrivingClock>(*m_net, 50);
        m_use = std::make_unique<platform::ScopedClock>(*m_clock);
    }
    // A VL2 line into scale `scale`'s store.
    void put(int scale, const std::string& line) {
        const auto r = kqsim::recordFromVl2(line);
        ASSERT_TRUE(r) << line;
        m_net->putRecord(scale, *r);
    }

    std::unique_ptr<kqsim::Network> m_net;
    std::unique_ptr<kqsim::DrivingClock> m_clock;
    std::unique_ptr<platform::ScopedClock> m_use;
};

}  // namespace listtest
