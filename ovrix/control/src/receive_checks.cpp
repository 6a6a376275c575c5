/*
 * Judges the outcome of a receive, connect or put: sets level and text in the telegram state,
 * shows the status field, writes the message and returns 1 to go on or 0 to stop. edv_recv_check
 * loops over the HDLC link until a telegram, a limit or an error comes; recvCheck makes one read
 * for TCP or FTP. Number, level and text must stand in run.tel before report, which copies them to
 * the message record. qtr_chkmo stands apart and tests the serial line's carrier.
 */
#include "ovrix_control/receive_checks.h"

#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "tables/byte_order.h"

namespace ovrix::control {
namespace {

constexpr Status kNoHandle = 25053;
constexpr Status kWaitingState = 25055;
constexpr Status kFrameInQueue = 25056;
constexpr Status kNotReady = 25057;
constexpr Status kCtsEliminated = 25060;
constexpr Status kLogError = 25061;
constexpr Status kIdleExceeded = 25081;
// With a limit of 1 the first busy or not-ready state already ends the wait in edv_recv_check.
constexpr std::uint16_t kBusyLimit = 1;
constexpr std::uint32_t kBusyPauseMs = 10;

// True once the tries reach the configured number; before that an ordinary error is kept from the
// error log, as another try may follow.
bool lastRetry(const Run& run) { return run.commandTries >= run.conf._wcmd; }

void showField(Run& run, char letter) {
    if (run.conf.statusRow >= 0) status_field(run, letter);
}

// The message record from the telegram state, shown and written.
void report(Run& run, std::uint8_t mode) {
    elog_from_tel(run.elog, run.tel);
    elog_show(run, mode);
}

// The scale's 16-bit number at `at` of a telegram, in the PC's order.
std::uint16_t scaleWord(std::span<const std::uint8_t> bytes, std::size_t at, std::uint8_t inmo) {
    std::array<std::uint8_t, 2> raw{}, pc{};
    // Bytes past the end stay 0, so a short or empty telegram gives a defined number.
    for (std::size_t i = 0; i < 2 && at + i < bytes.size(); ++i) raw[i] = bytes[at + i];
    tables::bo_in16(raw, pc, inmo);
    return static_cast<std::uint16_t>(pc[0] | pc[1] << 8);
}

// The head of a put's report: the exchange's counts cleared, and the
// status field of the outcome. True when the put succeeded.
bool putWent(Run& run) {
    Tel& tel = run.tel;
    tel.waitCount = tel.busyCount = tel.frameCount = 0;
    const bool went = tel._Q_Nummer == RET_OK;
    showField(run, went ? 'A' : 'E');
    return went;
}

// The level of a link failure: 5, but 4 for a line the scale closed, which
// the reconnection opens again so that the command tries once more, as a
// TCP link does after a connection that ended.
std::uint16_t failureLevel(link::Links& links, Status status) {
    const bool lineGone = status == kComReadError || status == kComWriteError;
    return lineGone && links.port.lineEnded() ? 4 : 5;
}

}  // namespace

// Takes two 16-bit numbers at 0 and 2 and single bytes at 4 and 5. Missing bytes give 0, so
// nothing of the telegram before is kept.
void takeBlockHeader(Run& run, std::span<const std::uint8_t> telegram) {
    Tel& tel = run.tel;
    tel._ablk = scaleWord(telegram, 0, run.conf.inmo);
    tel._IntAktHan = scaleWord(telegram, 2, run.conf.inmo);
    tel._AktIdent = telegram.size() > 4 ? static_cast<char>(telegram[4]) : '\0';
    tel._FolgKenn = telegram.size() > 5 ? telegram[5] : 0;
}

std::uint16_t telegramWord(const Run& run, std::span<const std::uint8_t> telegram, std::size_t at) {
    return scaleWord(telegram, at, run.conf.inmo);
}

// Judges the status already in tel._Q_Nummer: 1 for RET_OK, else 0 after the message is written
// and batch mode ended. A status without a case takes its level from failureLevel and keeps the
// text already there.
int edv_status_msg(link::Links& links) {
    Run& run = links.run;
    Tel& tel = run.tel;
    tel.waitCount = tel.busyCount = tel.frameCount = 0;
    const Status status = tel._Q_Nummer;
    if (status == RET_OK) {
        showField(run, 'A');
        return 1;
    }
    const bool modem = run.conf._modem != 0;
    bool severe = true;  // level 6 also writes the error log
    if (status != kWaitingState) showField(run, 'E');
    switch (status) {
        case kWaitingState:
            tel._E_level = 4;
            tel.messageText = ">EDV_HDLC waiting state";
            tel.frameCount = static_cast<std::uint16_t>(tel.waitCount + tel.busyCount);
            severe = false;
            break;
        case kFrameInQueue:
            // A modem changes the level in this switch: 5 takes the place of 4 for a queued frame,
            // and of 6 for a connection or CTS failure.
            tel._E_level = modem ? 5 : 4;
            tel.messageText = ">EDV_HDLC frame in the queue";
            break;
        case kNotReady:
            tel._E_level = 5;
            tel.messageText = ">EDV_HDLC job aborted, scale not ready to receive";
            break;
        case kLogError:
            tel._E_level = 5;
            tel.messageText = ">EDV_HDLC job aborted because of log error";
            severe = false;
            break;
        case kLineConnectionError:
            tel._E_level = modem ? 5 : 6;
            tel.messageText = ">EDV_HDLC connection cannot be set up";
            break;
        case kCtsEliminated:
            tel._E_level = modem ? 5 : 6;
            tel.messageText = ">EDV_HDLC CTS eliminated";
            break;
        case kNoHandle:
            tel._E_level = 5;
            tel.messageText = ">EDV_HDLC no handle free";
            break;
        default: tel._E_level = failureLevel(links, status); break;
    }
    ++tel.errorCount;
    // The error log is written on the last try, with a non-zero wrne, or for a severe case at
    // level 6. A connection failure without a modem thus gets there on the first try.
    const bool errorLog = (lastRetry(run) && tel._E_level > 1) || run.conf.wrne != 0 || (severe && tel._E_level == 6);
    report(run, errorLog ? kOutputBoth : kOutputConsoleAndLogs);
    run.conf.batchMode = 0;
    tel.reported = 1;
    if (status == kWaitingState) showField(run, 'T');
    return 0;
}

// Returns 1 with a telegram, or with an empty block once the expected dummies have come, and 0
// when polling found nothing or an error ended the wait. tel._Q_Nummer tells those two apart: it
// is RET_OK after an empty poll. A returned telegram's block is left to the caller; dummies are
// freed here.
int edv_recv_check(link::Links& links, link::Block& block, std::int16_t& waitMode, std::int16_t expectedDummies) {
    Run& run = links.run;
    Tel& tel = run.tel;
    tel._Q_Nummer = 0xFFFF;
    tel.dummyCount = tel.frameCount = tel.busyCount = tel.waitCount = 0;
    // Worked out before the loop, as takeBlockHeader overwrites both values with those of the new
    // telegram.
    const bool firstOfFetch = (tel._AktIdent == 'H' || tel._AktIdent == 'h') && tel._ablk <= 1;
    // The first block of a fetch may wait as often as _wblk allows: with 5, the fifth waiting
    // state ends it. Otherwise the second does.
    const std::uint16_t waitLimit = firstOfFetch ? static_cast<std::uint16_t>(run.conf._wblk & 0xFF) : 2;
    // Waiting for an answer allows each look the execution time; polling passes 0, after a pause
    // of 250 ms when waitMode is not 0.
    const std::uint32_t lookTimeout = waitMode == kWaitForAnswer ? run.conf._tmo_exec : 0;
    if (waitMode != kWaitForAnswer && waitMode != 0) links.port.os_msleep(250);
    for (;;) {
        block = link::Block{};
        const Status status = links.front.EdvPackCheckGet(block, lookTimeout);
        tel._Q_Nummer = status;
        if (status == RET_OK) {
            takeBlockHeader(run, block.used());
            log_dbg(run, 9, "edv_recv_check: %s", time_stamp().c_str());
            log_dbg(run, 9, "edv_recv_check: _ablk=%hd, _IntAktHan=%hd, _AktIdent=%c, _FolgKenn=%x \n",
                    static_cast<short>(tel._ablk), static_cast<short>(tel._IntAktHan),
                    tel._AktIdent ? tel._AktIdent : ' ', static_cast<unsigned>(tel._FolgKenn));
            tel._E_level = 0;
            showField(run, tel._ablk == 1 ? 'I' : 'A');
            // Exactly the 6 header bytes with a _FolgKenn of 1 make a dummy frame; anything else
            // goes to the caller.
            if (block.usedSize != 6 || tel._FolgKenn != 1) return 1;
            ++tel.frameCount;
            ++tel.dummyCount;
            showField(run, 'T');
            log_dbg(run, 9, "edv_recv_check: dummy frame #:%d\n", static_cast<int>(tel.frameCount));
            links.front.EdvPackFreeBuf(block);
            block = link::Block{};
            // With 2 expected, the second dummy ends the wait. With 0 expected the first one,
            // counted as 1, does not match and the loop reads on.
            if (static_cast<std::int32_t>(tel.dummyCount) == expectedDummies) return 1;
            continue;
        }
        if (status == kWaitingState || status == kFrameInQueue || status == kNotReady || status == kIdleExceeded) {
            // Polling takes an empty line as normal and resets the status. A waitMode of 3 gives
            // up to three looks, counted down in the caller's variable; 0 or less gives one.
            if (waitMode != kWaitForAnswer) {
                tel._Q_Nummer = RET_OK;
                if (waitMode <= 0 || --waitMode == 0) return 0;
                continue;
            }
            // Level 1 means that the wait goes on; it becomes 4 or 5 once a limit is reached.
            tel._E_level = 1;
            bool ended = false;
            if (status == kWaitingState) {
                if (++tel.waitCount >= waitLimit) {
                    ++tel.errorCount;
                    tel._E_level = 4;
                    tel.messageText = ">EDV_HDLC waiting state";
                    ended = true;
                }
            } else {
                links.port.os_msleep(kBusyPauseMs);
                if (++tel.busyCount >= kBusyLimit) {
                    ++tel.errorCount;
                    tel._E_level = 5;
                    tel.messageText = status == kFrameInQueue ? ">EDV_HDLC frame in the queue"
                                                              : ">EDV_HDLC job aborted, scale not ready to receive";
                    ended = true;
                }
            }
            // On earlier tries the function returns 0 with level and text set but no message
            // written; tel.reported stays untouched there.
            if (lastRetry(run) && tel._E_level > 1) {
                report(run, kOutputBoth);
                run.conf.batchMode = 0;
                tel.reported = 1;
                tel.frameCount = static_cast<std::uint16_t>(tel.waitCount + tel.busyCount);
                log_dbg(run, 5, "\n%s", time_stamp().c_str());
                log_dbg(run, 5, "edv_recv_check: level = %hd\n", static_cast<short>(tel._E_level));
                log_dbg(run, 5, "edv_recv_check: error = %hd\n", static_cast<short>(tel._Q_Nummer));
            }
            showField(run, 'T');
            if (ended) return 0;
            continue;
        }
        showField(run, 'E');
        tel._E_level = failureLevel(links, status);
        ++tel.errorCount;
        log_dbg(run, 5, "edv_recv_check: level = %hd\n", static_cast<short>(tel._E_level));
        log_dbg(run, 5, "edv_recv_check: error = %hd\n", static_cast<short>(tel._Q_Nummer));
        if (status == kLogError) tel.messageText = ">EDV_HDLC job aborted because of log error";
        report(run, (lastRetry(run) && tel._E_level > 1) || run.conf.wrne != 0 ? kOutputBoth : kOutputConsoleAndLogs);
        run.conf.batchMode = 0;
        tel.reported = 1;
        return 0;
    }
}

int edv_conn_msg(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    if (putWent(run)) return 1;
    // A write error keeps the level and text it came with and leaves batch mode alone; for other
    // errors the level is set here.
    if (tel._Q_Nummer != kComWriteError) {
        const bool lineGone = tel._Q_Nummer == kLineConnectionError || tel._Q_Nummer == kCtsEliminated;
        tel._E_level = lineGone && run.conf._modem == 0 ? 6 : 5;
        run.conf.batchMode = 0;
        if (tel._Q_Nummer == kCtsEliminated) tel.messageText = ">EDV_HDLC CTS eliminated";
        if (tel._Q_Nummer == kLineConnectionError) tel.messageText = ">EDV_HDLC connection cannot be set up";
        if (tel._Q_Nummer == kNoHandle) tel.messageText = ">EDV_HDLC no handle free";
    }
    report(run, (lastRetry(run) && tel._E_level > 1) || tel._E_level == 6 ? kOutputBoth : kOutputConsoleAndLogs);
    tel.reported = 1;
    (void)msg;
    return 0;
}

namespace {

// The receive loop of the TCP and FTP links. The FTP answer file has no
// warning of its own to report, and its reader counts no retries.
int recvCheck(link::Links& links, link::TelMsg& msg, std::int16_t& waitMode, bool ftp) {
    // Reads once and judges the result. waitMode decides only on the pause and is not counted down
    // as in edv_recv_check.
    Run& run = links.run;
    Tel& tel = run.tel;
    if (!ftp) log_dbg(run, 9, "TCP_recv_check: quit_msg->TCPMSG.r_tstat=%hd\n", static_cast<short>(msg.TCPMSG.r_tstat));
    tel._Q_Nummer = 0xFFFF;
    tel.dummyCount = tel.frameCount = tel.busyCount = tel.waitCount = 0;
    // The transport waits within its read; the waiting and busy states of
    // the HDLC link do not occur on a TCP link.
    if (waitMode != kWaitForAnswer && waitMode != 0) links.port.os_msleep(250);
    tel._Q_Nummer = ftp ? links.ftp.FTPCheckGet(msg) : links.tcp.TCPCheckGet(msg);
    // Number and level are put in place just for the report, then set to success, so that a
    // warning runs on into the next branch and returns 1.
    if (!ftp && (tel._TCP_Level == 1 || tel._TCP_Level == 2)) {
        // A warning of the scale: logged, and the transfer goes on. The
        // scale's number and level stay for the status file.
        tel._E_level = tel._TCP_Level;
        tel._Q_Nummer = tel._TCP_Nummer;
        report(run, tel._TCP_Level == 2 ? kOutputBoth : kOutputConsoleAndLogs);
        tel.reported = 1;
        tel._E_level = 0;
        tel._Q_Nummer = RET_OK;
    }
    if (tel._Q_Nummer == RET_OK) {
        log_dbg(run, 9, "TCP_recv_check: %s", time_stamp().c_str());
        log_dbg(run, 9, "TCP_recv_check: _ablk=%hd, _IntAktHan=%hd, _AktIdent=%c, _FolgKenn=%x \n",
                static_cast<short>(tel._ablk), static_cast<short>(tel._IntAktHan), tel._AktIdent ? tel._AktIdent : ' ',
                static_cast<unsigned>(tel._FolgKenn));
        tel._E_level = 0;
        showField(run, tel._ablk == 1 ? 'I' : 'A');
        return 1;
    }
    // An error: the level stays as the transport set it.
    showField(run, 'E');
    ++tel.errorCount;
    // Errors add up over calls, as the count is not cleared here. With _wcmd at 3 the fourth error
    // raises commandTries to the limit, which makes lastRetry true for the report below.
    if (!ftp && tel.errorCount > run.conf._wcmd) {
        tel._E_level = 4;
        run.commandTries = run.conf._wcmd;
    }
    log_dbg(run, 5, "TCP_recv_check: level = %hd\n", static_cast<short>(tel._E_level));
    log_dbg(run, 5, "TCP_recv_check: error = %hd\n", static_cast<short>(tel._Q_Nummer));
    // The scale's level 2 reaches the error log as it does on any other
    // answer, also where a fetch block makes it an error.
    const bool scaleLevelTwo = links.tcp.scaleLevel() == 2;
    report(run, (lastRetry(run) && tel._E_level > 1) || scaleLevelTwo ? kOutputBoth : kOutputConsoleAndLogs);
    run.conf.batchMode = 0;
    tel.reported = 1;
    return 0;
}

}  // namespace

int TCP_recv_check(link::Links& links, link::TelMsg& msg, std::int16_t& waitMode) {
    return recvCheck(links, msg, waitMode, false);
}

int FTP_recv_check(link::Links& links, link::TelMsg& msg, std::int16_t& waitMode) {
    return recvCheck(links, msg, waitMode, true);
}

// Reports a put by the level and text already in tel. Before the last try, or below level 2, the
// error log is left out; level 6 goes there regardless.
int ftp_report(link::Links& links) {
    Run& run = links.run;
    Tel& tel = run.tel;
    if (putWent(run)) return 1;
    const bool early = run.commandTries < run.conf._wcmd || tel._E_level < 2;
    report(run, early && tel._E_level != 6 ? kOutputConsoleAndLogs : kOutputBoth);
    run.conf.batchMode = 0;
    tel.reported = 1;
    return 0;
}

// Only a carrier read as missing gives kNoCarrier. Without a usable serial port or a readable line
// state nothing can be told, and the result is RET_OK.
Status qtr_chkmo(link::Links& links) {
    Run& run = links.run;
    if (run.conf._modart == 3 && run.conf._prot != 2) return RET_OK;
    platform::SerialPort* serial = links.port.serial();
    unsigned lines = 0;
    // The order matters: each test relies on the one before, and lines is used only after
    // lineStatus returned 0.
    if (serial == nullptr || !serial->valid() || serial->lineStatus(lines) != 0) return RET_OK;
    if ((lines & platform::kLineCarrier) == 0) {
        log_dbg(run, 5, "qtr_chkmo: err = %hd\n", static_cast<short>(kNoCarrier));
        return kNoCarrier;
    }
    return RET_OK;
}

}  // namespace ovrix::control
