#include "ovrix_control/transmission.h"

#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "ovrix_control/batch_connection.h"
#include "ovrix_control/parameter_field.h"
#include "ovrix_control/receive_checks.h"
#include "ovrix_control/transfer.h"
#include "ovrix_convert/received_header.h"
#include "ovrix_link/xml_transfer.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/safe_open.h"
#include "tables/table_format.h"
#include "transfer_work.h"

namespace ovrix::control {
namespace {

constexpr Status kReconnectWithoutWait = 52056;

// What the connection loop leaves: its work record, its result, the status
// of the last connection sequence and the level of the last final one.
struct Connection {
    QtrFile work;
    std::uint16_t result = 6;
    Status status = RET_OK;
    std::uint16_t final = 0;
    bool failed() const { return status != RET_OK || final != 0; }
};

// The per-call state of one command.
struct Command {
    link::Links& links;
    Run& run;
    QtrFile& caller;
    const DevfRec& device;
    QtrFile working;
    QtrFile batch;

    bool modemOrTcp() const { return run.conf._modem != 0 || run.conf._prot == 1; }
    bool modemOrTcpOrFtp4() const { return modemOrTcp() || run.conf._prot == 4; }
    void restoreMode() { run.conf.batchMode = run.conf._prot == 1 ? 0 : -1; }
    std::uint32_t retryWait() const {
        return static_cast<std::uint32_t>(run.conf.retryWaitFactor) * (run.conf._tmo_exec + 1);
    }
    Status open() { return link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf); }

    // The final termination sequence: with batch mode -3 the connection
    // sequence runs only its 'T' step. Its level.
    std::uint16_t finalSequence(const QtrFile& from) {
        run.conf.batchMode = -3;
        batch = from;
        batch._fsw.clear();
        Status status = RET_OK;
        return qtr_batch_con(links, batch, status);
    }

    // The message record from a transfer record with a level and number.
    void logRecord(const QtrFile& r, std::uint16_t level, Status number, std::uint8_t mode) {
        elog_from_file(run.elog, r);
        run.elog.level = level;
        run.elog._E_Nummer = number;
        elog_show(run, mode);
    }

    // The connection loop: the batch connection sequence tried until it
    // connects, gives up for good, or the command's tries are used.
    Connection connectionLoop(bool transferSetUp, bool finalReplaces) {
        Connection c;
        QtrFile& work = c.work;
        work = caller;
        work._fsw.clear();
        work.parameterFile.clear();
        work.statusFile.clear();
        work.P_len = 0;
        work.P_Feld.clear();
        work.continuation = 0;
        run.conf.initialAction = device.IAKT.empty() ? ' ' : device.IAKT[0];
        run.conf.initialTable = cutTo(device.IDNA, 6);
        while (run.commandTries <= run.conf._wcmd) {
            c.result = qtr_batch_con(links, work, c.status);
            ++run.commandTries;
            if (c.result == 0 || c.result == 6) break;
            if (modemOrTcp()) {
                c.final = finalSequence(work);
                if (finalReplaces) c.result = c.final;
                restoreMode();
                if (transferSetUp) wait_ticks(run, retryWait());
            }
        }
        if (c.result != 0 && run.commandTries > run.conf._wcmd) c.result = 6;
        return c;
    }

    Status closeLink(int flag) { return link::qtr_close(links, flag); }

    // A set-up that failed: the device record and the failure into the
    // logs, the link disconnected and closed.
    Status setUpFailed(const QtrFile& r, Status status, int closeFlag, Status returned) {
        devf_dump(run, device);
        logRecord(r, 5, status, kOutputBoth);
        link::qtr_disc(links);
        closeLink(closeFlag);
        return returned;
    }

    // The status file named by the command gets a status record with the
    // command's result for every record of the data file that has none: a
    // send that got some records through keeps the scale's answers to them
    // and to the record it broke off at.
    void statusRecord(QtrFile& r, Status status, std::uint16_t level) {
        if (!plainFileName(r.statusFile)) return;
        const TransferFiles& files = run.files;
        const std::int32_t answered = files.acknowledged != 0 ? static_cast<std::int32_t>(files.statusRecords) + 1 : 0;
        if (convert::qtr_inistat(run, r, 1) == 0) convert::qtr_fillstat(run, r, answered, status, level);
        run.files.status.close();
        run.files.data.close();
    }
};

// The program-information file as a command finds it: missing, holding
// less than a header length (empty), or a whole table-file header of the
// kind the program fetch writes.
struct ProgramInfo {
    enum State { Missing, Empty, Usable } state = Missing;
    std::vector<std::uint8_t> header;
};

// Reads the program-information file and checks it as a table file: its
// header must be whole and of the kind HE922 or HE93. A damaged file, and
// a symbolic link or anything but a plain file in its place, counts as
// missing and is removed (the link itself, never what it points to), so
// that the set-up writes a new one and nothing is written through a link.
ProgramInfo checkProgramInfo(Run& run) {
    const std::string path = programInfoPath(run);
    ProgramInfo info;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(status)) return info;
    std::vector<std::uint8_t> bytes;
    if (std::filesystem::is_regular_file(status)) {
        platform::File f = platform::openNoFollow(path, "rb");
        const std::string head = f.isOpen() ? f.read(tables::kHE93Layout.length) : std::string();
        bytes.assign(head.begin(), head.end());
        if (f.isOpen() && bytes.size() < 2) {
            info.state = ProgramInfo::Empty;
            return info;
        }
    }
    tables::HeaderError error = tables::HeaderError::None;
    const std::optional<tables::TableHeader> header = tables::parseHeader(bytes, error);
    if (header && header->layout.kind != tables::HeaderKind::Old) {
        bytes.resize(header->layout.length);
        info.state = ProgramInfo::Usable;
        info.header = std::move(bytes);
        return info;
    }
    log_dbg(run, 2, "qtr_tcm: program-information file %s damaged: removed \n", path.c_str());
    platform::removeFile(path);
    return info;
}

// Takes the scale program information out of the program-information
// file's checked header.
void takeProgramInfo(Run& run, std::span<const std::uint8_t> header) {
    platform::ByteReader r(header);
    ScaleProgram& sp = run.scale;
    r.seek(16);
    sp.VERS = r.u8();
    r.seek(18);
    sp.REV = r.u16le();
    sp.DATE = r.u32le();
    sp.PROG = r.cstr(12);
    sp.KUND = r.cstr(80);
    sp.SOND = r.cstr(20);
    sp.LDBV = r.u16le();
    sp.LDBR = r.u16le();
    sp.IBDT = r.u32le();
    sp.COPG = r.u16le();
    if (header.size() == tables::kHE93Layout.length) {
        r.seek(256);
        sp.FLAG = r.u8();
    }
    run.conf.scaleVersion = static_cast<std::uint16_t>(sp.VERS * 100 + sp.REV);
}

// Opens the link for 'I' and 'C'. A link that does not open is logged,
// disconnected and closed: 25004; else 0.
Status openForConnection(Command& c) {
    Run& run = c.run;
    const Status opened = c.open();
    if (opened == RET_OK) return RET_OK;
    if (!run.tel.reported) c.logRecord(c.caller, 5, opened, kOutputBoth);
    link::qtr_disc(c.links);
    if (c.modemOrTcp()) c.finalSequence(c.caller);
    c.closeLink(0);
    log_dbg(run, 9, "qtr_tcm: error = %hd: interface initialization error\n", static_cast<short>(kInterfaceInitError));
    return kInterfaceInitError;
}

Status commandSetUp(Command& c) {
    Run& run = c.run;
    qtr_log_open(run);
    devf_dump(run, c.device);
    elog_from_file(run.elog, c.caller);
    if (const Status opened = openForConnection(c); opened != RET_OK) return opened;
    const Connection connected = c.connectionLoop(false, false);
    if (connected.failed()) {
        link::qtr_disc(c.links);
        if (c.modemOrTcpOrFtp4() && qtr_chkmo(c.links) == RET_OK) {
            link::qtr_disc(c.links);
            c.finalSequence(connected.work);
        }
        c.logRecord(connected.work, 5, connected.status, kOutputBoth);
        c.closeLink(0);
        return connected.status;
    }
    // A damaged file in its place goes first: the program fetch writes
    // the file anew, never through a link.
    checkProgramInfo(run);
    QtrFile& prog = c.caller;
    prog.commandLetter = 'N';
    prog.scaleNumber = 0;
    prog.requestKind = 2;
    prog.dataKind = 2;
    prog._D_Name = "PROG  ";
    prog.continuation = 0;
    prog._fsw = programInfoPath(run);
    QtrFile copy = prog;
    qtr_trans(c.links, copy);
    elog_from_file(run.elog, copy);
    if (copy._E_Status == kDeviceLocked) run.elog.text = ">EDV_HDLC device locked";
    if (copy._E_Status == EDV_NOINIT) run.elog.text = "environment variable QTR_INIT is missing";
    elog_show(run, kOutputConsoleAndLogs);
    if (!c.caller.keepLink) {
        link::qtr_disc(c.links);
        c.closeLink(0);
    }
    run.logs.endBanner = false;
    return RET_OK;
}

// 'C' opens the link as 'I' does: the connection sequence opens a TCP or
// FTP link only after a lost connection, and the HDLC link never, so
// without it nothing would reach the scale.
Status commandConnect(Command& c) {
    qtr_log_open(c.run);
    elog_from_file(c.run.elog, c.caller);
    if (const Status opened = openForConnection(c); opened != RET_OK) return opened;
    const Connection connected = c.connectionLoop(false, true);
    if (!c.caller.keepLink) {
        link::qtr_disc(c.links);
        c.closeLink(0);
    }
    c.run.logs.endBanner = false;
    return connected.status;
}

Status commandEnd(Command& c) {
    Run& run = c.run;
    run.logs.startBanner = false;
    qtr_log_open(run);
    c.working = c.caller;
    platform::removeFile(programInfoPath(run));
    if (!c.caller.keepLink) {
        const Status status = run.conf._modart == 3 && run.conf._prot != 2 ? qtr_chkmo(c.links) : c.open();
        if (status != RET_OK) {
            c.logRecord(c.working, 5, status, kOutputBoth);
            link::qtr_disc(c.links);
            c.closeLink(0);
            return kInterfaceInitError;
        }
    }
    if (c.modemOrTcpOrFtp4()) {
        if (qtr_chkmo(c.links) == RET_OK) {
            link::qtr_disc(c.links);
            c.finalSequence(c.working);
        }
    } else {
        link::qtr_disc(c.links);
        elog_from_file(run.elog, c.working);
        run.elog.outputMode = kOutputConsoleAndLogs;
    }
    const Status closed = c.closeLink(1);
    if (closed != RET_OK) {
        log_dbg(run, 9, "qtr_tcm: qtr_release = %hd: interface disconnect error\n", static_cast<short>(closed));
        c.working._E_Status = closed;
        c.working._E_level = 6;
        elog_from_file(run.elog, c.working);
        run.elog.outputMode = kOutputBoth;
    }
    elog_show(run, run.elog.outputMode);
    return c.working._E_Status;
}

// 'R' and 'S' of an empty data file without DELALL end before the link is
// touched.
bool nothingToSend(Run& run, const QtrFile& r) {
    if ((r.commandLetter != 'R' && r.commandLetter != 'S') || r.P_Feld.rfind("DELALL", 0) == 0) return false;
    // Without a data file name the table names the file; a table name that
    // leads out of the folder is refused by the send itself.
    const std::string data = dataFileName(r);
    if (data.empty() || tbl_record_total(data) != 0) return false;
    // A prepared transfer file holds no table records, and yet it goes up
    // whole on an FTP link of kind 5.
    std::uint16_t kind = 0;
    return run.conf._prot != 5 || link::XMLCheckHeader(run, data, kind) != RET_OK;
}

// Without program information: opens the link (ending first a connection
// that an earlier run left up) and runs the connection sequence, which
// fetches it. A status when the command ends here.
std::optional<Status> connectAndLearnProgram(Command& c, DevfRec& device) {
    Run& run = c.run;
    QtrConf& conf = run.conf;
    run.logs.startBanner = true;
    qtr_log_open(run);
    Status status = conf._modart == 3 && (conf._prot == 1 || conf._prot == 4) ? qtr_chkmo(c.links) : RET_OK;
    if (status == RET_OK) {
        status = c.open();
        if (status == RET_OK && conf._modart == 3 && c.modemOrTcp()) {
            // A connection left up by an earlier run is ended first; the
            // mode goes back, or the connection sequence would only hang up
            // again and never dial.
            c.finalSequence(c.caller);
            c.restoreMode();
        }
    }
    if (status != RET_OK) return c.setUpFailed(c.caller, status, 1, kInterfaceInitError);
    const Connection connected = c.connectionLoop(true, false);
    if (connected.failed()) {
        link::qtr_disc(c.links);
        if (conf._modem != 0) c.finalSequence(connected.work);
        devf_dump(run, c.device);
        c.logRecord(connected.work, 5, connected.status, kOutputBoth);
        c.closeLink(0);
        log_dbg(run, 9, "qtr_tcm: error during line connection\n");
        return connected.status;
    }
    file_copy(connected.work._fsw, programInfoPath(run), 0);
    run.commandTries = 0;
    time_table_fill(run, c.caller, device, run.cmdpar.ment);
    c.working = c.caller;
    return std::nullopt;
}

// With program information from an earlier command: takes it, and opens the
// link unless it is kept up. A status when the command ends here.
std::optional<Status> useProgramInfo(Command& c, const ProgramInfo& info, DevfRec& device) {
    Run& run = c.run;
    run.logs.startBanner = false;
    run.logs.endBanner = false;
    qtr_log_open(run);
    if (nothingToSend(run, c.caller)) {
        c.logRecord(c.caller, 1, kDataFileEmpty, kOutputConsoleAndLogs);
        return kDataFileEmpty;
    }
    if (info.state == ProgramInfo::Empty) {
        c.logRecord(c.caller, 5, kProgramInfoEmpty, kOutputBoth);
        return kProgramInfoEmpty;
    }
    takeProgramInfo(run, info.header);
    if (!(c.caller.keepLink && run.linkConnected)) {
        Status status = run.conf._modart == 3 ? qtr_chkmo(c.links) : RET_OK;
        if (status == RET_OK && !run.linkConnected) status = c.open();
        if (status != RET_OK) {
            c.statusRecord(c.caller, status, 5);
            return c.setUpFailed(c.caller, status, 0, status);
        }
    }
    time_table_fill(run, c.caller, device, run.cmdpar.ment);
    run.commandTries = 0;
    c.working = c.caller;
    return std::nullopt;
}

// The menu time goes to the scale once, before the first try.
void sendMenuTime(Command& c, DevfRec& device) {
    Run& run = c.run;
    QtrFile time;
    time.commandLetter = 'N';
    time._D_Name = "TIME";
    time.scaleNumber = c.working.scaleNumber;
    time.dataKind = 2;
    time_table_fill(run, time, device, run.cmdpar.ment);
    qtr_trans(c.links, time);
    elog_from_file(run.elog, time);
    elog_show(run, kOutputConsoleAndLogs);
}

// After a try that failed at level 4 or more: hangs up (or waits) and runs
// the connection sequence again, up to the command retry count. False when
// the connection came back; true when the command ends at level 6.
bool reconnectFailed(Command& c, bool flowB) {
    Run& run = c.run;
    QtrFile& w = c.working;
    const std::int32_t remembered = run.commandTries;
    if (run.commandTries > 0) --run.commandTries;
    if (flowB) {
        w._E_Status = 0;
        w._E_level = 0;
    }
    bool exhausted = true;
    for (std::int32_t attempt = 0; attempt < std::max(run.conf._wcmd, 1); ++attempt) {
        if (c.modemOrTcp()) {
            c.finalSequence(w);
            c.restoreMode();
            wait_ticks(run, c.retryWait());
        } else {
            const Status last = flowB ? c.batch._E_Status : w._E_Status;
            if (last != kReconnectWithoutWait) wait_ticks(run, c.retryWait());
        }
        c.batch = w;
        c.batch._fsw.clear();
        Status status = RET_OK;
        const std::uint16_t result = qtr_batch_con(c.links, c.batch, status);
        if (result == 0) {
            run.commandTries = std::max(run.commandTries, remembered);
            exhausted = false;
            break;
        }
        if (result >= 4) {
            exhausted = result >= 5;
            break;
        }
    }
    if (exhausted) {
        w._E_level = 6;
        if (flowB && c.batch._E_Status != RET_OK) w._E_Status = c.batch._E_Status;
        elog_from_file(run.elog, w);
        elog_show(run, kOutputBoth);
    }
    return exhausted;
}

// Judges a try by its level: true when the try may be repeated (an error
// level with tries left, and the connection back after level 4 or 5).
bool mayTryAgain(Command& c, bool flowB, int tries) {
    Run& run = c.run;
    QtrFile& w = c.working;
    const std::uint16_t level = w._E_level;
    const bool errorLevel = flowB ? level >= 3 && level <= 5 : level >= 2 && level <= 5;
    if (errorLevel) {
        if (flowB) run.linkConnected = 0;
        if (!w.reported) {
            elog_from_file(run.elog, w);
            elog_show(run, kOutputBoth);
        } else {
            elog_init(run.elog);
        }
        if (tries > run.conf._wcmd) return false;
        if (w.xModifier) w.continuation = 1;
        c.caller = w;
        return level < 4 || !reconnectFailed(c, flowB);
    }
    if (level == 6 && !w.reported) {
        elog_from_file(run.elog, w);
        elog_show(run, kOutputBoth);
    }
    return false;  // 0 and 1, 2 with the program-information file, and 6
}

// The transfer, one try per pass, until a try passes or no try is left.
void transferTries(Command& c, DevfRec& device, bool flowB) {
    Run& run = c.run;
    QtrFile& w = c.working;
    int tries = 0;
    for (int pass = 0;; ++pass) {
        if (pass > 0) w = c.caller;
        if (w.commandLetter == 'R' || w.commandLetter == 'S') w.continuation = 1;
        if ((w.commandLetter == 'H' || w.commandLetter == 'N') && w.xModifier) w.continuation = 1;
        if (pass == 0 && run.cmdpar.ment >= 0 && w.commandLetter != 'N' && w._E_Status == RET_OK)
            sendMenuTime(c, device);

        qtr_trans(c.links, w);
        ++tries;
        ++run.commandTries;
        elog_from_file(run.elog, w);
        elog_show(run, kOutputConsoleAndLogs);

        if (!mayTryAgain(c, flowB, tries)) break;
        if (tries > run.conf._wcmd || w._E_level == 5 || w._E_level == 6) break;
    }
}

// Ends the link unless the command keeps it (a close that fails makes the
// command's level 6) and gives the command's status.
Status endCommand(Command& c, bool flowB) {
    Run& run = c.run;
    QtrConf& conf = run.conf;
    QtrFile& w = c.working;
    std::uint16_t finalLevel = w._E_level;
    Status result = w._E_Status;
    if (!c.caller.keepLink) {
        if (!flowB) {
            if (conf._modem != 0 || conf._modart == 3) {
                if (qtr_chkmo(c.links) == RET_OK) {
                    link::qtr_disc(c.links);
                    c.finalSequence(w);
                }
            } else {
                link::qtr_disc(c.links);
            }
        } else if (conf._modem == 0 || qtr_chkmo(c.links) == RET_OK) {
            link::qtr_disc(c.links);
        }
        const Status closed = c.closeLink(0);
        if (closed != RET_OK) {
            finalLevel = 6;
            result = 6;
            w._E_level = 6;
            if (!flowB) {
                w._E_Status = closed;
                w.commandLetter = 'T';
            }
            elog_from_file(run.elog, w);
            elog_show(run, kOutputBoth);
            log_dbg(run, 9, "qtr_tcm: qtr_release = %hd: interface disconnect error\n", static_cast<short>(closed));
        }
    }
    c.caller = w;
    if (finalLevel == 0) return RET_OK;
    if (flowB) c.statusRecord(w, w._E_Status, w._E_level);
    return result;
}

// One command: the link set up (flow A learns the scale's program over the
// connection sequence, flow B has it from an earlier command), the tries of
// the transfer, and the link ended.
Status commandTransfer(Command& c) {
    Run& run = c.run;
    // A send of this command starts from its first record.
    run.files.acknowledged = 0;
    run.files.statusRecords = 0;
    run.files.resume = 0;
    run.files.statusResume = 0;
    DevfRec device = c.device;
    const ProgramInfo info = checkProgramInfo(run);
    const bool flowB = info.state != ProgramInfo::Missing;
    const std::optional<Status> ended = flowB ? useProgramInfo(c, info, device) : connectAndLearnProgram(c, device);
    if (ended) return *ended;
    transferTries(c, device, flowB);
    return endCommand(c, flowB);
}

}  // namespace

Status qtr_tcm(link::Links& links, QtrFile& file, const DevfRec& device) {
    Run& run = links.run;
    log_dbg(run, 9, "qtr_tcm : Start\n");
    run.duplicate = DuplicateData{};
    run.tel._AktIdent = file.commandLetter;
    run.tel.tableName = padTo(file._D_Name, 6);
    if (plainFileName(file.statusFile)) platform::removeFile(file.statusFile);

    Command c{links, run, file, device, {}, {}};
    switch (file.commandLetter) {
        case 'U': return qtr_dunlock(run, true);
        case 'T': return commandEnd(c);
        case 'I': return commandSetUp(c);
        case 'C': return commandConnect(c);
        case 'H':
        case 'N':
        case 'R':
        case 'S': return commandTransfer(c);
        default:
            log_dbg(run, 9, "qtr_tcm: error = %hd: action id error \n", static_cast<short>(kActionIdError));
            return kActionIdError;
    }
}

void breakLink(link::Links& links) {
    Run& run = links.run;
    link::qtr_disc(links);
    if (run.conf._modem != 0 || run.conf._prot == 1 || run.conf._prot == 4) {
        run.conf.batchMode = -3;
        QtrFile last = run.qtrFile;
        last._fsw.clear();
        Status status = RET_OK;
        qtr_batch_con(links, last, status);
    }
    link::qtr_close(links, 0);
}

std::string programInfoPath(Run& run) {
    const std::string name = strf("qtrinit.%hu", run.conf.deviceNumber);
    return run.conf.initFolder.empty() ? name : platform::joinPath(run.conf.initFolder, name);
}

}  // namespace ovrix::control
