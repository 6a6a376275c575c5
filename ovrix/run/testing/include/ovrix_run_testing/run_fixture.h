#pragma once
// A fresh Run for a test: its own folder, a fake clock, the console
// captured, and the settings of the environment that Ovrix reads cleared
// (and put back afterwards).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "ovrix_run/run.h"
#include "platform/clock.h"
#include "vela_testing/temp_dir.h"

namespace ovrix_testing {

class CapturedOutput : public ovrix::console::Output {
public:
    void write(std::string_view text) override { text_ += text; }
    bool isTerminal() const override { return terminal; }
    bool size(int& columns, int& rows) const override {
        columns = 80;
        rows = 25;
        return terminal;
    }
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }
    bool terminal = false;

private:
    std::string text_;
};

// The environment variables Ovrix reads.
inline constexpr const char* kOvrixSettings[] = {
    "QTR_INIT", "QTR_LOG", "QTR_ERR",  "QTR_PORT", "QTR_DEVICE", "QTR_BAUD", "QTR_INMO", "QTR_LOCK", "QTR_BREAK",
    "QTR_DBGL", "QTR_TCO", "QTR_HDST", "QTR_WRNE", "QTR_IMP",    "QTR_DATA", "LOGZ",     "TESTMODE", "testmode"};

class RunFixture : public ::testing::Test {
protected:
    RunFixture();
    ~RunFixture() override;

    // Sets (or, with nullopt, unsets) a variable until the test ends.
    void setEnv(const char* name, const std::optional<std::string>& value);
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string read(const std::string& name) const;  // "" when missing

    vela_testing::TempDir dir;
    CapturedOutput out;
    platform::FakeClock clock{1'700'000'000};
    platform::ScopedClock clockGuard{clock};
    ovrix::Run run{out};

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace ovrix_testing
