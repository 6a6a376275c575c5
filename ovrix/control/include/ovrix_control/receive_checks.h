#pragma once
// Receive checks: what the request layer wraps around every put and every
// receive. TCP_recv_check (TCP) and edv_recv_check (HDLC, through the
// packing front) wait for a telegram and turn what the scale or the line
// reported into levels and messages; edv_conn_msg (TCP) and edv_status_msg
// (HDLC) report the status of a put; qtr_chkmo looks at the modem's
// carrier.
//
// A scale's warning (its level 1 or 2 in an answer) is written to the logs
// and the transfer goes on with level and status 0. Every reported error
// counts in the telegram state's error count; past the command's retry
// count it becomes level 4 and the command is not tried again. A reported
// link error sets the batch connection state to 0, so the next command
// connects again.
//
// On an HDLC link the busy and waiting answers of the link are retried: a
// waiting state ends the wait after the waiting-state limit (the low byte
// of _wblk for the first block of a fetch, else 2), a busy answer after one
// pause of 10 ms. A telegram of 6 bytes with the follow-up flag 1 is a
// dummy frame: counted and passed over.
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
// 1 when the HDLC put in _Q_Nummer succeeded, else 0 (with the message
// written).
int edv_status_msg(link::Links& links);
// 1 when a telegram arrived in `block` (lent by the packing front: the
// caller gives it back with EdvPackFreeBuf) or when `expectedDummies` dummy
// frames did (then nothing is lent); else 0. Header fields of the telegram
// go into the telegram state.
int edv_recv_check(link::Links& links, link::Block& block, std::int16_t& waitMode, std::int16_t expectedDummies);
// The block header of an HDLC telegram (block number, action handle,
// letter, follow-up flag) into the telegram state.
void takeBlockHeader(Run& run, std::span<const std::uint8_t> telegram);
// The scale's 16-bit number at `at` of an HDLC telegram (0 past its end).
std::uint16_t telegramWord(const Run& run, std::span<const std::uint8_t> telegram, std::size_t at);
// The receive loop of an FTP link: the answer file through the FTP
// transport; no warning report and no retry count of its own.
int FTP_recv_check(link::Links& links, link::TelMsg& msg, std::int16_t& waitMode);
// The report of an FTP request's upload: 1 when it went up, else 0 with
// the message written.
int ftp_report(link::Links& links);
// 0, or 25080 when the open COM port's carrier line is off.
Status qtr_chkmo(link::Links& links);

}  // namespace ovrix::control
