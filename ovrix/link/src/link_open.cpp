/*
 * Opens, disconnects and closes the link that _prot selects: 2 is HDLC behind the front, 1 is TCP,
 * 4 and 5 are FTP. Opening also sets the retry and poll factors in run.conf that go with the
 * protocol. Open and disconnect give up with the lock's own status if qtr_dlock fails, and
 * otherwise release the lock on their way out. LinksCycle offers the same three routines as
 * methods bound to one set of links.
 */
#include "ovrix_link/link_open.h"

#include "ovrix_run/file_utils.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/trace.h"

namespace ovrix::link {
// An unlisted rate gets the factor of the slowest line, 1.
std::uint16_t pollFactorOf(std::uint32_t baud) {
    switch (baud) {
        case 1200: return 1;
        case 2400: return 2;
        case 4800: return 5;
        case 9600: return 10;
        case 19200: return 20;
        case 38400: return 30;
        case 57600: return 40;
        case 115200: return 50;
        default: return 1;
    }
}

Status qtr_open(Links& links, const EdvChan& channel, const HdlcAddress& address, const EdvConf& edv,
                const QtrConf& conf) {
    Run& run = links.run;
    log_dbg(run, 9, "qtriop: start of qtr_open\n");
    const Status locked = qtr_dlock(run);
    if (locked != RET_OK) return locked;
    // This value stands when _prot is none of the listed protocols; the switch then opens nothing,
    // and the lock is still released below.
    Status status = EDV_PARNOTOK_E;
    log_dbg(run, 9, "qtriop: qtr_open before EdvInit\n");
    switch (conf._prot) {
        case 2:
            run.conf.retryWaitFactor = 3;
            status = links.front.EdvPackInit(channel, address, edv, conf);
            run.linkConnected = status == RET_OK ? 1 : 0;
            // Read from run.edvConf after EdvPackInit has run, not from the edv argument, and set
            // even when the opening failed.
            run.conf.pollFactor = pollFactorOf(run.edvConf.baudrate);
            break;
        case 1:
            run.conf.retryWaitFactor = 1;
            status = links.tcp.TCPInit(channel, address, edv, conf);
            run.conf.pollFactor = 100;
            break;
        case 4:
        case 5:
            run.conf.retryWaitFactor = 1;
            status = links.ftp.FTPInit(channel, address, edv, conf);
            run.conf.pollFactor = 100;
            break;
        default: break;
    }
    if (status != RET_OK) log_dbg(run, 9, "qtriop: error = %hd\n", static_cast<short>(status));
    log_dbg(run, 9, "qtriop: end of qtr_open\n");
    qtr_dunlock(run);
    return status;
}

Status qtr_disc(Links& links) {
    const Status locked = qtr_dlock(links.run);
    if (locked != RET_OK) return locked;
    // Only an HDLC link has a disconnection of its own.
    const Status status = links.run.conf._prot == 2 ? links.hdlc.EdvDisc() : RET_OK;
    qtr_dunlock(links.run);
    return status;
}

Status qtr_close(Links& links, int closeFlag) {
    Run& run = links.run;
    qtr_dlock(run);  // the close runs whatever the lock says
    Status status = RET_OK;
    switch (run.conf._prot) {
        case 2:
            // The front's buffers go with the link procedure.
            if (closeFlag != 0) status = links.front.EdvPackExit();
            // Runs for either close flag; only EdvPackExit depends on it.
            links.port.endehdlc();
            break;
        case 4:
        case 5: status = links.ftp.FTPExit(); break;
        default: status = links.tcp.TCPExit(); break;
    }
    // A negative row means that there is no status display.
    if (run.conf.statusRow >= 0) status_field(run, 'C');
    qtr_dunlock(run);
    return status;
}

Status LinksCycle::qtr_disc() { return link::qtr_disc(m_links); }
Status LinksCycle::qtr_close(int closeFlag) { return link::qtr_close(m_links, closeFlag); }
Status LinksCycle::qtr_open(const EdvChan& channel, const HdlcAddress& address, const EdvConf& conf,
                            const QtrConf& run) {
    return link::qtr_open(m_links, channel, address, conf, run);
}

}  // namespace ovrix::link
