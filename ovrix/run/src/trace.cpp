/*
 * Keeps the debug and trace files of a run: opens them for appending, shortens them once they have
 * grown past a limit, and closes them at the end. openTraceFile stores handle and path in
 * run.trace. log_dbg writes to the debug handle while it is open, and qtr_trc_close uses the
 * stored paths to remove files that stayed empty.
 */
#include "ovrix_run/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ovrix_run/file_utils.h"
#include "ovrix_run/text.h"
#include "platform/paths.h"
#include "platform/safe_open.h"

namespace ovrix {
namespace {

// Keeps the tail of an oversized file, saves the whole file as ".1" (the
// old ".1" as ".2") and starts the file again from the markers and the tail.
void rotate(Run& run, const std::string& path) {
    // The tail must be in memory before the file is opened with "wb", which empties it.
    std::string tail;
    {
        platform::File old = platform::openNoFollow(path, "rb");
        const std::int64_t size = old.size();
        const std::int64_t keep = size < static_cast<std::int64_t>(kRotationKeep) ? size : kRotationKeep;
        old.seek(size - keep);
        tail = old.read(static_cast<std::size_t>(keep));
    }
    const std::string first = path + ".1";
    // The old ".1" has to be copied away before the next copy replaces it; fntime gives 0 when
    // there is none.
    if (fntime(first) != 0) file_copy(first, path + ".2", 0);
    file_copy(path, first, 0);
    platform::File fresh = platform::openNoFollow(path, "wb");
    fresh.write(std::string_view("    *\r\n    *\r\n    *\r\n"));
    fresh.write(std::string_view(tail));
}

}  // namespace

void log_dbg(Run& run, int level, const char* format, ...) {
    if (run.trace.testMode < level) return;
    va_list args;
    va_start(args, format);
    const std::string line = vstrf(format, args);
    va_end(args);
    // From test mode 10 on, the line goes to stderr too, whether or not a debug file is open.
    if (run.trace.testMode > 9) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    if (run.trace.debug.isOpen()) run.trace.debug.write(line);
}

void openTraceFile(Run& run, TraceFileKind kind, const std::string& path) {
    platform::File& target = kind == TraceFileKind::Debug ? run.trace.debug : run.trace.trace;
    const char* mode = kind == TraceFileKind::Debug ? "at" : "a+t";
    // The old handle goes first. After a failed open the target therefore stays closed, and a
    // message about the debug file itself can reach only stderr.
    target.close();
    int e = 0;
    platform::File file = platform::openNoFollow(path, mode, 0666, &e);
    if (!file.isOpen()) {
        log_dbg(run, 2, "qtcom: fopen %s failed [%s]: errno=%d \n", path.c_str(), std::strerror(e), e);
        return;
    }
    // The limit is compared as the unsigned 32-bit number it always was.
    if (static_cast<std::uint32_t>(file.size()) > run.trace.sizeLimit) {
        // rotate opens the same path to read and to rewrite it, so this handle is closed before
        // and a new one is opened for appending afterwards.
        file.close();
        rotate(run, path);
        file = platform::openNoFollow(path, mode);
        if (!file.isOpen()) return;
    }
    target = std::move(file);
    (kind == TraceFileKind::Debug ? run.trace.debugPath : run.trace.tracePath) = path;
}

void qtr_trc_close(Run& run) {
    auto closeOne = [&](platform::File& file, const std::string& path, const std::string& option, bool trace) {
        if (!file.isOpen()) return;
        const bool empty = file.size() == 0;
        file.close();
        if (empty && !option.empty() && path == option) {
            if (trace) log_dbg(run, 9, "qtrlog: qtr_trc_close: remove g_cmdpar.fileTrace= %s \n", path.c_str());
            platform::removeFile(path);
        }
    };
    // The trace file goes first, while the debug file can still take the message about its
    // removal.
    closeOne(run.trace.trace, run.trace.tracePath, run.cmdpar.trcf, true);
    closeOne(run.trace.debug, run.trace.debugPath, run.cmdpar.debg, false);
}

}  // namespace ovrix
