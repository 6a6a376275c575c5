#pragma once
// Receive checks: what the request layer wraps around every put and every
// receive on a TCP link. TCP_recv_check waits for a telegram through the
// transport and turns what the scale or the line reported into levels and
// messages; edv_conn_msg reports the status of a put; qtr_chkmo looks at the
// modem's carrier.
//
// A scale's warning (its level 1 or 2 in an answer) is written to the logs
// and the transfer goes on with level and status 0. Every reported error
// counts in the telegram state's error count; past the command's retry
// count it becomes level 4 and the command is not tried again. A reported
// link error sets the batch connection state to 0, so the next command
// connects again.
//
// The HDLC forms (edv_recv_check, edv_status_msg) come with the HDLC link.
#include <cstdint>

#include "ovrix_link/link_open.h"

namespace ovrix::control {

// Wait modes: -1 waits up to the execution time-out per look and keeps
// looking through busy and waiting answers; 0 looks once; n > 0 pauses
// 250 ms, then looks up to n times.
inline constexpr std::int16_t kWaitForAnswer = -1;

// 1 when the put succeeded, else 0 (with the message written).
int edv_conn_msg(link::Links& links, link::TelMsg& msg);
// 1 when a telegram arrived, else 0. The wait mode comes back counted down.
int TCP_recv_check(link::Links& links, link::TelMsg& msg, std::int16_t& waitMode);
// 0, or 25080 when the open COM port's carrier line is off.
Status qtr_chkmo(link::Links& links);

}  // namespace ovrix::control
