#include "ovrix_control/transmission.h"

#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/paths.h"

namespace ovrix::control {
namespace {

// The program-information file of the device: its presence tells later
// commands that the connection is set up.
std::string programInfoPath(Run& run) {
    const std::string name = strf("qtrinit.%hu", run.conf.deviceNumber);
    return run.conf.initFolder.empty() ? name : platform::joinPath(run.conf.initFolder, name);
}

// Opens the configured line under the device lock and closes it again. No
// link layer serves a link kind in this build, so a line that opens ends as
// a kind without its layer (25051).
Status tryLine(Run& run, link::Port& port) {
    const Status locked = qtr_dlock(run);
    if (locked != RET_OK) return locked;
    Status status = port.open_tty_hd(run.chan);
    if (status == RET_OK) status = port.init_dfue_hd();
    if (status == RET_OK) {
        log_dbg(run, 9, "qtr_tcm: no link layer for link kind %d\n", static_cast<int>(run.conf._prot));
        status = EDV_PARNOTOK_E;
    }
    port.endehdlc();
    qtr_dunlock(run);
    return status;
}

// A command that needs the scale: the device record into the log, the line
// tried, the outcome as a set-up failure.
Status lineUnavailable(Run& run, link::Port& port, QtrFile& file, const DevfRec& device) {
    devf_dump(run, device);
    run.tel.reported = 0;
    const Status status = tryLine(run, port);
    if (!run.tel.reported) {
        elog_from_file(run.elog, file);
        run.elog.level = 5;
        run.elog._E_Nummer = status;
        elog_show(run, kOutputBoth);
    }
    log_dbg(run, 9, "qtr_tcm: error = %hd: interface initialization error\n", static_cast<short>(kInterfaceInitError));
    return kInterfaceInitError;
}

}  // namespace

Status qtr_tcm(Run& run, link::Port& port, QtrFile& file, const DevfRec& device) {
    log_dbg(run, 9, "qtr_tcm : Start\n");
    run.tel._AktIdent = file.commandLetter;
    run.tel.tableName = padTo(file._D_Name, 6);
    if (!file.statusFile.empty()) platform::removeFile(file.statusFile);

    switch (file.commandLetter) {
        case 'U':
            return qtr_dunlock(run, true);
        case 'T': {
            run.logs.startBanner = false;
            qtr_log_open(run);
            platform::removeFile(programInfoPath(run));
            if (file.keepLink) {
                // Polling keeps the link between commands: nothing to open
                // for its end, only the line to close.
                port.endehdlc();
                elog_from_file(run.elog, file);
                elog_show(run, kOutputConsoleAndLogs);
                return file._E_Status;
            }
            return lineUnavailable(run, port, file, device);
        }
        case 'C': case 'I': case 'H': case 'N': case 'R': case 'S':
            qtr_log_open(run);
            return lineUnavailable(run, port, file, device);
        default:
            log_dbg(run, 9, "qtr_tcm: error = %hd: action id error \n", static_cast<short>(kActionIdError));
            return kActionIdError;
    }
}

void breakLink(Run& run, link::Port& port) {
    // The disconnection (HDLC), and on TCP, FTP and modem links the final
    // termination sequence, come with their layers; the line closes here.
    if (run.conf._modem != 0 || run.conf._prot == 1 || run.conf._prot == 4) run.conf.batchMode = -3;
    port.endehdlc();
}

}  // namespace ovrix::control
