#pragma once
// Link open and close (module qtriop): the one place where the run opens,
// disconnects and closes its link to the scale, by the link kind of the run
// configuration. Every call runs under the device lock, so two runs on one
// scale device never use the line at the same time.
//
//   link kind   opening          closing    poll factor   retry-wait factor
//   1 TCP       TCPInit          TCPExit    100           1
//   2 HDLC      the HDLC link    endehdlc   by baud rate  3
//   4, 5 FTP    the FTP link     FTPExit    100           1
//   other       nothing: 25051   TCPExit
//
#include <cstdint>

#include "ovrix_link/ftp_transport.h"
#include "ovrix_link/hdlc_line.h"
#include "ovrix_link/hdlc_link.h"
#include "ovrix_link/modem.h"
#include "ovrix_link/packing.h"
#include "ovrix_link/port.h"
#include "ovrix_link/tcp_telegram.h"
#include "ovrix_run/run.h"

namespace ovrix::link {

struct Links;

// The link's own opening and closing, for the modem dialogue that has to
// set a line up again.
class LinksCycle : public LinkCycle {
public:
    explicit LinksCycle(Links& links) : m_links(links) {}
    Status qtr_disc() override;
    Status qtr_close(int closeFlag) override;
    Status qtr_open(const EdvChan& channel, const HdlcAddress& address, const EdvConf& conf,
                    const QtrConf& run) override;

private:
    Links& m_links;
};

// The run's link layers: the port and the transports that use it.
struct Links {
    Links(Run& r, Port& p)
        : run(r),
          port(p),
          tcp(r, p),
          ftp(r, p, tcp),
          line(p),
          hdlc(r, line, forwarded()),
          front(r, hdlc),
          cycle(*this),
          modem(r, line, forwarded(), cycle) {}
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;
    Run& run;
    Port& port;
    TcpTelegrams tcp;
    // The FTP link (kinds 4 and 5).
    FtpTransport ftp;
    // What the HDLC link and the modem ask of the transfer control (the
    // carrier check); filled in by the program frame.
    LinkHooks hooks;
    // The HDLC link (kind 2): the link procedure on the port, reached
    // through its packing front; and the modem dialogue on the same line.
    PortLine line;
    HdlcLink hdlc;
    PackingFront front;
    LinksCycle cycle;
    ModemDialogue modem;

private:
    LinkHooks forwarded() {
        return {[this] { return hooks.checkCarrier(); },
                [this](std::uint16_t repeats) {
                    if (hooks.showRepeats) hooks.showRepeats(repeats);
                }};
    }
};

// The status-row refresh interval of an HDLC link by its baud rate.
std::uint16_t pollFactorOf(std::uint32_t baud);

// qtr_open: the lock's status (25127, 25084, 25133) with nothing opened, or
// the opening's status.
Status qtr_open(Links& links, const EdvChan& channel, const HdlcAddress& address, const EdvConf& edv,
                const QtrConf& conf);
// qtr_disc: disconnects an HDLC link; 0 on every other kind.
Status qtr_disc(Links& links);
// qtr_close: closes by the link kind, also when the lock cannot be taken.
Status qtr_close(Links& links, int closeFlag);

}  // namespace ovrix::link
