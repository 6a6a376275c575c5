#pragma once
// The request layer: one exchange of a table transfer with the scale over
// the link kind of the run. edv_req sends a command's request and evaluates
// the scale's first answer; edv_re_data receives one block of a fetch and
// edv_re_quit acknowledges it; edv_se_data sends one block of a send and
// edv_se_get collects its acknowledgement. Every operation leaves its result
// in the telegram state: _Q_Nummer (0 success) and _E_level (0 to 6).
//
// This build carries the TCP road (link kind 1), the HDLC road (2;
// telegrams through the packing front) and the FTP road (5); any other kind
// (4 too) sends nothing and ends with level 0.
//
// On the FTP road a request is a transfer file put into the server's in
// folder; its answer file is polled for in the out folder, read, and
// removed here and there once the answer is taken. A fetch ('H') awaits no
// first answer: its blocks come from the answer file through edv_re_data,
// and edv_re_end removes that file when the fetch is over.
//
// Decoded answers in the telegram state's data (PC byte order):
//
//   PROG answer (130 bytes)           WARE answer (138 bytes)
//   0    u8   FLAG                     0   u32  WRSO
//   1    u8   VERS                     4   u32  WRIS
//   2    u16  REV                      8   u16  WLIS length
//   4    u32  DATE                     10  128  WLIS text, zero-filled
//   8    12   PROG
//   20   80   KUND
//   100  20   SOND
//   120  u16  LDBV   122 u16 LDBR
//   124  u32  IBDT   128 u16 COPG
//
// Texts the scale sends with a length of its own (PROG, KUND, SOND, WLIS)
// are cut to their fields.
#include <cstdint>

#include "ovrix_link/link_open.h"

namespace ovrix::control {

inline constexpr std::size_t kProgAnswerBytes = 130;
inline constexpr std::size_t kWareAnswerBytes = 138;
inline constexpr std::size_t kWareListBytes = 128;

// edv_req: the error level; a result other than 0 means the request failed.
std::uint16_t edv_req(link::Links& links, link::TelMsg& msg);
// edv_se_data: sends one data block and collects its acknowledgement;
// _Q_Nummer ("nothing received" counts as 0).
Status edv_se_data(link::Links& links, link::TelMsg& msg);
// edv_se_get: receives and checks the acknowledgement of a sent block. On
// an HDLC link `expectedDummies` dummy frames may stand for it (the
// records of a block of several); when all of them came the status is
// 25105, "nothing received".
Status edv_se_get(link::Links& links, link::TelMsg& msg, std::int16_t waitMode, std::uint16_t expectedDummies = 0);
// edv_re_data: receives one data block of a fetch into the work record.
Status edv_re_data(link::Links& links, link::TelMsg& msg);
// edv_re_quit: acknowledges the received block on a TCP link.
Status edv_re_quit(link::Links& links, link::TelMsg& msg);
// The end of a fetch's answer: on an FTP link its file is removed here and
// on the server (a failure gives level 3 unless the fetch already failed).
Status edv_re_end(link::Links& links, link::TelMsg& msg);

}  // namespace ovrix::control
