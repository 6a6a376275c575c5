/*
 * Makes a test independent of the caller's settings. The constructor clears the listed variables
 * through setEnv, which notes their old values, and the destructor puts those back.
 */
#include "ovrix_run_testing/run_fixture.h"

#include <cstdlib>

#include "platform/daylight.h"
#include "platform/env.h"
#include "platform/file.h"

namespace ovrix_testing {

RunFixture::RunFixture() {
    // Time stamps in tests read in universal time.
    platform::setTimeZone("UTC0");
    for (const char* name : kOvrixSettings) setEnv(name, std::nullopt);
    run.pendingBreak = [] { return platform::BreakSignal::None; };
}

RunFixture::~RunFixture() {
    for (const auto& [name, value] : m_saved) {
        if (value)
            platform::setEnv(name.c_str(), *value);
        else
            platform::unsetEnv(name.c_str());
    }
}

void RunFixture::setEnv(const char* name, const std::optional<std::string>& value) {
    // The value is noted at the first change only, so a variable set several times still returns
    // to its state from before the test. An empty note means it was unset.
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name);
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        platform::setEnv(name, *value);
    else
        platform::unsetEnv(name);
}

std::string RunFixture::read(const std::string& name) const { return platform::readFile(file(name)).value_or(""); }

}  // namespace ovrix_testing
