// Fuzz target: any bytes as the configuration file that /conf names. The
// run's settings are looked up in it as the program does (the run
// defaults, the device overrides with their range checks, the folders and
// numbers every module asks for), each name twice. Nothing may crash; the
// file is read once, so a second lookup answers as the first; the table
// holds at most its 50 entries, no name holds a blank or an equals sign and
// no value a line end.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "ovrix_control/init_phase.h"
#include "ovrix_run/settings.h"
#include "platform/file.h"
#include "vela_fuzz/ovrix.h"

namespace {

constexpr const char* kNames[] = {"QTR_INIT", "QTR_LOG",  "QTR_ERR",   "QTR_PORT", "QTR_DEVICE", "QTR_BAUD",
                                  "QTR_INMO", "QTR_LOCK", "QTR_BREAK", "QTR_TCO",  "QTR_HDST",   "QTR_WRNE",
                                  "QTR_IMP",  "QTR_DATA", "QTR_MOD1",  "LOGZ",     "TESTMODE",   "testmode"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vela_fuzz::ovrixProcessSetUp();
    static vela_fuzz::QuietOutput quiet;
    static const std::string path = vela_fuzz::scratch().file("ovrix.conf");
    platform::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));

    ovrix::Run run(quiet);
    run.config.path = path;
    ovrix::control::qtr_defaults(run);
    ovrix::DevfRec device;
    ovrix::control::qtr_envdev(run, device);
    for (const char* name : kNames) {
        const std::optional<std::string> first = ovrix::qtr_getenv(run, name);
        if (ovrix::qtr_getenv(run, name) != first) std::abort();
        ovrix::settingDecimal(run, name);
        ovrix::settingWithBase(run, name);
    }
    if (run.config.entries.size() > ovrix::kConfigEntries) std::abort();
    for (const auto& [name, value] : run.config.entries) {
        if (name.find_first_of(" =") != std::string::npos) std::abort();
        if (value.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    return 0;
}
