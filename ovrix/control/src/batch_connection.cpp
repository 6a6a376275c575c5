/*
 * Brings up the connection to a scale in steps: a 'T' request while batchMode is -3, dialling when
 * a modem is set, a request for the scale's program, then the device file's initial action. The
 * steps share one QtrFile record, which is filled, passed to qtr_trans and judged by both the
 * returned level and the record's status. They also share batchMode and commandTries: the link is
 * opened while batchMode is 0, 1 marks the connection as made, and commandTries decides how a
 * failure is logged. Outcomes reach the error log through success and batch_con_msg.
 */
#include "ovrix_control/batch_connection.h"

#include <algorithm>

#include "ovrix_control/receive_checks.h"
#include "ovrix_control/transfer.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"

namespace ovrix::control {
namespace {

constexpr std::uint32_t kDialPauseTicks = 9000;
constexpr std::uint32_t kActionPauseTicks = 1000;
constexpr int kProgramTries = 4;
constexpr std::size_t kPasswordMax = 20;

// Status, level and requestKind are not touched here; qtr_batch_con clears the first two once at
// its start.
void prepare(QtrFile& r, char letter, const std::string& table, std::uint16_t dataKind) {
    r.commandLetter = letter;
    r._D_Name = table;
    r.scaleNumber = 0;
    r.dataKind = dataKind;
    r.P_len = 0;
    r.P_Feld.clear();
    r.continuation = 0;
}

void success(Run& run, const QtrFile& r, const std::string& text = {}) {
    elog_from_file(run.elog, r);
    if (!text.empty()) run.elog.text = text;
    elog_show(run, kOutputConsoleAndLogs);
}

}  // namespace

// A record whose failure was already reported clears the error log entry instead of showing it a
// second time.
void batch_con_msg(Run& run, const QtrFile& record) {
    if (record._E_Status == RET_OK) return;
    elog_from_file(run.elog, record);
    switch (record._E_Status) {
        case 25055:
        case 25056: run.elog.text = ">QTR_GO timeout occured "; break;
        case 25074:
        case kNoCarrier: run.elog.text = strf(">QTR_CON  modem state = %s", record.modemState.c_str()); break;
        case kDeviceLocked: run.elog.text = ">EDV_HDLC device locked"; break;
        case EDV_NOINIT: run.elog.text = "environment variable QTR_INIT is missing"; break;
        default: break;
    }
    if (record.reported) {
        elog_init(run.elog);
        return;
    }
    // With _wcmd 3, a level 2 failure at commandTries 1 still has tries left and goes to the
    // console and logs; at commandTries 3, or at level 6, it goes out as kOutputBoth.
    const bool more = run.commandTries < run.conf._wcmd && record._E_level != 6;
    elog_show(run, more ? kOutputConsoleAndLogs : kOutputBoth);
}

namespace {

// The request of the connection sequence that asks for the scale's program
// (with the password on HDLC links), prepared in `r`; on TCP and FTP links
// the link is opened first when the carrier is there. False for link kinds
// that ask nothing.
bool prepareProgramRequest(link::Links& links, QtrFile& r) {
    Run& run = links.run;
    QtrConf& conf = run.conf;
    switch (conf._prot) {
        case 2:
            prepare(r, 'P', "PASSW ", 1);
            // The request layer puts the program identity into the first 8
            // bytes; the password follows when the scale asks for one.
            r.P_Feld.assign(8, '\0');
            // With a password the data is 8 + 20 + 1 = 29 bytes whatever the password's length,
            // zero-filled behind it; without one it stays at 8.
            if (conf.passwordFlag == 1) {
                r.P_Feld += cutTo(conf.passwordText, kPasswordMax);
                r.P_Feld.resize(8 + kPasswordMax + 1, '\0');
            }
            r.P_len = static_cast<std::int32_t>(r.P_Feld.size());
            break;
        case 1:
        case 4:
        case 5: {
            bool carrier = true;
            // A missing carrier counts on link kind 1 alone; kinds 4 and 5 go on regardless.
            // Without a carrier the link is not opened, but the request is still prepared.
            if (conf._modart == 3) carrier = qtr_chkmo(links) == RET_OK || conf._prot != 1;
            if (!carrier) {
                conf.batchMode = 0;
            } else if (conf.batchMode == 0) {
                link::qtr_open(links, run.chan, run.hdlc, run.edvConf, conf);
            }
            prepare(r, 'N', "PROG", 2);
            r.requestKind = 2;
            log_dbg(run, 2, "qtr_batch_con: file->_D_Name=%s\n", r._D_Name.c_str());
            log_dbg(run, 2, "qtr_batch_con: file->_fsw=%s\n", r._fsw.c_str());
            break;
        }
        default: return false;
    }
    return true;
}

// The device file's initial action on `table`, repeated while it ends at
// level 2 or 3 and the command's tries allow; its level (`result` when it
// never ran).
std::uint16_t runInitialAction(link::Links& links, QtrFile& r, const std::string& table, Status& status,
                               std::uint16_t result) {
    Run& run = links.run;
    QtrConf& conf = run.conf;
    // The initial action counts its tries in the command's counter, which
    // the connection loop around this sequence counts too: the loop must
    // not find it set back, or an action that keeps failing would run the
    // sequence again and again.
    const std::int32_t commandTries = run.commandTries;
    // The bound is inclusive, so _wcmd 2 allows three runs.
    for (run.commandTries = 0; run.commandTries <= conf._wcmd; ++run.commandTries) {
        prepare(r, conf.initialAction, table, conf.initialAction == 'N' ? 1 : 2);
        result = qtr_trans(links, r);
        status = r._E_Status;
        if (result == 0 && r._E_Status == RET_OK) {
            success(run, r);
        } else {
            batch_con_msg(run, r);
        }
        // Levels 0 and 1 need no repeat, and levels above 3 are not worth one.
        if (result != 2 && result != 3) break;
        wait_ticks(run, kActionPauseTicks);
    }
    // If the counter stood at 2 and the action succeeds on its first run, the loop leaves 0 and
    // the larger value, 2, is put back.
    run.commandTries = std::max(run.commandTries, commandTries);
    return result;
}

}  // namespace

std::uint16_t qtr_batch_con(link::Links& links, QtrFile& r, Status& status) {
    Run& run = links.run;
    QtrConf& conf = run.conf;
    log_dbg(run, 9, "qtrcon: start of qtr_batch_con\n");
    r._D_Name.clear();
    r.continuation = 0;
    r.P_len = 0;
    r._E_Status = 0;
    r._E_level = 0;
    r.modemState.clear();
    r.reported = 0;
    r.dataKind = 1;
    elog_init(run.elog);
    std::uint16_t result = 0;
    // A status other than RET_OK is a failure even at level 0. The record is captured by
    // reference, so the test sees the status of the latest request.
    auto failed = [&](std::uint16_t level) { return level != 0 || r._E_Status != RET_OK; };

    if (conf.batchMode == -3) {
        prepare(r, 'T', "", 1);
        r.P_Feld = "T";
        r.P_len = 1;
        result = qtr_trans(links, r);
        if (!failed(result)) {
            success(run, r);
        } else {
            // The tries are used up before the message, so batch_con_msg sees none left and logs
            // the failure as final.
            if (result == 6) run.commandTries = conf._wcmd;
            batch_con_msg(run, r);
        }
        status = r._E_Status;
        // The mode is read again because the sequence goes on to the next steps only if it changed
        // during the request.
        if (conf.batchMode == -3) return r._E_level;
    }

    if (conf._modem != 0) {
        prepare(r, 'W', "", 1);
        r.P_Feld = conf.telephoneNumber;
        r.P_len = static_cast<std::int32_t>(r.P_Feld.size());
        result = qtr_trans(links, r);
        if (!failed(result)) {
            success(run, r, strf(">QTR_CON  modem state = %s", r.modemState.c_str()));
        } else {
            batch_con_msg(run, r);
            if (result == 6)
                run.commandTries = conf._wcmd;
            else
                wait_ticks(run, kDialPauseTicks);
        }
        // Back to 0 after dialling, since prepareProgramRequest opens the link only in that mode.
        conf.batchMode = 0;
        status = r._E_Status;
        if (failed(result)) return r._E_level;
    }

    const bool request = prepareProgramRequest(links, r);
    bool connected = true;
    if (request) {
        connected = false;
        // qtr_trans writes its outcome into the record, so each attempt starts again from this
        // untouched copy.
        const QtrFile asked = r;
        for (int attempt = 1; attempt <= kProgramTries; ++attempt) {
            r = asked;
            result = qtr_trans(links, r);
            status = r._E_Status;
            if (!failed(result)) {
                connected = true;
                const std::string where = conf.telephoneNumber.empty()
                                              ? strf("%s : ", run.chan.ddId.c_str())
                                              : strf("%s[%s] : ", run.chan.ddId.c_str(), conf.telephoneNumber.c_str());
                success(run, r, where + run.scale.PROG + " : " + run.scale.KUND);
                break;
            }
            // The first three failures below level 5 are repeated without a message; the fourth,
            // or any at level 6, is reported and ends the sequence with 6. Other levels from 5 up
            // leave the loop unreported, with connected still false, which skips the initial
            // action.
            if (attempt == kProgramTries || result == 6) {
                batch_con_msg(run, r);
                log_dbg(run, 9, "qtrcon: end of qtr_batch_con\n");
                return 6;
            }
            if (result >= 5) break;
        }
    }

    const std::string table = cutTo(conf.initialTable, 6);
    if (connected && conf.initialAction != ' ' && conf.initialAction != '\0' && !table.empty())
        result = runInitialAction(links, r, table, status, result);
    // Link kinds that ask nothing count as connected, so they too can run the initial action and
    // reach batchMode 1.
    if (result < 2 && connected) conf.batchMode = 1;
    log_dbg(run, 9, "qtrcon: end of qtr_batch_con\n");
    return result;
}

}  // namespace ovrix::control
