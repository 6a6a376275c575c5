#include "engine/write_failures.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/ini_file.h"
#include "platform/file.h"

namespace engine {

void WriteFailures::cannotWrite(const std::string& path, int error) {
    if (std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end()) return;
    m_paths.push_back(path);
    const std::string line = "Cannot write " + path + ": " + platform::errorText(error);
    m_lines += line + "\n";
    reportErrorText(m_engine, kErrConfigFile, "kq_Base", line);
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
