#include "engine/write_failures.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/ini_file.h"
#include "platform/file.h"

namespace engine {

bool WriteFailures::note(const std::string& path, int error, std::string& line) {
    if (std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end()) return false;
    m_paths.push_back(path);
    line = "Cannot write " + path + ": " + platform::errorText(error);
    m_lines += line + "\n";
    return true;
}

void WriteFailures::cannotWrite(const std::string& path, int error) {
    std::string line;
    if (note(path, error, line)) reportErrorText(m_engine, kErrConfigFile, "kq_Base", line);
}

void WriteFailures::logCannotBeWritten(const std::string& path, int error) {
    std::string line;
    note(path, error, line);
    m_engine.config.last_error = kErrConfigFile;
}

void WriteFailures::clear() {
    m_paths.clear();
    m_lines.clear();
}

std::string WriteFailures::appendedTo(std::string answer) const {
    if (m_lines.empty()) return answer;
    if (!answer.empty() && answer.back() != '\n') answer += '\n';
    return answer + m_lines;
}

namespace {

Engine& engineOf(void* owner) { return *static_cast<Engine*>(owner); }

}  // namespace

TIniFile::TIniFile(Engine& e, std::string path, Missing missing)
    : TIniFile(IniFileHooks{&e, [](void* o) { ++engineOf(o).openFileCount; },
                            [](void* o) { --engineOf(o).openFileCount; },
                            [](void* o, const std::string& p, int error) { engineOf(o).failures.cannotWrite(p, error); }},
               std::move(path), missing) {}

}  // namespace engine
