#pragma once
// The init phase: from the parameter record, the device record, the
// environment and the configuration file to the run's link channel, link
// configurations, console set-up and time-outs, and the checked command in
// the transfer record.
#include <cstdint>
#include <string>

#include "ovrix_link/ftp_client.h"
#include "ovrix_run/run.h"

namespace ovrix::control {

class Frame;

// qtr_init_phase: 0, or the process ends through the frame's errexit.
Status qtr_init_phase(Frame& frame, DevfRec& device, QtrFile& file);

// qtr_defaults: the link records and the environment settings to their
// defaults; the message record cleared.
Status qtr_defaults(Run& run);
// qtr_envdev: device values from the environment; 0 or 25051.
Status qtr_envdev(Run& run, DevfRec& device);
// qtr_ilog: defaults, error-log path and the error log opened.
Status qtr_ilog(Run& run, const DevfRec& device);
// qtr_ipar: console and run set-up from the device record; attaches the FTP
// client library for the FTP link kinds.
Status qtr_ipar(Run& run, DevfRec& device, link::FtpClient& ftp);
// qtr_timers: the execution time-out and the HDLC timers from the device
// record, each computed from baud rate and packet size when not given.
void qtr_timers(Run& run, const DevfRec& device);
// The computed value of timer `kind` (1 execution, 2 P/F, 3 frame, 4 idle
// disconnect, 5 sync) for a link kind, baud rate and packet size.
std::uint32_t timer_default(std::uint8_t linkKind, int kind, std::uint32_t speed, std::uint32_t size);
// The console row of the status line for LOZE 1..25; -1 for none.
std::int32_t status_row_index(std::int32_t loze);
// qtr_cpar (command parameters): checks the command letter, table and scale
// of a command into the work record: 0, 25093, 25095 or 25097.
Status qtr_cpar(Run& run, QtrFile& file, const std::string& command, const std::string& table,
                const std::string& scale);
// The console title of the run.
std::string consoleTitle(const CmdPar& p);

}  // namespace ovrix::control
