/*
 * Carries the messages of a run to the console and to four files: a batch log kept as a ring, a
 * command log started anew at each opening, a status file of one line, and an appended error log.
 * A message travels as an Elog record, filled from a file or telegram state or by elog_message,
 * first through elog_console and then through elog_write, which clears it. The open files and the
 * ring position live in run.logs. qtr_log_open must come before the messages meant for the batch
 * and command logs, and qtr_log_end stores the ring position for the next run.
 */
#include "ovrix_run/logs.h"

#include <algorithm>
#include <vector>

#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/settings.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/safe_open.h"

namespace ovrix {
namespace {

constexpr const char* kStartBanner = "    >>>>>>>>>>>>>>>>>>>>Ovrix START";
constexpr const char* kEndBanner = "                       Ovrix  END    <<<<<<<<<<<<<<<<<<<";
// How far into a text the logs look for its last visible character, and the length of the blank
// texts used as spacer lines; what stands beyond 512 characters is not logged by elog_write.
constexpr std::size_t kTextField = 512;

// A folder that is unset and one that is set but empty both leave the bare name, which then lies
// in the current folder.
std::string withFolder(const std::optional<std::string>& folder, const std::string& name) {
    return folder && !folder->empty() ? platform::joinPath(*folder, name) : name;
}

// The first line of the batch log, holding the ring position. It is padded to the full line width
// because it is written over the old one in place.
std::string indexLine(std::uint32_t counter) {
    return padTo(strf("%6lu", static_cast<unsigned long>(counter)), kLineWidth) + "\n";
}

// The part of a message text the logs write: up to its last visible
// character, or (a text whose only visible character is its first) up to
// 59 characters, never past its end.
std::size_t textLength(const std::string& text) {
    // A result of 0 covers two cases: no visible character, or only the first one. "X" then gives
    // min(59, 1) = 1, and a text of 512 blanks gives 59, so a spacer still produces a log line. An
    // empty text stays at 0 and produces none.
    std::size_t length = trim_len(text, kTextField);
    if (length == 0 && !text.empty()) length = kErrorLogText;
    return std::min(length, text.size());
}

// Cuts the first `length` characters into parts of `width`: 130 characters at width 59 give 59, 59
// and 12. The width must not be 0, or the loop would never advance; a length of 0 gives no parts.
std::vector<std::string> pieces(const std::string& text, std::size_t length, std::size_t width) {
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < length; pos += width)
        out.push_back(text.substr(pos, std::min(width, length - pos)));
    return out;
}

// One line into the batch log (kept as a ring), the command log and, while
// tracing, the debug file.
void writeLogLine(Run& run, const std::string& line) {
    LogState& logs = run.logs;
    // Taking the larger width makes padTo pad only and never cut. The ring finds its lines by
    // number times a fixed line size, so lines of one width are what keeps its positions right.
    const std::string padded = padTo(line, std::max(kLineWidth, line.size())) + "\n";
    logs.batch.write(padded);
    logs.command.write(padded);
    if (run.trace.testMode > 0 && run.trace.debug.isOpen()) run.trace.debug.write(padded);
    ++logs.lineCounter;
    if (static_cast<std::int64_t>(logs.lineCounter) >= logs.logz) {
        logs.batch.seek(0);
        logs.lineCounter = 1;
        logs.batch.write(indexLine(logs.lineCounter));
    }
}

void closeLog(platform::File& file) { file.close(); }

}  // namespace

// Gives 20 characters such as "07.03.25 14:05:09 | "; both the console and the logs put them
// before each line.
std::string linePrefix() {
    const OvrixTime t = ovrixNow();
    return strf("%2.2hu.%2.2hu.%2.2hu %2.2hu:%2.2hu:%2.2hu | ", static_cast<unsigned short>(t.day),
                static_cast<unsigned short>(t.month), static_cast<unsigned short>(t.year % 100),
                static_cast<unsigned short>(t.hour), static_cast<unsigned short>(t.minute),
                static_cast<unsigned short>(t.second));
}

// Fixed columns, 48 characters while the values fit their widths. The table name is cut or padded
// to six characters so that lines stay aligned under each other.
std::string statusLineText(const Elog& r) {
    return strf("%c %6.6s @%3hu #M%10lu #B%9lu Q%5hu L%1hu", r.letter, r.tableName.c_str(), r.scaleNumber,
                static_cast<unsigned long>(r.maxrec), static_cast<unsigned long>(r.arec), r._E_Nummer, r.level);
}

// With QTR_LOG set the names do not depend on the device. Otherwise they lie in the QTR_INIT
// folder and carry the device number as extension: device 0 gives qtr_bat.log, device 3 gives
// qtr_bat.3.
LogNames logNames(Run& run) {
    LogNames names;
    const std::optional<std::string> logFolder = qtr_getenv(run, "QTR_LOG");
    if (logFolder) {
        names.batch = withFolder(logFolder, "qtr_bat.log");
        names.command = withFolder(logFolder, "qtr_cmd.log");
        names.status = withFolder(logFolder, "qtr_stat.log");
    } else {
        const std::optional<std::string> init = qtr_getenv(run, "QTR_INIT");
        const std::uint16_t device = run.conf.deviceNumber;
        auto named = [&](const char* base) {
            return withFolder(init, device == 0 ? std::string(base) + ".log"
                                                : strf("%s.%hu", base, static_cast<unsigned short>(device)));
        };
        names.batch = named("qtr_bat");
        names.command = named("qtr_cmd");
        names.status = named("qtr_stat");
    }
    // The option log names the batch log outright.
    if (!run.cmdpar.log.empty()) names.batch = run.cmdpar.log;
    return names;
}

// Returns whatever status run.elog holds, so a number left there by an earlier error comes back
// even when the opening succeeds. Having no path is not an error: the run goes on without an error
// log.
Status qtr_err_open(Run& run) {
    LogState& logs = run.logs;
    logs.error.close();
    std::string path = run.conf._errlog;
    // The configured path wins; the QTR_LOG folder is only the fallback.
    if (path.empty()) {
        const std::optional<std::string> logFolder = qtr_getenv(run, "QTR_LOG");
        if (logFolder) path = withFolder(logFolder, "QTR_ERR.LOG");
    }
    if (path.empty()) {
        log_dbg(run, 9, "qtrlog: qtr_err_open: no file\n");
        return run.elog._E_Nummer;
    }
    auto open = [&]() {
        logs.error = platform::openNoFollow(path, "at");
        if (!logs.error.isOpen()) {
            run.elog.level = 4;
            run.elog._E_Nummer = kErrorLogOpenError;
            return false;
        }
        return true;
    };
    if (!open()) return run.elog._E_Nummer;
    // The first opening creates a missing file and serves to learn its size. It is closed again so
    // that a file above the limit can be removed before the second opening, which is the one that
    // stays.
    const std::int64_t size = logs.error.size();
    logs.error.close();
    if (size == 0) {
        // A new or empty file gets its version block from elog_write, just before its first entry.
        logs.versionBlockWritten = false;
    } else if (size > static_cast<std::int64_t>(logs.logz) * 80) {
        // The limit is logz times 80 bytes, 80000 for a logz of 1000. Beyond it the whole content
        // is dropped, and the file starts again with a version block.
        platform::removeFile(path);
        logs.versionBlockWritten = false;
    } else {
        logs.versionBlockWritten = true;
    }
    if (!open()) return run.elog._E_Nummer;
    logs.errorPath = path;
    log_dbg(run, 9, "qtrlog: qtr_err_open: open pfadnam= %s \n", path.c_str());
    return run.elog._E_Nummer;
}

// Opens the batch, command and status logs, then writes the start banner and the options in use. A
// failure returns kLogOpenError, sets level 4 in run.elog and leaves the files opened so far open.
Status qtr_log_open(Run& run) {
    LogState& logs = run.logs;
    // A second opening within a run starts from closed files, never from
    // two streams on one file.
    closeLog(logs.batch);
    closeLog(logs.command);
    closeLog(logs.status);
    const LogNames names = logNames(run);
    auto failed = [&]() {
        run.elog._E_Nummer = kLogOpenError;
        run.elog.level = 4;
        return kLogOpenError;
    };

    // This mode keeps the old content and allows writing in the middle, which the ring needs, but
    // it does not create a file. A missing one is therefore created first with its index line and
    // then opened again in the same mode.
    logs.batch = platform::openNoFollow(names.batch, "r+t");
    if (!logs.batch.isOpen()) {
        platform::File created = platform::openNoFollow(names.batch, "w+t");
        if (!created.isOpen()) return failed();
        created.write(padTo("000001", kLineWidth) + "\n");
        created.close();
        logs.batch = platform::openNoFollow(names.batch, "r+t");
        if (!logs.batch.isOpen()) return failed();
    }
    logs.batchPath = names.batch;
    const std::int64_t size = logs.batch.size();
    const auto lines = static_cast<std::int64_t>(size / static_cast<std::int64_t>(kBatchLineBytes));
    if (size == 0) {
        logs.lineCounter = 0;
        logs.batch.seekEnd();
    } else if (lines < logs.logz) {
        // The ring is not full yet, so writing goes on at the end: 400 lines with a logz of 1000
        // make the counter 400, the number of the next line to be written.
        logs.lineCounter = static_cast<std::uint32_t>(lines);
        logs.batch.seekEnd();
    } else {
        logs.batch.seek(0);
        const std::string index = logs.batch.gets(kLineWidth + 3).value_or("");
        logs.lineCounter = platform::strtoul32(index, 10);
        logs.batch.seek(static_cast<std::int64_t>(logs.lineCounter == 0 ? 1 : logs.lineCounter) *
                        static_cast<std::int64_t>(kBatchLineBytes));
    }

    // Both are emptied at each opening, unlike the batch log, and statusLength must start at 0 to
    // match.
    logs.command = platform::openNoFollow(names.command, "w+t");
    logs.status = platform::openNoFollow(names.status, "w+t");
    logs.statusLength = 0;
    if (!logs.command.isOpen() || !logs.status.isOpen()) return failed();
    logs.commandPath = names.command;
    logs.statusPath = names.status;

    // The first message has to wait until the files are open, since elog_write skips both logs
    // while either the batch or the command log is closed.
    if (logs.startBanner)
        elog_message(run, strf("%s%s Vers. %d.%2.2d", kStartBanner, " WIN", 9, 62), kOutputConsoleAndLogs);
    const std::string blank(kTextField, ' ');
    elog_message(run, blank, kOutputConsoleAndLogs);
    const CmdPar& p = run.cmdpar;
    // Each format belongs to its option and the value is passed as an argument, so a percent sign
    // within an option is printed as it stands.
    const std::pair<const char*, const std::string*> echo[] = {
        {"devf: %s", &p.devf}, {"cmd:  %s", &p.cmd},  {"tab:  %s", &p.tab},  {"tid:  %s", &p.tid},
        {"datd: %s", &p.datd}, {"datf: %s", &p.datf}, {"parf: %s", &p.parf}, {"staf: %s", &p.staf},
        {"ptab: %s", &p.ptab}, {"ptyp: %s", &p.ptyp}, {"pext: %s", &p.pext}, {"log:  %s", &p.log},
        {"err:  %s", &p.err},  {"debg: %s", &p.debg}, {"conf: %s", &p.conf}, {"trcf: %s", &p.trcf},
        {"host: %s", &p.host},
    };
    for (const auto& [format, value] : echo)
        if (!value->empty()) elog_message(run, strf(format, value->c_str()), kOutputConsoleAndLogs);
    // Unlike the texts above, 0 is a value here and is shown; only a negative number is left out.
    if (p.ment >= 0) elog_message(run, strf("ment: %i", p.ment), kOutputConsoleAndLogs);
    elog_message(run, blank, kOutputConsoleAndLogs);
    return RET_OK;
}

// Concerns the error log alone. The size is taken before closing, and a log that received no entry
// is removed so that no empty file stays behind.
void qtr_log_close(Run& run) {
    LogState& logs = run.logs;
    if (!logs.error.isOpen()) return;
    const bool empty = logs.error.size() == 0;
    logs.error.close();
    if (empty) {
        log_dbg(run, 9, "qtrlog: qtr_log_close: remove qtr_conf._errlog= %s \n", logs.errorPath.c_str());
        platform::removeFile(logs.errorPath);
    }
}

// Ends all four logs in a needed order: the end banner still moves the ring, so the ring position
// is stored after it and before the batch log closes.
void qtr_log_end(Run& run) {
    LogState& logs = run.logs;
    qtr_log_close(run);
    // Once per opening: a second end (the break sequence's, then the exit's)
    // finds the logs closed and shows nothing again.
    if (logs.endBanner && logs.batch.isOpen()) elog_message(run, kEndBanner, kOutputConsoleAndLogs);
    if (logs.batch.isOpen()) {
        // The index line gets the number of the next line to write, which qtr_log_open reads back
        // once the ring is full.
        logs.batch.seek(0);
        logs.batch.write(indexLine(logs.lineCounter));
        logs.batch.close();
    }
    if (logs.command.isOpen()) {
        const bool empty = logs.command.size() == 0;
        logs.command.close();
        if (empty) platform::removeFile(logs.commandPath);
    }
    // The status line describes a transfer under way, so its file goes with the run whatever it
    // holds.
    if (logs.status.isOpen()) {
        logs.status.close();
        platform::removeFile(logs.statusPath);
    }
}

void elog_init(Elog& record) { record = Elog{}; }

// Starts from a cleared record, which also resets the output mode; elog_show therefore has to set
// the mode after this call. A blank letter stands for no command and suppresses the status line.
void elog_from_file(Elog& record, const QtrFile& file) {
    elog_init(record);
    record.letter = file.commandLetter ? file.commandLetter : ' ';
    record.tableName = file._D_Name;
    record.scaleNumber = file.scaleNumber;
    record.arec = file.arec;
    record.maxrec = file.maxrec;
    record._E_Nummer = file._E_Status;
    record.level = file._E_level;
    if (!file.messageText.empty()) record.text = file.messageText;
}

// The counterpart of elog_from_file for the telegram state; here the message text is taken over
// even when it is empty.
void elog_from_tel(Elog& record, const Tel& tel) {
    elog_init(record);
    // Before the first command there is no letter, and so no status line.
    record.letter = tel._AktIdent ? tel._AktIdent : ' ';
    record.tableName = tel.tableName;
    record.scaleNumber = tel.scaleNumber;
    record.arec = tel.arec;
    record.maxrec = static_cast<std::uint32_t>(tel.maxrec);
    record._E_Nummer = tel._Q_Nummer;
    record.level = tel._E_level;
    record.text = tel.messageText;
}

// Shows the record on the console and leaves it filled for elog_write, except in mode kOutputNone,
// which clears it. At print level 0 it returns before the cut below, so elog_write then receives
// the full text and splits it into several lines.
std::uint16_t elog_console(Run& run, Elog& record) {
    if (run.conf.printLevel <= 0) return 0;
    if (record.outputMode == kOutputNone) {
        elog_init(record);
        return 0;
    }
    if (record.outputMode != kOutputConsoleAndLogs && record.outputMode != kOutputBoth) return 0;
    const std::string prefix = linePrefix();
    std::vector<std::string> lines;
    if (record.letter != ' ') lines.push_back(prefix + statusLineText(record));
    // What the console cannot show in one line, the logs do not get either.
    if (record.text.size() > kConsoleText) record.text.resize(kConsoleText);
    if (!record.text.empty()) lines.push_back(prefix + record.text);
    // At least 1, because the next line divides by it.
    const std::uint32_t poll = std::max<std::uint16_t>(run.conf.pollFactor, 1);
    // Thins out the console during long transfers: with a poll factor of 10, blocks 1 to 10 are
    // shown, 11 to 19 are not, 20 is again. A level other than 0 is shown at once, and the logs
    // are not thinned.
    const bool quiet = record.arec > 1 && record.level == 0 && record.arec > poll && record.arec % poll != 0;
    if (!quiet)
        for (const std::string& line : lines) run.console.write(padTo(line, std::max(kLineWidth, line.size())) + "\n");
    return 0;
}

// Writes the record to the files its output mode names and clears it at the end, so it has to run
// after elog_console and the caller must have read what it still needs.
std::uint16_t elog_write(Run& run, Elog& record) {
    LogState& logs = run.logs;
    if (record.outputMode == kOutputNone) {
        elog_init(record);
        return 0;
    }
    const std::size_t length = textLength(record.text);
    if ((record.outputMode == kOutputConsoleAndLogs || record.outputMode == kOutputBoth) && logs.batch.isOpen() &&
        logs.command.isOpen()) {
        const std::string prefix = linePrefix();
        if (record.letter != ' ') writeLogLine(run, prefix + statusLineText(record));
        for (const std::string& piece : pieces(record.text, length, kConsoleText)) writeLogLine(run, prefix + piece);
    }
    if ((record.outputMode == kOutputErrorLog || record.outputMode == kOutputBoth) && logs.error.isOpen()) {
        // Written only with the first real entry: an error log without entries stays empty, and
        // qtr_log_close can remove it. An appended log that already has content does not get a
        // second block.
        if (!logs.versionBlockWritten) {
            logs.versionBlockWritten = true;
            logs.error.write(std::string_view("error file Ovrix\n\n"));
            logs.error.write(versionBlockText(run));
        }
        const std::string prefix = linePrefix();
        if (record.letter != ' ') logs.error.write(prefix + statusLineText(record) + "\n");
        // The error log splits at its own width, so one message may take a different number of
        // lines here than in the batch log.
        for (const std::string& piece : pieces(record.text, length, kErrorLogText)) {
            const std::string line = prefix + piece;
            logs.error.write(padTo(line, std::max(kLineWidth, line.size())) + "\n");
        }
    }
    elog_init(record);
    return 0;
}

// Sends the shared record run.elog on its way. Afterwards it is back at its defaults, including
// status and level, so a caller that returns them must save them first.
void elog_show(Run& run, std::uint8_t outputMode) {
    run.elog.outputMode = outputMode;
    elog_console(run, run.elog);
    elog_write(run, run.elog);
}

// Works on a record of its own, so a status waiting in run.elog is not disturbed.
void elog_message(Run& run, const std::string& text, std::uint8_t outputMode) {
    Elog record;
    record.text = text;
    record.outputMode = outputMode;
    elog_console(run, record);
    elog_write(run, record);
}

std::string versionBlockText(Run& run) {
    const ProgramIdentity& id = run.identity;
    std::string s =
        strf("Ovrix    : version      %2.2u.%2.2u.%2.2u.%2.2u\n", id.version, id.revision, id.level, id.patch);
    const char* dateLabel = "           date         ";
    // Without a date in the identity, the compile date and time of this source stand in for it.
    if (id.date != 0) {
        const OvrixTime t = ovrixTimeAt(id.date);
        s += strf("           date         %2.2u.%2.2u.%2.2u %2.2u:%2.2u:%2.2u \n", t.day, t.month, t.year % 100,
                  t.hour, t.minute, t.second);
    } else {
        s += strf("%24.24s%s %s\n", dateLabel, __DATE__, __TIME__);
    }
    s += strf("           program      %s \n", id.number.c_str());
    s += strf("           execution  %s \n", id.name.c_str());
    s += strf("           customer     %s \n", id.customer.c_str());
    const ScaleProgram& sp = run.scale;
    // A version of 0 means that no scale program data is present, and the subsystem part is left
    // out.
    if (sp.VERS != 0) {
        DateRec d;
        secs_to_date(sp.DATE, d);
        s += "\n";
        s += strf("subsystem: version      %2.2u.%2.2u.%2.2u.%2.2u \n", sp.VERS, sp.REV, sp.LDBV, sp.LDBR);
        s += strf("           date         %2.2u.%2.2u.%2.2u %2.2u:%2.2u:%2.2u \n", d.day, d.month, d.year, d.hour,
                  d.minute, d.second);
        s += strf("           address      %2.2u \n", sp.scaleNumber);
        s += strf("           program      %s \n", sp.PROG.c_str());
        s += strf("           execution    %s \n", sp.SOND.c_str());
        s += strf("           customer     %s \n", sp.KUND.c_str());
    }
    s += "\n";
    return s;
}

// Reaches the debug file only, and only in test mode; the error log gets the same text through
// elog_write.
void version_block(Run& run) {
    if (run.trace.testMode > 0 && run.trace.debug.isOpen()) run.trace.debug.write(versionBlockText(run));
}

// Fetches the counters through the callback and logs them. It returns 0 when they are logged or
// when _prot is 1, where status stays untouched, 3 when the batch log is closed, and 4 when the
// callback fails, with its reason in status.
std::uint16_t hdlc_stat_log(Run& run, Status& status, const HdlcStatusRead& read) {
    if (run.conf._prot == 1) return 0;
    if (!run.logs.batch.isOpen()) {
        status = kLogOpenError;
        return 3;
    }
    HdlcStatistics s;
    status = read(s);
    if (status != RET_OK) return 4;
    const std::string blank(kTextField, ' ');
    const std::pair<const char*, std::uint16_t> counters[] = {
        {"         : iFramesSent   = %d", s.iFramesSent},  {"         : iFramesRecvd  = %d", s.iFramesRecvd},
        {"         : uiFramesSent  = %d", s.uiFramesSent}, {"         : uiFramesRecvd = %d", s.uiFramesRecvd},
        {"         : retries       = %d", s.retries},      {"         : rejectsSent   = %d", s.rejectsSent},
        {"         : rejectsRecvd  = %d", s.rejectsRecvd}, {"         : overflows     = %d", s.overflows},
    };
    elog_message(run, blank, kOutputConsoleAndLogs);
    elog_message(run, "Ovrix    : HDLC/A transmission statistics", kOutputConsoleAndLogs);
    elog_message(run, blank, kOutputConsoleAndLogs);
    for (const auto& [format, value] : counters) elog_message(run, strf(format, value), kOutputConsoleAndLogs);
    elog_message(run, blank, kOutputConsoleAndLogs);
    return 0;
}

// Rewrites the status file after block progress; before the first block there is nothing to show.
// A line looks like "A;TABLE1; 3;   100;    42;    0;0".
void stat_line(Run& run) {
    LogState& logs = run.logs;
    const Tel& t = run.tel;
    if (!logs.status.isOpen() || t.arec == 0) return;
    const std::string line =
        strf("%c;%6.6s;%2hu;%6lu;%6lu;%5hu;%hu", t._AktIdent ? t._AktIdent : ' ', t.tableName.c_str(), t.scaleNumber,
             static_cast<unsigned long>(static_cast<std::uint32_t>(t.maxrec)), static_cast<unsigned long>(t.arec),
             t._Q_Nummer, t._E_level);
    // The file holds the one line (no line feed, so text mode changes
    // nothing): written over the last in place, cut only when it is
    // shorter (one system call per line as a rule).
    const bool written = logs.status.writeAt(0, platform::asBytes(line));
    // A line of 33 characters over one of 34 would leave the last old character behind it, so the
    // rest is cut off.
    if (written && line.size() < logs.statusLength) logs.status.truncate(static_cast<std::int64_t>(line.size()));
    logs.statusLength = written ? line.size() : 0;
}

// Logs the device settings one per line between two spacer lines. For PTXT only stars appear when
// it is set, so its content does not reach the console or the logs.
void devf_dump(Run& run, const DevfRec& d) {
    // Narrows a 32-bit field to the 16 bits that %hd prints, so it suits only fields whose values
    // stay within that range.
    auto h = [](std::int32_t v) { return static_cast<short>(v); };
    const std::string lines[] = {
        strf("DDID: %hd", h(d.DDID)),
        strf("INTL: %hd", d.INTL),
        // The port is 32 bits wide in the file; a 16-bit print would show
        // ports above 32767 as negative numbers.
        strf("BASE: %ld", static_cast<long>(d.BASE)),
        strf("DEVI: %s", d.DEVI.c_str()),
        strf("DSTA: %hd", d.DSTA),
        strf("SRCA: %hd", d.SRCA),
        strf("DBIT: %hd", d.DBIT),
        strf("PARI: %s", d.PARI.c_str()),
        strf("STOP: %hd", d.STOP),
        strf("BAUD: %ld", static_cast<long>(d.BAUD)),
        strf("BCHK: %hd", d.BCHK),
        strf("PFTI: %hd", h(d.PFTI)),
        strf("FRTI: %hd", h(d.FRTI)),
        strf("RETR: %hd", d.RETR),
        strf("WIND: %hd", d.WIND),
        strf("SYNC: %hd", d.SYNC),
        strf("SYNT: %hd", h(d.SYNT)),
        strf("IDLE: %hd", h(d.IDLE)),
        strf("PROT: %hd", d.PROT),
        strf("STYP: %s", d.STYP.c_str()),
        strf("PASS: %hd", d.PASS),
        strf("PTXT: %s", d.PTXT.empty() ? "" : "******"),
        strf("IAKT: %s", d.IAKT.c_str()),
        strf("IDNA: %s", d.IDNA.c_str()),
        strf("MOTY: %hd", d.MOTY),
        strf("MOST: %hd", d.MOST),
        strf("TELN: %s", d.TELN.c_str()),
        strf("RCMD: %hd", d.RCMD),
        strf("LOZE: %hd", d.LOZE),
        strf("ELOG: %s", d.ELOG.c_str()),
        strf("INMO: %hd", d.INMO),
        strf("MENU: %hd", d.MENU),
        strf("AUSW: %ld", static_cast<long>(d.AUSW)),
        strf("SOUT: %ld", static_cast<long>(d.SOUT)),
        strf("TOUT: %hd", d.TOUT),
        strf("MTMO: %hd", d.MTMO),
        strf("FLOW: %hd", d.FLOW),
        strf("KENN: %hd", d.KENN),
        strf("COMP: %hd", d.COMP),
        strf("PACK: %hd", d.PACK),
        strf("BLCK: %hd", d.BLCK),
    };
    const std::string blank(kTextField, ' ');
    elog_message(run, blank, kOutputConsoleAndLogs);
    for (const std::string& line : lines) elog_message(run, line, kOutputConsoleAndLogs);
    elog_message(run, blank, kOutputConsoleAndLogs);
}

// Splits before sending, because elog_console cuts a record to kConsoleText characters and the
// rest would be lost. Each part becomes a message with its own time prefix; an empty text sends
// nothing.
void elog_long_text(Run& run, const std::string& text) {
    for (const std::string& piece : pieces(text, text.size(), kConsoleText))
        elog_message(run, piece, kOutputConsoleAndLogs);
}

}  // namespace ovrix
