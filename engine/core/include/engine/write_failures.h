#pragma once
// Files the engine could not write. Every failure is logged as error 70001
// with the file and the system's reason and stays the last error, so that
// "-LASTERR" and the console see it; the failures of the running command are
// also kept, so that a command whose job is to write a file says so in its
// answer.
#include <string>
#include <vector>

#include "records/options.h"

namespace engine {

struct Engine;

class WriteFailures : public records::WriteFailureReport {
public:
    explicit WriteFailures(Engine& e) : m_engine(e) {}

    // One failed write of `path`; `error` is the system's error number. A
    // file that failed before in the same command is reported once.
    void cannotWrite(const std::string& path, int error) override;
    // The log itself could not be written: the same failure line and last
    // error, without a log line of its own.
    void logCannotBeWritten(const std::string& path, int error);
    // The data folder `folder` could not be made: `made` is the folder whose
    // making failed (it or a parent) with the system's error number. A file
    // in `folder` that then cannot be written is reported with this reason,
    // not with the missing folder's "No such file or directory".
    void folderNotMade(const std::string& folder, const std::string& made, int error);
    // Forgets the failures of the previous command (at the start of every call).
    void clear();
    // One line per file that failed in the running command:
    // "Cannot write <path>: <reason>" and LF. Empty when every write succeeded.
    const std::string& lines() const { return m_lines; }
    // The answer followed by the failure lines of the running command, on
    // lines of their own; the answer unchanged when every write succeeded.
    std::string appendedTo(std::string answer) const;

private:
    // False when the file failed before in the same command.
    bool note(const std::string& path, int error, std::string& line);

    Engine& m_engine;
    std::vector<std::string> m_paths;
    std::string m_missingFolder;  // the data folder that could not be made
    std::string m_folderReason;   // why, as the failure lines say it
    std::string m_lines;
};

}  // namespace engine
