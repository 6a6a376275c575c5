#include "ovrix_control/receive_checks.h"

#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"

namespace ovrix::control {
namespace {

constexpr Status kNoHandle = 25053;
constexpr Status kCtsEliminated = 25060;

bool lastRetry(const Run& run) { return run.commandTries >= run.conf._wcmd; }

void showField(Run& run, char letter) {
    if (run.conf.statusRow >= 0) status_field(run, letter);
}

// The message record from the telegram state, shown and written.
void report(Run& run, std::uint8_t mode) {
    elog_from_tel(run.elog, run.tel);
    elog_show(run, mode);
}

}  // namespace

int edv_conn_msg(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    tel.waitCount = tel.busyCount = tel.frameCount = 0;
    if (tel._Q_Nummer == RET_OK) {
        showField(run, 'A');
        return 1;
    }
    showField(run, 'E');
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

int TCP_recv_check(link::Links& links, link::TelMsg& msg, std::int16_t& waitMode) {
    Run& run = links.run;
    Tel& tel = run.tel;
    log_dbg(run, 9, "TCP_recv_check: quit_msg->TCPMSG.r_tstat=%hd\n", static_cast<short>(msg.TCPMSG.r_tstat));
    tel._Q_Nummer = 0xFFFF;
    tel.dummyCount = tel.frameCount = tel.busyCount = tel.waitCount = 0;
    // The transport waits within its read; the waiting and busy states of
    // the HDLC link do not occur on a TCP link.
    if (waitMode != kWaitForAnswer && waitMode != 0) links.port.os_msleep(250);
    {
        tel._Q_Nummer = links.tcp.TCPCheckGet(msg);
        if (tel._TCP_Level == 1 || tel._TCP_Level == 2) {
            // A warning of the scale: logged, and the transfer goes on.
            tel._E_level = tel._TCP_Level;
            tel._Q_Nummer = tel._TCP_Nummer;
            report(run, tel._TCP_Level == 2 ? kOutputBoth : kOutputConsoleAndLogs);
            tel.reported = 1;
            tel._E_level = 0;
            tel._Q_Nummer = RET_OK;
            tel._TCP_Level = 0;
        }
        const Status status = tel._Q_Nummer;
        if (status == RET_OK) {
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
        if (tel.errorCount > run.conf._wcmd) {
            tel._E_level = 4;
            run.commandTries = run.conf._wcmd;
        }
        log_dbg(run, 5, "TCP_recv_check: level = %hd\n", static_cast<short>(tel._E_level));
        log_dbg(run, 5, "TCP_recv_check: error = %hd\n", static_cast<short>(tel._Q_Nummer));
        report(run, lastRetry(run) && tel._E_level > 1 ? kOutputBoth : kOutputConsoleAndLogs);
        run.conf.batchMode = 0;
        tel.reported = 1;
        return 0;
    }
}

Status qtr_chkmo(link::Links& links) {
    Run& run = links.run;
    if (run.conf._modart == 3 && run.conf._prot != 2) return RET_OK;
    platform::SerialPort* serial = links.port.serial();
    unsigned lines = 0;
    if (serial == nullptr || !serial->valid() || serial->lineStatus(lines) != 0) return RET_OK;
    if ((lines & platform::kLineCarrier) == 0) {
        log_dbg(run, 5, "qtr_chkmo: err = %hd\n", static_cast<short>(kNoCarrier));
        return kNoCarrier;
    }
    return RET_OK;
}

}  // namespace ovrix::control
