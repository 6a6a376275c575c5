#pragma once
// Logs and messages of Ovrix. Every operator message goes through the
// message record elog: a module fills it, sets its output mode, and hands
// it to elog_console (the console) and elog_write (the log files).
//
// The logs of a run:
//   batch log   "qtr_bat.log"  a ring of 80-byte lines kept across runs; its
//                              first line holds the index of the next line
//   command log "qtr_cmd.log"  this run's messages; removed when empty
//   status log  "qtr_stat.log" one CSV line of the current transfer
//   error log                  errors only, a version block at its top
// They live in the QTR_LOG folder; without it in the QTR_INIT folder (or
// the current one) with the device number as extension when it is not 0.
//
// Line formats (the 20-character prefix is "dd.mm.yy hh:mm:ss | "):
//   status line  "%c %6.6s @%3hu #M%10lu #B%9lu Q%5hu L%1hu"
//   text line    up to 58 characters of the message text (59 in the error log)
// Batch and command log lines are padded to 78 characters.
#include <functional>
#include <string>

#include "ovrix_run/run.h"

namespace ovrix {

inline constexpr std::size_t kLineWidth = 78;
inline constexpr std::size_t kBatchLineBytes = 80;  // 78 characters, CR, LF
inline constexpr std::size_t kConsoleText = 58;
inline constexpr std::size_t kErrorLogText = 59;

enum OutputMode : std::uint8_t {
    kOutputNone = 0,
    kOutputConsoleAndLogs = 1,
    kOutputErrorLog = 2,
    kOutputBoth = 3,
};

// The folder of the logs and the full names of the batch, command and
// status logs for this run.
struct LogNames {
    std::string batch, command, status;
};
LogNames logNames(Run& run);

// Opens the error log (the configured path, or QTR_ERR.LOG in QTR_LOG).
Status qtr_err_open(Run& run);
// Opens the batch, command and status logs afresh.
Status qtr_log_open(Run& run);
// Closes the error log, and removes it when nothing was written to it.
void qtr_log_close(Run& run);
// Ends the logs of the run: the end banner, the batch log's ring index,
// every log closed, and the status log and an empty command log removed.
void qtr_log_end(Run& run);

void elog_init(Elog& record);
void elog_from_file(Elog& record, const QtrFile& file);
void elog_from_tel(Elog& record, const Tel& tel);
std::uint16_t elog_console(Run& run, Elog& record);
std::uint16_t elog_write(Run& run, Elog& record);
// Shows and writes the run's record with this output mode.
void elog_show(Run& run, std::uint8_t outputMode);
// A message of its own text, shown and written with this output mode.
void elog_message(Run& run, const std::string& text, std::uint8_t outputMode);

// The version block: program version, date, number, name and customer, and
// the scale's program when one is known.
std::string versionBlockText(Run& run);
void version_block(Run& run);

// The eight counters of the HDLC link as its status call reports them.
struct HdlcStatistics {
    std::uint16_t iFramesSent = 0, iFramesRecvd = 0, uiFramesSent = 0, uiFramesRecvd = 0;
    std::uint16_t retries = 0, rejectsSent = 0, rejectsRecvd = 0, overflows = 0;
};
using HdlcStatusRead = std::function<Status(HdlcStatistics&)>;
// hdlc_stat_log: the link statistics into the batch and command logs. 0;
// 3 without a batch log (25136 in `status`); 4 when reading them failed
// (their status in `status`). Nothing on a TCP link.
std::uint16_t hdlc_stat_log(Run& run, Status& status, const HdlcStatusRead& read);
// Rewrites the status log's one line from the telegram state.
void stat_line(Run& run);
// Writes the device record, one "KEY: value" line per field, to the logs.
void devf_dump(Run& run, const DevfRec& device);
void elog_long_text(Run& run, const std::string& text);

// The status line and a text line as the logs write them (no padding).
std::string statusLineText(const Elog& record);
std::string linePrefix();

}  // namespace ovrix
