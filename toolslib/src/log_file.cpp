#include "log_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/safe_open.h"
#include "toolslib/format_now.h"

namespace toolslib {
namespace {

constexpr const char* kHeaderLine = "Date/Time            : Modulname                      LogID   LogText\n";

// Drops the first 10,500 lines of the log (read as fgets with a 256-byte
// buffer does, so an over-long line counts more than once) and keeps the
// rest. Text left in TmpT.Log by an interrupted earlier rotation stays in
// front. False when the rotation could not be done: the log is then
// unchanged, and so is whatever TmpT.Log held before.
bool rotate(const std::string& logPath, const std::string& tmpPath) {
    platform::File in = platform::File::open(logPath, "rt");
    if (!in.isOpen()) return false;
    for (int i = 0; i < kLinesDroppedByRotation; ++i)
        if (!in.gets(256)) break;
    platform::File out = platform::openNoFollow(tmpPath, "a+t");
    if (!out.isOpen()) return false;
    const std::int64_t leftover = out.size();
    bool copied = true;
    for (;;) {
        std::string piece = in.read(1 << 16);
        if (piece.empty()) break;
        if (!out.write(piece)) {
            copied = false;
            break;
        }
    }
    // The shortened log replaces the old one only once all of it is on the
    // disk; a rename replaces the old file in one step.
    copied = copied && out.sync();
    if (!copied) {
        // A half copy must not end up in front of the next rotation's text.
        if (leftover > 0) out.truncate(leftover);
        out.close();
        if (leftover == 0) platform::removeFile(tmpPath);
        return false;
    }
    in.close();
    out.close();
    return platform::renameFile(tmpPath, logPath);
}

}  // namespace

std::string formatLogEntry(const std::string& when, const char* module, std::uint32_t id, const char* text) {
    char head[96];
    std::snprintf(head, sizeof head, "%05u   ", id);
    std::string line = when;
    line += " : ";
    std::string tag = module ? module : "";
    if (tag.size() < 30) tag.resize(30, ' ');
    line += tag;
    line += ' ';
    line += head;
    line += text ? text : "";
    return line;
}

int writeLogLine(std::int32_t logId, const char* module, const char* text, const char* folder) {
    const std::string dir = folder ? folder : "";
    const std::string logPath = platform::joinPath(dir, kLogFileName);
    // The caller learns why from errno, as from the C run time's calls.
    auto failed = [](int error) {
        errno = error != 0 ? error : EIO;
        return -1;
    };
    int error = 0;
    platform::File log = platform::openNoFollow(logPath, "a+t", 0666, &error);
    if (!log.isOpen()) return failed(error);

    std::int64_t size = log.size();
    if (size > kLogRotateAbove) {
        log.close();
        rotate(logPath, platform::joinPath(dir, kRotationFileName));
        log = platform::openNoFollow(logPath, "a+t", 0666, &error);
        if (!log.isOpen()) return failed(error);
        size = log.size();
    }

    const std::string when = formatNow(2);
    std::string lines;
    if (size == 0) {
        lines += kHeaderLine;
        lines.append(92, '-');
        lines += '\n';
        lines += formatLogEntry(when, "ZnToolLib", 1, "Create LogFile") + '\n';
        lines += formatLogEntry(when, "ZnToolLib", 1, kLibraryVersion) + '\n';
    }
    lines += formatLogEntry(when, module, static_cast<std::uint32_t>(logId), text) + '\n';
    const bool written = log.write(lines);
    if (!written) error = log.errorCode();
    const int closed = log.close();
    if (!written) return failed(error);
    return closed == 0 ? 0 : failed(errno);
}

}  // namespace toolslib
