#pragma once
// The transmission control of this build and its link steps.
//
// The layers that carry transfers (TCP telegrams, the HDLC link, the FTP
// transport) and the batch connection sequence join with the next steps.
// Until then every command that needs the scale opens the configured line
// through the port access, under the device lock, to show whether it can be
// reached, closes it again, and ends as a link that cannot be opened
// (25004); the logs say why. 'U' releases the device lock left behind;
// letters outside the command set are refused (25093).
#include "ovrix_link/port.h"
#include "ovrix_run/run.h"

namespace ovrix::control {

// qtr_tcm: runs one command.
Status qtr_tcm(Run& run, link::Port& port, QtrFile& file, const DevfRec& device);

// The break sequence's link steps: disconnect, the final sequence on TCP,
// FTP and modem links, and the close.
void breakLink(Run& run, link::Port& port);

}  // namespace ovrix::control
