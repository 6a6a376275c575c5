#pragma once
// The one trace print of Ovrix, and its debug and trace files.
//
// log_dbg writes a line of level L only while the test mode is L or more;
// above 9 it also goes to the standard error stream. It adds nothing to the
// text. Every module opens its formats with its tag padded to 14 characters
// and ": ".
//
// Opening a debug or trace file keeps it bounded: a file larger than the
// size limit is rotated into ".1" (the old ".1" into ".2") and starts again
// with three marker lines and the last 65525 bytes it held.
#include <string>

#include "ovrix_run/run.h"

namespace ovrix {

inline constexpr std::size_t kRotationKeep = 65525;

[[gnu::format(printf, 3, 4)]] void log_dbg(Run& run, int level, const char* format, ...);

enum class TraceFileKind {
    Debug,  // appended to, created when missing
    Trace,  // opened for reading and appending
};
// Opens the file by the opening rule and rotates it when too large. An
// opening error is traced (level 2) and the run goes on without the file.
void openTraceFile(Run& run, TraceFileKind kind, const std::string& path);

// qtr_trc_close: closes the trace and the debug file; an empty one is
// removed when its name is the one the options trcf or debg hold.
void qtr_trc_close(Run& run);

}  // namespace ovrix
