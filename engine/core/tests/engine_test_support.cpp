#include "engine_test_support.h"

#include <filesystem>
#include <system_error>

#include "engine/data_folder.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/write_failures.h"
#include "ini_file.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "vela_testing/temp_dir.h"

namespace engine_testing {
namespace {

// A test that never sets up a data folder still writes log lines; they go
// to the process's own temporary folder, never beside the file-system root.
const bool g_dataFolderSet = [] {
    engine::config().data_folder = vela_testing::processTempRoot();
    return true;
}();

}  // namespace

std::string standardFolder(bool kelso) {
    return platform::commonAppDataFolder() + (kelso ? "/Kelso/VelaTz_Win32" : "/Garrow/VelakQ_Win32");
}

std::string standardIni(bool kelso) { return standardFolder(kelso) + "/kQVela.ini"; }

void installDefaultIni() {
    // Every test starts from the same engine: no state and no files that an
    // earlier test of the same process left behind.
    engine::config() = engine::EngineConfig{};
    engine::kelsoModeValue() = 0;
    engine::clearWriteFailures();
    platform::setWriteFaultAfter(0);
    engine::EngineConfig& c = engine::config();
    for (bool kelso : {false, true}) {
        const std::string brand = platform::commonAppDataFolder() + (kelso ? "/Kelso" : "/Garrow");
        std::error_code ec;
        std::filesystem::remove_all(brand, ec);
        platform::makeFolder(brand);
        platform::makeFolder(standardFolder(kelso));
        c.data_folder = standardFolder(kelso);
        engine::createDefaultIni(standardIni(kelso));
    }
    c.data_folder = standardFolder(false);
}

void setIniKey(const std::string& section, const std::string& key, const std::string& value, bool kelso) {
    engine::TIniFile(standardIni(kelso)).writeString(section, key, value);
}

std::string fileBytes(const std::string& path) { return platform::readFile(path).value_or(""); }

void writeBytes(const std::string& path, const std::string& bytes) { platform::writeFile(path, bytes); }

ExitIntercept::ExitIntercept() {
    platform::setExitHook([](int code) { throw ProcessExit(code); });
}

ExitIntercept::~ExitIntercept() { platform::setExitHook(nullptr); }

}  // namespace engine_testing
