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
//   T        end of the link
//   W        modem dial
//   L, R, S  refused in this build (25121, level 4): the 'L' request has no
//            road, the table send comes with its own step
//   other    25121, level 4
//
// The result status, level, counters, scale number, text and reported flag
// go into the transfer record; the result is its level. The telegram state
// and both telegram work records start cleared.
#include <cstdint>
#include <memory>

#include "ovrix_link/link_open.h"
#include "ovrix_run/run.h"

namespace ovrix::control {

std::uint16_t qtr_trans(link::Links& links, QtrFile& file);

}  // namespace ovrix::control
