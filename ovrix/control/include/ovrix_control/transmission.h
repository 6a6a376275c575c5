#pragma once
// The transmission control (qtr_tcm): one command of the run, from the
// command line to the scale and back.
//
//   letter       action                                          result
//   C            the batch connection sequence only              its status
//   H, N, R, S   a table transfer with link set-up, retries      0, or the last try's status
//                and reconnection
//   I            set-up: open, connection sequence, PROG fetch   0, the sequence's status, 25004
//                into the program-information file
//   T            end: the program-information file removed,      the record's status, 25004
//                final sequence, close
//   U            the device lock released                        the release's status
//   other        nothing                                         25093
//
// The program-information file qtrinit.<device> (in the QTR_INIT folder)
// holds the header of the scale's PROG answer. Its presence tells a command
// that the connection is set up (flow B: no banners, no program request);
// without it a transfer sets the connection up itself (flow A) and leaves
// the file behind.
//
// Error levels of a try: 0 and 1 end the command; 3 (and 2 without the
// program-information file) try again; 4 and 5 reconnect first; 6 ends at
// once. There are _wcmd + 1 tries at most.
#include "ovrix_link/link_open.h"
#include "ovrix_run/run.h"

namespace ovrix::control {

// qtr_tcm: runs one command. The caller's record comes back with the last
// finished try's counters, status, level and text.
Status qtr_tcm(link::Links& links, QtrFile& file, const DevfRec& device);

// The program-information file of the run's device.
std::string programInfoPath(Run& run);

// The break sequence's link steps: disconnect, the final sequence on TCP,
// FTP and modem links, and the close.
void breakLink(link::Links& links);

}  // namespace ovrix::control
