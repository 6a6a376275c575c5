#pragma once
// The command line of Ovrix and its job file. Both go through one parser
// that fills the parameter record from a fixed table of 25 options.
//
// A word holding a slash is an option: its keyword starts behind the first
// slash, the value follows the keyword directly ("/cmdH", "/tab WARE" is two
// words). A word without a slash is positional: its index among all words
// selects devf, cmd, tab, tid, datd or datf. Because of that rule a path
// must be given with its option ("/datf/var/ovrix/ware.qt"): a bare path
// holds a slash and reads as an unknown option.
//
// The job file "qtr_cmd.dat" in the current folder holds one such command
// line (its first line counts); it is removed once read.
#include <string>
#include <vector>

#include "ovrix_run/run.h"

namespace ovrix::control {

inline constexpr const char* kJobFile = "qtr_cmd.dat";
inline constexpr std::size_t kJobWords = 19;
inline constexpr std::size_t kTextLimit = 255;

enum class OptionKind { Text, Number };

struct OptionRow {
    const char* keyword;  // as stored: three-letter keywords carry a blank
    std::size_t compared;
    OptionKind kind;
    std::size_t limit;  // longest text value taken
    const char* description;
};
// The 25 rows in the order they are tried.
const std::vector<OptionRow>& optionTable();

// qtr_cmdl: words[0] is the program's (or job file's) path. 0 when the
// words are good; 25121, 25123 or 25124 otherwise.
Status qtr_cmdl(Run& run, const std::vector<std::string>& words);
// The usage text.
std::string usageText();
void qtr_usage(Run& run);
// qtr_rjob: mode 1 reads, mode 2 reads and removes once more. 0, a parse
// status, 25140 (no job file) or 25165 (no word in it).
Status qtr_rjob(Run& run, const std::string& name, int mode);

// The first 25 characters of the status-row heading and "(ENG)".
std::string versionLine();
extern const char* const kCopyright;

}  // namespace ovrix::control
