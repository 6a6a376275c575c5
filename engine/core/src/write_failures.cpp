/*
 * Keeps one text line per path that could not be written, for adding to a command's answer, until
 * clear() empties the list. Failures, including those a TIniFile passes on through its hooks, go
 * through note(), which drops repeated paths. A folder failure has to be noted before the writes
 * into that folder, since a line's reason is fixed when it is made.
 */
#include "engine/write_failures.h"

#include <algorithm>
#include <filesystem>

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/ini_file.h"
#include "platform/file.h"

namespace engine {

bool WriteFailures::note(const std::string& path, int error, std::string& line) {
    if (std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end()) return false;
    m_paths.push_back(path);
    // Without the empty test, a bare name such as "a.ini" (empty parent path) would match an unset
    // folder and get an empty reason.
    const bool inMissingFolder =
        !m_missingFolder.empty() && std::filesystem::path(path).parent_path() == std::filesystem::path(m_missingFolder);
    line = "Cannot write " + path + ": " + (inMissingFolder ? m_folderReason : platform::errorText(error));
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
    // Set for a repeated path too, whereas cannotWrite() reports a path once.
    m_engine.config.last_error = kErrConfigFile;
}

void WriteFailures::folderNotMade(const std::string& folder, const std::string& made, int error) {
    m_missingFolder = folder;
    m_folderReason = "the folder " + made + " could not be made: " + platform::errorText(error);
}

void WriteFailures::clear() {
    m_paths.clear();
    m_lines.clear();
    m_missingFolder.clear();
    m_folderReason.clear();
}

std::string WriteFailures::appendedTo(std::string answer) const {
    if (m_lines.empty()) return answer;
    // "0" becomes "0\nCannot write ...\n"; an empty answer gets no leading blank line.
    if (!answer.empty() && answer.back() != '\n') answer += '\n';
    return answer + m_lines;
}

namespace {

Engine& engineOf(void* owner) { return *static_cast<Engine*>(owner); }

}  // namespace

TIniFile::TIniFile(Engine& e, std::string path, Missing missing)
    : TIniFile(
          IniFileHooks{&e, [](void* o) { ++engineOf(o).openFileCount; }, [](void* o) { --engineOf(o).openFileCount; },
                       [](void* o, const std::string& p, int error) { engineOf(o).failures.cannotWrite(p, error); }},
          std::move(path), missing) {}

}  // namespace engine
