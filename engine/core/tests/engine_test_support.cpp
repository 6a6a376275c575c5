#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/connections.h"
#include "engine/data_folder.h"
#include "ini_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "vela_testing/temp_dir.h"

namespace engine_testing {
namespace {

std::unique_ptr<engine::Engine> freshEngine() {
    auto e = std::make_unique<engine::Engine>();
    // A test that never sets up a data folder still writes log lines; they
    // go to the process's own temporary folder, never beside the root.
    e->config.data_folder = vela_testing::processTempRoot();
    return e;
}

std::unique_ptr<engine::Engine> g_engine;

// Every test of the process starts with an engine of its own.
class FreshEngine : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { g_engine = freshEngine(); }
    void OnTestEnd(const ::testing::TestInfo&) override { g_engine.reset(); }
};

[[maybe_unused]] const bool g_listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshEngine);
    return true;
}();

}  // namespace

engine::Engine& eng() {
    if (!g_engine) g_engine = freshEngine();
    return *g_engine;
}

std::string standardFolder(bool kelso) {
    return platform::commonAppDataFolder() + (kelso ? "/Kelso/VelaTz_Win32" : "/Garrow/VelakQ_Win32");
}

std::string standardIni(bool kelso) { return standardFolder(kelso) + "/kQVela.ini"; }

void installDefaultIni() {
    // Every test starts from the same files: none that an earlier test of
    // the same process left behind.
    platform::setWriteFaultAfter(0);
    engine::EngineConfig& c = eng().config;
    for (bool kelso : {false, true}) {
        const std::string brand = platform::commonAppDataFolder() + (kelso ? "/Kelso" : "/Garrow");
        std::error_code ec;
        std::filesystem::remove_all(brand, ec);
        platform::makeFolder(brand);
        platform::makeFolder(standardFolder(kelso));
        c.data_folder = standardFolder(kelso);
        engine::createDefaultIni(eng(), standardIni(kelso));
    }
    c.data_folder = standardFolder(false);
}

void setIniKey(const std::string& section, const std::string& key, const std::string& value, bool kelso) {
    engine::TIniFile(eng(), standardIni(kelso)).writeString(section, key, value);
}

std::string fileBytes(const std::string& path) { return platform::readFile(path).value_or(""); }

void writeBytes(const std::string& path, const std::string& bytes) { platform::writeFile(path, bytes); }

ExitIntercept::ExitIntercept() {
    platform::setExitHook([](int code) { throw ProcessExit(code); });
}

ExitIntercept::~ExitIntercept() { platform::setExitHook(nullptr); }

void closeConnectionsAtOnce() {
    platform::FakeClock quick;
    platform::ScopedClock use(quick);
    engine::CloseTcp(eng());
}

}  // namespace engine_testing
