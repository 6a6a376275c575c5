#pragma once
// What one transfer works on besides the run: its two telegram work records
// and its transfer field list, all cleared at the start of the transfer.
#include <cstdint>

#include "ovrix_link/link_open.h"
#include "ovrix_link/tcp_telegram.h"
#include "ovrix_run/run.h"
#include "tables/field_list.h"

namespace ovrix::control {

struct TransferWork {
    link::TelMsg first;
    link::TelMsg second;
    tables::TBF tbf;
};

// The normal end of a transfer: the status line, and the device lock
// released. Returns the record's level.
std::uint16_t transferEnd(Run& run, const QtrFile& file);

// The fetch ('H'): the record's level.
std::uint16_t tableFetch(link::Links& links, QtrFile& file, TransferWork& work);

// The answer or data file's error of opening: 25133, level 3, with its text.
std::uint16_t fileOpenFailed(Run& run, QtrFile& file, const std::string& name, int error);

// The PC's local clock as the scale counts it: the local wall time taken as
// seconds since 1970, without a zone shift.
std::uint32_t localSeconds();

// The table name padded with blanks from its first 0 byte to 6 characters.
std::string paddedTable(const std::string& name);

}  // namespace ovrix::control
