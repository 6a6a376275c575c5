// Fuzz target: any bytes as the job file "qtr_cmd.dat". Its first line is
// split into words and parsed as a command line; the command it names is
// checked (letter, table name, scale number) and its parameter field
// filled from /ptab, /ptyp and /pext, as the init phase does with each job
// line, and the data file the table would name is derived. Nothing may
// crash, the job file is consumed whatever it held, and no value passes
// the width of its field.
//
// A failed parse opens the logs, and a value may name the error log: so
// that nothing lands outside the scratch folder, every slash of a word
// behind its first one becomes '_' and no value names a folder.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ovrix_control/cmdline.h"
#include "ovrix_control/init_phase.h"
#include "ovrix_control/parameter_field.h"
#include "ovrix_run/file_utils.h"
#include "platform/file.h"
#include "vela_fuzz/ovrix.h"

namespace {

std::string withoutFolders(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    bool slashSeen = false;
    for (char& c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            slashSeen = false;
        } else if (c == '/') {
            if (slashSeen) c = '_';
            slashSeen = true;
        }
    }
    return text;
}

void within(const std::string& value, std::size_t limit) {
    if (value.size() > limit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vela_fuzz::ovrixProcessSetUp();
    static vela_fuzz::QuietOutput quiet;
    const std::string path = vela_fuzz::scratch().file(ovrix::control::kJobFile);
    platform::writeFile(path, withoutFolders(data, size));

    ovrix::Run run(quiet);
    run.pendingBreak = [] { return platform::BreakSignal::None; };
    const ovrix::Status status = ovrix::control::qtr_rjob(run, path, 2);
    if (std::filesystem::exists(path)) std::abort();
    const ovrix::CmdPar& p = run.cmdpar;
    within(p.cmd, 4);
    within(p.ptab, 6);
    within(p.ptyp, 6);
    within(p.host, 127);
    for (const std::string* text : {&p.devf, &p.tab, &p.tid, &p.datd, &p.datf, &p.parf, &p.staf, &p.pext, &p.log,
                                    &p.err, &p.debg, &p.trcf, &p.conf})
        within(*text, ovrix::control::kTextLimit);
    if (status != 0) return 0;

    ovrix::QtrFile& file = run.qtrFile;
    const std::string table = p.tab.substr(0, 7);
    const std::string scale = p.tid.empty() ? std::string("-1") : p.tid;
    if (ovrix::control::qtr_cpar(run, file, p.cmd, table, scale) != 0) return 0;
    if (file._D_Name.size() > 6 || file.scaleNumber > 64) std::abort();
    ovrix::control::qtr_tpar(run, file, p);
    if (file.P_len < 0 || static_cast<std::size_t>(file.P_len) > ovrix::kParameterDataMax) std::abort();
    ovrix::control::consoleTitle(p);
    // A table that would name its data file names one in the folder only.
    const std::string named = ovrix::dataFileName(file);
    if (!named.empty() && !ovrix::plainFileName(named)) std::abort();
    return 0;
}
