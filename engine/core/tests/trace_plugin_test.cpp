// The trace plug-in: the fake kQTraceLog lies beside this test program, in a
// test folder of its own (never beside the programs in bin), logs what it is
// handed and answers 77.
#include "engine/trace_plugin.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/command.h"
#include "engine/dispatcher.h"
#include "engine_test_support.h"
#include "platform/env.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "scoped_option.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine::Gate;
using engine_testing::eng;
using engine_testing::fileBytes;

std::string send(const std::string& command) { return engine::kqVelaCmd(eng(), command.c_str()); }

// Hands the plug-in a record that is easy to recognise: byte i holds i modulo 256, except byte 6,
// which is 0x42. The result of the call becomes the command's answer as decimal text, so a test
// can tell the fake's 77 from the -1 of a plug-in that is not loaded.
void traceProbe(engine::Engine& e, const std::string&, int) {
    std::array<std::uint8_t, 511> record{};
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i);
    record[6] = 0x42;
    e.response = platform::decimal(engine::traceRequest(e, record));
}

class TracePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_testing::installDefaultIni();
        platform::setEnv("VELA_FAKE_TRACE_LOG", m_trace);
    }
    void TearDown() override {
        platform::unsetEnv("VELA_FAKE_TRACE_LOG");
        // A test that stops at a failed assertion may leave the plug-in loaded; this unload keeps
        // it out of the next test.
        engine::loadTracePlugin(eng(), 0);
    }
    vela_testing::TempDir m_dir;
    // Initialised from m_dir, so it must stay declared after it.
    std::string m_trace = m_dir.file("trace.txt");
    engine_testing::ScopedOption m_option{{"-TRACEPROBE", Gate::Always, traceProbe, 0}};
};

TEST_F(TracePluginTest, LoadedAroundEachCallAtLevel5) {
    ASSERT_TRUE(platform::isRegularFile(platform::programFolder() + "/libkQTraceLog.so"));
    engine_testing::setIniKey("debug", "log_level", "5");
    EXPECT_EQ(send("-TRACEPROBE"), "77");
    // 66 is 0x42 in decimal; the first eight bytes of the record follow in hex, with 42 where 06
    // would stand.
    EXPECT_EQ(fileBytes(m_trace), "66 00 01 02 03 04 05 42 07\n");
    // Unloaded again when the call returns.
    std::array<std::uint8_t, 511> record{};
    EXPECT_EQ(engine::traceRequest(eng(), record), -1);
}

TEST_F(TracePluginTest, NoProgramInBinFindsTheFake) {
    EXPECT_NE(platform::programFolder(), std::string(VELA_BIN_DIR));
    EXPECT_FALSE(platform::isRegularFile(std::string(VELA_BIN_DIR) + "/libkQTraceLog.so"));
}

TEST_F(TracePluginTest, NotLoadedBelowLevel5) {
    engine_testing::setIniKey("debug", "log_level", "4");
    // The command itself still runs below level 5; only the plug-in call inside it answers -1.
    EXPECT_EQ(send("-TRACEPROBE"), "-1");
    EXPECT_EQ(fileBytes(m_trace), "");
}

TEST_F(TracePluginTest, ExplicitLoadAndUnload) {
    EXPECT_EQ(engine::loadTracePlugin(eng(), 1), 1);
    // Loading twice answers 1 both times, and the single unload below is enough to make
    // traceRequest answer -1, so loads are not counted.
    EXPECT_EQ(engine::loadTracePlugin(eng(), 1), 1);
    std::array<std::uint8_t, 511> record{};
    EXPECT_EQ(engine::traceRequest(eng(), record), 77);
    EXPECT_EQ(engine::loadTracePlugin(eng(), 0), 0);
    EXPECT_EQ(engine::traceRequest(eng(), record), -1);
    EXPECT_EQ(engine::loadTracePlugin(eng(), 0), 0);
}

}  // namespace
