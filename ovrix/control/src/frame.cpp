/*
 * Drives one run of the transfer program from its argument list to its exit code. main lets
 * startUp parse the arguments and open the debug and trace output, runs the init phase, then hands
 * over to runLoop, which makes a single pass or keeps polling for jobs. The steps share the state
 * held in Run, above all cmdpar, qtrFile and conf. The end of a run is not a return value: errexit
 * throws RunExit, which unwinds to main. startUp has to come first because it resets cmdpar and
 * conf.statusRow, which the later steps read.
 */
#include "ovrix_control/frame.h"

#include "ovrix_control/cmdline.h"
#include "ovrix_control/init_phase.h"
#include "ovrix_control/receive_checks.h"
#include "ovrix_control/transmission.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/settings.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/signals.h"

namespace ovrix::control {
namespace {

constexpr const char* kDebugFile = "stderr.log";
constexpr const char* kTraceFile = "qtr_trc.log";

struct ExitCodeRow {
    Status from;
    Status to;  // inclusive
    ExitRow exit;
};

// Status numbers that end the run, with the text shown on the status row.
constexpr ExitCodeRow kExitCodes[] = {
    {25155, 25155, {2, "header of devicefile could not be created."}},
    {25163, 25163, {4, "default devicefile created."}},
    {25158, 25158, {5, "read error devicefile."}},
    {25160, 25160, {6, "devicefile empty."}},
    {25162, 25162, {7, "devicefile incomplete."}},
    {25004, 25004, {8, nullptr}},
    {25156, 25156, {8, nullptr}},
    {25059, 25059, {9, "error during line connection."}},
    {25093, 25093, {10, "action id error."}},
    {25095, 25095, {11, "table name too long."}},
    {25097, 25097, {12, "scale id wrong."}},
    {25070, 25071, {14, "modem dial error."}},
    {25073, 25079, {14, "modem dial error."}},
    {25212, 25212, {14, "modem dial error."}},
    {25072, 25072, {15, "modem device error."}},
};

// A file of the name in the folder the setting names, else in the current
// folder.
std::string inFolderOf(Run& run, std::initializer_list<const char*> settings, const char* name) {
    // The first setting with a non-empty value wins, and one that is set but empty counts as
    // missing. With QTR_LOG empty and QTR_INIT naming a folder, the file goes to the QTR_INIT
    // folder.
    for (const char* setting : settings) {
        const std::optional<std::string> folder = qtr_getenv(run, setting);
        if (folder && !folder->empty()) return platform::joinPath(*folder, name);
    }
    return name;
}

}  // namespace

// A missing or empty job file counts as success. Otherwise the first row whose range holds the
// status decides: 25075 lies in 25073 to 25079 and gives 14, while 25072 sits between the two
// modem dial ranges and gives 15. A status in no row gives 99 without text.
ExitRow exitCodeOf(Status status) {
    if (status == RET_OK || status == kNoJobFile || status == kJobFileEmpty) return {0, nullptr};
    for (const ExitCodeRow& row : kExitCodes)
        if (status >= row.from && status <= row.to) return row.exit;
    return {99, nullptr};
}

Frame::Frame(Run& run, link::FtpClient& ftp, link::NetDiagnostics& net)
    : m_run(run), m_ftp(ftp), m_port(run, ftp, net), m_links(run, m_port) {
    // The lambda holds this Frame's address, so in a copied or moved Frame the hook would still
    // reach into the old object.
    m_links.hooks.carrierCheck = [this] { return qtr_chkmo(m_links); };
}

// Does not return to its caller. Console, log and trace are finished here, before the throw,
// because main only picks up the code. A null text or a negative statusRow leaves the status row
// untouched.
void Frame::errexit(const char* text, int code) {
    const std::int32_t row = m_run.conf.statusRow;
    if (text != nullptr && row >= 0) {
        const console::Piece piece{0, strf("   %s", text)};
        m_run.console.showRow(row, std::span(&piece, 1));
        m_run.console.con_goto(0, row);
    }
    m_run.console.giveBack();
    log_dbg(m_run, 9, "errexit : status=%lu\n", static_cast<unsigned long>(code));
    qtr_log_end(m_run);
    qtr_trc_close(m_run);
    throw RunExit{code};
}

void Frame::break_handler(platform::BreakSignal signal) {
    m_run.console.clearScreen();
    // errexit throws, so without a signal the steps below, which record the abort and break the
    // link, are not reached and the code is 1 instead of 6.
    if (signal == platform::BreakSignal::None) errexit("Unknown signal", 1);
    elog_from_tel(m_run.elog, m_run.tel);
    m_run.elog.text = " BREAK SIGNAL  abortion by user";
    m_run.elog.level = kLevelAbort;
    m_run.elog._E_Nummer = kBreakSignal;
    elog_show(m_run, kOutputBoth);
    stat_line(m_run);
    breakLink(m_links);
    qtr_log_end(m_run);
    errexit("Ctrl-C", 6);
}

void Frame::startUp(const std::vector<std::string>& args, Status& parseStatus) {
    Run& run = m_run;
    run.programPath = args.empty() ? std::string() : args[0];
    run.conf.statusRow = -1;
    run.cmdpar = CmdPar{};
    parseStatus = qtr_cmdl(run, args);

    // The configuration file is not known yet: only the environment can
    // move the size limit.
    run.trace.sizeLimit = static_cast<std::uint32_t>(run.cmdpar.lsiz);
    if (const std::optional<std::string> limit = qtr_getenv(run, "QTR_DBGL")) {
        const std::uint32_t bytes = platform::strtoul32(*limit, 10);
        // A value of zero keeps the limit from the command line; a positive one replaces it.
        if (bytes > 0) {
            run.trace.sizeLimit = bytes;
            log_dbg(run, 9, "qtr_init: Maximum debug lines = %ld\n", static_cast<long>(bytes));
        }
    }
    if (!run.cmdpar.conf.empty()) run.config.path = run.cmdpar.conf;

    std::optional<std::int32_t> mode = settingDecimal(run, "TESTMODE");
    if (!mode) mode = settingDecimal(run, "testmode");
    run.trace.testMode = mode.value_or(0);
    if (run.trace.testMode > 0)
        openTraceFile(run, TraceFileKind::Debug, inFolderOf(run, {"QTR_LOG", "QTR_INIT"}, kDebugFile));
    log_dbg(run, 9, "testmode: set to %hd \n", static_cast<short>(run.trace.testMode));
    // A command line value of zero or more overrides the setting: TESTMODE=2 with a test value of
    // 0 ends as mode 0. A negative value leaves the setting's mode in force.
    if (run.cmdpar.test >= 0) run.trace.testMode = run.cmdpar.test;
    if (run.trace.testMode > 0) {
        // The setting may already have opened the debug file above, so it is closed before being
        // opened under the final path, which the command line can name.
        run.trace.debug.close();
        const std::string path = !run.cmdpar.debg.empty() ? run.cmdpar.debg : inFolderOf(run, {"QTR_INIT"}, kDebugFile);
        openTraceFile(run, TraceFileKind::Debug, path);
        log_dbg(run, 9, "testmode: set to %hd \n", static_cast<short>(run.trace.testMode));
    }
    if (run.cmdpar.trcm > 0) {
        run.trace.traceMode = run.cmdpar.trcm;
        if (run.cmdpar.trcf.empty()) run.cmdpar.trcf = inFolderOf(run, {"QTR_INIT"}, kTraceFile);
        openTraceFile(run, TraceFileKind::Trace, run.cmdpar.trcf);
        log_dbg(run, 9, "tracemode: set to %hd \n", static_cast<short>(run.trace.traceMode));
    }

    std::int32_t breakSetting = 1;
    // A value outside 0 to 3 is ignored and the default 1 stays. Here 1, 2 and 3 act alike; 0
    // alone turns the break handling off.
    if (const std::optional<std::int32_t> v = settingDecimal(run, "QTR_BREAK"); v && *v >= 0 && *v <= 3)
        breakSetting = *v;
    if (breakSetting != 0) {
        // Set before the watcher starts, so that an early break finds its handler. It captures
        // this Frame and must not be called after the Frame is gone.
        run.onBreak = [this](platform::BreakSignal signal) { break_handler(signal); };
        platform::startBreakWatcher();
    } else {
        platform::ignoreInterruptSignal();
    }

    run.identity = ProgramIdentity{};
    run.identity.date = static_cast<std::uint32_t>(fntime(run.programPath));
    run.scale = ScaleProgram{};
}

// The returned status is that of qtr_tcm alone. An exception leaving qtr_tcm, such as RunExit,
// skips the second marker call.
Status Frame::transferStep() {
    QtrFile& file = m_run.qtrFile;
    // The marker is named by the data file as the command gave it.
    const std::string marker = file._fsw;
    if (!marker.empty()) qtr_tmp(m_run, marker, 1);
    const Status status = qtr_tcm(m_links, file, m_run.devf);
    if (!marker.empty()) qtr_tmp(m_run, marker, 2);
    return status;
}

void Frame::runLoop(Status current) {
    Run& run = m_run;
    bool running = true;
    while (running) {
        // A break that came outside a wait is taken at the next pass.
        checkBreak(run);
        if (run.cmdpar.wait < 1) {
            running = false;
        } else {
            // While polling, the status handed in or left from the previous pass is dropped; the
            // job file alone decides this pass.
            current = RET_OK;
            // Integer division: a wait of 25 gives 2 ticks, and one below 10 gives 0.
            wait_ticks(run, static_cast<std::uint32_t>(run.cmdpar.wait / 10));
            const CmdPar before = run.cmdpar;
            current = qtr_rjob(run, "", 1);
            if (current != RET_OK && current != kNoJobFile && current != kJobFileEmpty) {
                // A job line that does not parse is ignored as a whole: its
                // reset of the polling cycle would otherwise end the loop.
                run.cmdpar = before;
            }
            if (current == RET_OK) {
                // A new job has changed the command, so the init phase is run again before the
                // transfer. With no job file, the transfer below goes ahead without it.
                qtr_init_phase(*this, run.devf, run.qtrFile);
            } else if (current == kJobFileEmpty) {
                run.qtrFile.commandLetter = 'T';
                current = transferStep();
                running = false;
            }
        }
        if (run.cmdpar.wait > 0) run.qtrFile.keepLink = 1;
        if (current == RET_OK || current == kNoJobFile) {
            current = transferStep();
            checkBreak(run);
        }
        // While polling, the outcome of a pass never ends the program.
        if (running) current = RET_OK;
        if (run.qtrFile.commandLetter == 'T') {
            running = false;
            // The status of this call replaces that of the transfer, so it decides the exit code
            // after a T command.
            current = qtr_rjob(run, "", 2);
        }
        // In a pass that will be repeated the status is already RET_OK, so errexit is reached here
        // only when the loop is ending.
        const ExitRow exit = exitCodeOf(current);
        if (exit.code != 0) errexit(exit.text, exit.code);
        if (running) {
            qtr_log_close(run);
            qtr_err_open(run);
        }
    }
    errexit(nullptr, 0);
}

int Frame::main(const std::vector<std::string>& args) {
    int code = 0;
    try {
        Status parseStatus = RET_OK;
        startUp(args, parseStatus);
        // A command line that does not parse ends the run before anything
        // is read or written on its behalf; with a polling cycle the job
        // file may still bring a good command.
        if (parseStatus != RET_OK && m_run.cmdpar.wait < 1) errexit("missing command line parameter.", 1);
        qtr_init_phase(*this, m_run.devf, m_run.qtrFile);
        runLoop(parseStatus);
    } catch (const RunExit& exit) {
        // runLoop also ends a successful run by throwing, with code 0, so this is the normal way
        // out as well.
        code = exit.code;
    }
    // The FTP library, attached once by the init phase, goes with the run.
    if (m_run.conf._prot == 4 || m_run.conf._prot == 5) m_ftp.fceRelease();
    return code;
}

}  // namespace ovrix::control
