// Fuzz target: any bytes as the device file. The program reads the record
// (every length of record it knows, the environment overrides) and sets
// the run up from it: the console, the link channel and configurations,
// the time-outs computed from speed and packet size, and the FTP channels
// of the FTP link kinds (against a stand-in of the FTP library). Nothing
// may crash; a record that was read, written back as a device file and read
// again, gives the same file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ovrix_control/device_file.h"
#include "ovrix_control/init_phase.h"
#include "platform/file.h"
#include "vela_fuzz/ovrix.h"

namespace {

std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vela_fuzz::ovrixProcessSetUp();
    static vela_fuzz::QuietOutput quiet;
    static vela_fuzz::FtpStandIn ftp;
    static const std::string path = vela_fuzz::scratch().file("dev.dat");
    static const std::string again = vela_fuzz::scratch().file("again.dat");
    platform::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));

    ovrix::Run run(quiet);
    ovrix::DevfRec device;
    if (ovrix::control::qtr_filldev(run, path, device) != 0) return 0;

    const std::string written = asText(ovrix::control::deviceFileBytes(run, device));
    platform::writeFile(again, written);
    ovrix::DevfRec reread;
    if (ovrix::control::qtr_filldev(run, again, reread) != 0) std::abort();
    if (asText(ovrix::control::deviceFileBytes(run, reread)) != written) std::abort();

    ovrix::control::qtr_ipar(run, device, ftp);
    return 0;
}
