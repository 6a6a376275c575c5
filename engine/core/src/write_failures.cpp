#include "engine/write_failures.h"

#include <algorithm>
#include <vector>

#include "engine/engine_log.h"
#include "platform/file.h"

namespace engine {
namespace {

struct Failures {
    std::vector<std::string> paths;
    std::string lines;
};

Failures& failures() {
    static Failures f;
    return f;
}

class EngineReport : public records::WriteFailureReport {
public:
    void cannotWrite(const std::string& path, int error) override { reportWriteFailure(path, error); }
};

}  // namespace

records::WriteFailureReport& writeFailureReport() {
    static EngineReport report;
    return report;
}

void reportWriteFailure(const std::string& path, int error) {
    Failures& f = failures();
    if (std::find(f.paths.begin(), f.paths.end(), path) != f.paths.end()) return;
    f.paths.push_back(path);
    const std::string line = "Cannot write " + path + ": " + platform::errorText(error);
    f.lines += line + "\n";
    reportErrorText(kErrConfigFile, "kq_Base", line);
}

void clearWriteFailures() {
    failures().paths.clear();
    failures().lines.clear();
}

const std::string& writeFailureLines() { return failures().lines; }

std::string withWriteFailures(std::string answer) {
    const std::string& lines = writeFailureLines();
    if (lines.empty()) return answer;
    if (!answer.empty() && answer.back() != '\n') answer += '\n';
    return answer + lines;
}

}  // namespace engine
