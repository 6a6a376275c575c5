/*
 * Turns words from the command line, or from the line of a job file, into the run's CmdPar.
 * qtr_cmdl resets the fields, then takes a word with a slash as an option looked up in rows() and
 * a word without one as a positional value. The same rows feed the usage text and optionTable, so
 * an option added there is parsed and described alike. qtr_rjob splits its line at white space and
 * passes the words to the same parser. A refused word ends the parse with a message and the usage
 * text, and the values of earlier words stay set.
 */
#include "ovrix_control/cmdline.h"

#include <cctype>

#include "ovrix_control/init_phase.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"

namespace ovrix::control {
namespace {

// Where a row's value goes. The login options are checked and dropped.
struct Target {
    // Both pointers null means that the value is checked for its length and stored nowhere.
    std::string CmdPar::*text = nullptr;
    std::int32_t CmdPar::*number = nullptr;
};

struct Row {
    OptionRow row;
    Target target;
};

// The short fields hold a 4-letter command, 6-letter parameter tables and
// types, and 127-character host and login texts; a longer value is refused
// like any over-long one rather than cut into something else.
const std::vector<Row>& rows() {
    using K = OptionKind;
    // The number after the keyword is how many of its letters are compared. Three-letter keywords
    // carry a blank for display that is not compared, so "/tid7" gives tid the value "7". The
    // first matching row wins, so a new keyword must not begin with the compared letters of an
    // earlier one.
    static const std::vector<Row> table = {
        {{"devf", 4, K::Text, 255, "device file name"}, {&CmdPar::devf}},
        {{"cmd ", 3, K::Text, 4, "transmission command"}, {&CmdPar::cmd}},
        {{"tab ", 3, K::Text, 255, "data table name"}, {&CmdPar::tab}},
        {{"tid ", 3, K::Text, 255, "OV scale-ID"}, {&CmdPar::tid}},
        {{"datd", 4, K::Text, 255, "data directory name"}, {&CmdPar::datd}},
        {{"datf", 4, K::Text, 255, "data file name"}, {&CmdPar::datf}},
        {{"parf", 4, K::Text, 255, "optional: parameter file name"}, {&CmdPar::parf}},
        {{"staf", 4, K::Text, 255, "optional: status file name"}, {&CmdPar::staf}},
        {{"ptab", 4, K::Text, 6, "optional: parameter table name"}, {&CmdPar::ptab}},
        {{"ptyp", 4, K::Text, 6, "optional: parameter type"}, {&CmdPar::ptyp}},
        {{"pext", 4, K::Text, 255, "optional: parameter extension"}, {&CmdPar::pext}},
        {{"log ", 3, K::Text, 255, "optional: log file name"}, {&CmdPar::log}},
        {{"err ", 3, K::Text, 255, "optional: error messages file name"}, {&CmdPar::err}},
        {{"debg", 4, K::Text, 255, "optional: debug info file name"}, {&CmdPar::debg}},
        {{"trcf", 4, K::Text, 255, "optional: trace file name"}, {&CmdPar::trcf}},
        {{"conf", 4, K::Text, 255, "optional: configuration file name"}, {&CmdPar::conf}},
        {{"host", 4, K::Text, 127, "optional: OV host name or device name"}, {&CmdPar::host}},
        {{"user", 4, K::Text, 127, "optional: OV user name for FTP server"}, {}},
        {{"pass", 4, K::Text, 127, "optional: OV password for FTP server"}, {}},
        {{"wait", 4, K::Number, 0, "optional: polling cycle [ms]"}, {nullptr, &CmdPar::wait}},
        {{"disp", 4, K::Number, 0, "optional: display mode"}, {nullptr, &CmdPar::disp}},
        {{"test", 4, K::Number, 0, "optional: test mode [0..9]"}, {nullptr, &CmdPar::test}},
        {{"trcm", 4, K::Number, 0, "optional: trace mode [0..3]"}, {nullptr, &CmdPar::trcm}},
        {{"lsiz", 4, K::Number, 0, "optional: max. 0xFFFFFFFF"}, {nullptr, &CmdPar::lsiz}},
        {{"ment", 4, K::Number, 0, "optional: menu time [0..2]"}, {nullptr, &CmdPar::ment}},
    };
    return table;
}

// Positions 1 to 6 of a positional word, with the limits of their fields.
struct Positional {
    std::string CmdPar::*field;
    std::size_t limit;
};
// Word i of the command line belongs to entry i - 1, so the order here is the order the user must
// type.
constexpr Positional kPositional[] = {
    {&CmdPar::devf, 255}, {&CmdPar::cmd, 4},    {&CmdPar::tab, 255},
    {&CmdPar::tid, 255},  {&CmdPar::datd, 255}, {&CmdPar::datf, 255},
};

void resetForParse(CmdPar& p) {
    for (std::string CmdPar::*field : {&CmdPar::devf, &CmdPar::cmd, &CmdPar::tab, &CmdPar::tid, &CmdPar::datd,
                                       &CmdPar::datf, &CmdPar::host, &CmdPar::ptab, &CmdPar::ptyp, &CmdPar::pext,
                                       &CmdPar::log, &CmdPar::err, &CmdPar::debg, &CmdPar::trcf, &CmdPar::conf})
        (p.*field).clear();
    // These numbers stand when an option is absent or has no number behind it. A wait of -1 also
    // fails the test for a polling cycle at the end of qtr_cmdl.
    p.wait = -1;
    p.disp = 0;
    p.test = -1;
    p.lsiz = 100000;
    p.ment = -1;
}

// Hands the status back so that a caller can report and leave in one statement.
Status refuse(Run& run, const std::string& message, Status status) {
    run.console.write(message);
    qtr_usage(run);
    return status;
}

// The position counts from 1 for the first word after the program name.
Status tooLong(Run& run, std::size_t position) {
    return refuse(run, strf("\npassed parameter nr %d is too long\n", static_cast<int>(position)), kParameterError);
}

// No command and no polling cycle: the logs learn why nothing ran.
void reportMissingCommand(Run& run, const std::string& programPath) {
    // No device file has been read at this point, so the record, identity and log name are set
    // here first; qtr_ilog and qtr_log_open then work from them before the messages are written.
    run.devf = DevfRec{};
    run.conf._errlog.clear();
    run.identity = ProgramIdentity{};
    run.identity.date = static_cast<std::uint32_t>(fntime(programPath));
    run.devf.ELOG = "qtr_err.log";
    qtr_ilog(run, run.devf);
    qtr_log_open(run);
    elog_message(run, ">QTR_BAT  file name is missing, ABORTION", kOutputBoth);
    elog_message(run, versionLine() + " \n", kOutputBoth);
    elog_message(run, strf("%s \n", kCopyright), kOutputBoth);
}

}  // namespace

const char* const kCopyright = "Copyright (C) Ovrix";

const std::vector<OptionRow>& optionTable() {
    // Built once from rows() and kept, so the returned reference stays valid.
    static const std::vector<OptionRow> table = [] {
        std::vector<OptionRow> out;
        for (const Row& r : rows()) out.push_back(r.row);
        return out;
    }();
    return table;
}

// The first 25 characters of the heading end just before the command letter's column, which gives
// "Ovrix WIN   Vers. 9.62   (ENG)". Changing the heading's layout changes this text and the usage
// text too.
std::string versionLine() { return std::string(kStatusHeading).substr(0, 25) + "(ENG)"; }

std::string usageText() {
    std::string text = strf("%s%s \n", std::string(kStatusHeading).substr(0, 25).c_str(), "(ENG)");
    text += strf("%s \n", kCopyright);
    std::string line = "usage: ovrix ";
    for (const Row& r : rows()) line += strf("%c%s ", '/', r.row.keyword);
    text += strf("\n%s\n\nParameters:\n", line.c_str());
    for (const Row& r : rows()) text += strf("        %c%s: %s\n", '/', r.row.keyword, r.row.description);
    text += "\n\n";
    return text;
}

void qtr_usage(Run& run) { run.console.write(usageText()); }

Status qtr_cmdl(Run& run, const std::vector<std::string>& words) {
    CmdPar& p = run.cmdpar;
    resetForParse(p);
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A slash anywhere makes the word an option, and what stands before the first slash is
        // ignored. A positional value therefore cannot hold a slash.
        const std::size_t slash = word.find('/');
        if (slash == std::string::npos) {
            log_dbg(run, 9, "qtr_cmdl : g_cmdlCtrl[%i-1].target: %s \n", static_cast<int>(i), word.c_str());
            // The position counts options too: in "/wait5 X" the X is word 2 and becomes the
            // command, not the device file. From word 7 on, a slash is required.
            if (i > std::size(kPositional))
                return refuse(run, strf("\nparameter nr %d without parameter prefix %c\n", static_cast<int>(i), '/'),
                              kPositionalWithoutPrefix);
            const Positional& target = kPositional[i - 1];
            if (word.size() > target.limit) return tooLong(run, i);
            p.*target.field = word;
            continue;
        }
        const std::string key = word.substr(slash + 1);
        log_dbg(run, 9, "qtr_cmdl : parPtr[%i]: %s \n", static_cast<int>(i), word.c_str() + slash);
        const Row* match = nullptr;
        for (const Row& r : rows()) {
            // The comparison is case-sensitive, and a key shorter than the compared letters
            // matches no row.
            if (key.compare(0, r.row.compared, r.row.keyword, r.row.compared) == 0) {
                match = &r;
                break;
            }
        }
        if (match == nullptr)
            return refuse(run, strf("\npassed parameter nr %d is unknown\n", static_cast<int>(i)), kParameterError);
        const std::string value = key.substr(match->row.compared);
        if (match->row.kind == OptionKind::Number) {
            std::size_t used = 0;
            const std::int32_t n = platform::strtol32(value, 10, &used);
            // Without a converted number the value set by resetForParse stays.
            if (used > 0) p.*match->target.number = n;
            continue;
        }
        // The limit applies to the value alone: "/cmdABCD" passes with 4 letters and "/cmdABCDE"
        // is refused.
        if (value.size() > match->row.limit) return tooLong(run, i);
        if (match->target.text) p.*match->target.text = value;
    }
    if (!p.devf.empty() && !p.cmd.empty()) return RET_OK;
    // A polling cycle is enough without a command, so "/wait500" alone passes and "/wait0" does
    // not.
    if (p.wait > 0) return RET_OK;
    qtr_usage(run);
    reportMissingCommand(run, words.empty() ? std::string() : words[0]);
    return kFileNameMissing;
}

Status qtr_rjob(Run& run, const std::string& name, int mode) {
    const std::string path = name.empty() ? std::string(kJobFile) : name;
    platform::File file = platform::File::open(path, "rt");
    if (!file.isOpen()) {
        log_dbg(run, 5, "qtr_rjob: Open error job file: %s\n", path.c_str());
        return kNoJobFile;
    }
    // One line is read and the rest of the file is not looked at. A failed read gives an empty
    // line and so counts as an empty job.
    std::string line = file.gets(kTextLimit + 1).value_or("");
    file.close();
    // The path takes the place of the program name, so the job's words are numbered from 1 as on
    // the command line.
    std::vector<std::string> words{path};
    std::size_t pos = 0;
    while (true) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        if (pos >= line.size()) break;
        const std::size_t end = pos;
        std::size_t stop = end;
        while (stop < line.size() && !std::isspace(static_cast<unsigned char>(line[stop]))) ++stop;
        words.push_back(line.substr(end, stop - end));
        pos = stop;
    }
    Status status;
    if (words.size() == 1) {
        log_dbg(run, 5, "qtr_rjob: Job file empty: %s\n", path.c_str());
        // qtr_cmdl, which would reset the fields, is not called for an empty job, so the command
        // of an earlier parse is cleared here.
        run.cmdpar.cmd.clear();
        status = kJobFileEmpty;
    } else if (words.size() - 1 > kJobWords) {
        // The word list has room for 19 words; a longer line is refused as
        // a whole rather than run without its tail.
        status = tooLong(run, kJobWords + 1);
    } else {
        status = qtr_cmdl(run, words);
        log_dbg(run, 5, "qtr_rjob: Read job file: %s\n", path.c_str());
    }
    // A job file is consumed by reading it, whatever it held.
    platform::removeFile(path);
    if (mode == 2) {
        platform::removeFile(path);
        log_dbg(run, 5, "qtr_rjob: Remove job file: %s\n", path.c_str());
    }
    return status;
}

}  // namespace ovrix::control
