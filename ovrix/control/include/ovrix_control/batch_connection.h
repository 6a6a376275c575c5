#pragma once
// The batch connection sequence (module qtrcon): the short series of
// ordinary transfers that brings the scale into a state in which it answers
// requests, before the first transfer of a command and after a lost
// connection:
//
//   1  batch mode -3: only the final disconnect 'T'
//   2  with a modem type: the dial 'W' (then the batch mode is 0)
//   3  by link kind: TCP and FTP open the link when the batch mode is 0,
//      then the program request 'N' PROG (up to 4 tries); HDLC sends the
//      password telegram 'P' PASSW
//   4  the initial action of the device record (by default 'N' UHR, the
//      scale's clock), repeated every 10 s while it ends with level 2 or 3
//
// The result is 0 when everything succeeded, else the level of the failing
// transfer, or 6 when a required step failed four times or gave level 6.
// Success below level 2 sets the batch mode to 1.
#include <cstdint>

#include "ovrix_link/link_open.h"

namespace ovrix::control {

// qtr_batch_con: the caller's record is the work record of every step;
// `status` receives the status of the last transfer run.
std::uint16_t qtr_batch_con(link::Links& links, QtrFile& work, Status& status);
// batch_con_msg: the message of a failed step, unless a layer wrote it.
void batch_con_msg(Run& run, const QtrFile& record);

}  // namespace ovrix::control
