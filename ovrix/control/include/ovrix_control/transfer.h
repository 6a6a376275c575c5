#pragma once
// The table transfer: one transfer between a PC table file and the scale,
// under the device lock, by the command letter of the transfer record.
//
//   letter   action
//   B        nothing (level 0)
//   H        fetch a table into a table file
//   M, N, P  single request; an answer with data becomes an answer file
//            (the table name, with the device number as extension, unless
//            the record names a data file): PARA, WARE, FILTER, UHR, TIME,
//            PROG ...
//   R, S     send a table file record by record, the scale's answer to each
//            record into the status file; a retry resumes behind the last
//            record the scale acknowledged
//   T        end of the link
//   W        modem dial
//   other    25121, level 4 (an 'L' request has no road of its own)
//
// The result status, level, counters, scale number, text and reported flag
// go into the transfer record; the result is its level. The telegram state
// and both telegram work records start cleared.
#include <cstdint>
#include <memory>

#include "ovrix_link/link_open.h"
#include "ovrix_run/run.h"

namespace ovrix::control {

// qtr_trans (transfer): one transfer of a table under the device lock, as
// the command letter in `file` says; returns its level.
std::uint16_t qtr_trans(link::Links& links, QtrFile& file);

}  // namespace ovrix::control
