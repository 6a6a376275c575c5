#include "engine/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include "engine/engine.h"

#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/write_failures.h"
#include "ini_file.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace engine {
namespace {

// Windows' MAX_PATH: program paths and the current folder are cut there.
constexpr std::size_t kMaxPathChars = 260;

std::string cut(std::string text, std::size_t maxChars) {
    if (text.size() > maxChars) text.resize(maxChars);
    return text;
}

// The text of a file read for an answer, line ends as LF; empty when the
// file cannot be opened.
std::string fileText(const std::string& path) { return platform::readFile(path, /*text=*/true).value_or(""); }

}  // namespace

std::string standardDataFolder(Engine& e, bool create) {
    const bool kelso = e.config.kelso_mode == 1;
    const std::string brand = platform::joinPath(platform::commonAppDataFolder(), kelso ? "Kelso" : "Garrow");
    std::string folder = platform::joinPath(brand, kelso ? "VelaTz_Win32" : "VelakQ_Win32");
    if (!create || e.checkedFolder == folder) return folder;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        // The first folder that cannot be made holds the reason (a read-only
        // file system); the files that cannot be written in the folder then
        // give it instead of their own "No such file or directory".
        if (!platform::makeFolder(brand)) {
            e.failures.folderNotMade(folder, brand, errno);
        } else if (!platform::makeFolder(folder)) {
            e.failures.folderNotMade(folder, folder, errno);
        }
    }
    e.checkedFolder = folder;
    return folder;
}

void beginCall(Engine& e) {
    e.failures.clear();
    e.checkedFolder.clear();
    setupDataFolder(e, kIniFileName);
    registerProgram(e);
}

std::string buildFilePath(Engine& e, int mode, const std::string& name) {
    EngineConfig& c = e.config;
    std::string path = platform::joinPath(c.data_folder, name);
    switch (mode) {
        case 1: c.ini_file = path; break;
        case 2: c.log_file = path; break;
        case 3: c.journal_log_file = path; break;
        default: break;
    }
    return path;
}

const std::string& setupDataFolder(Engine& e, const std::string& name) {
    EngineConfig& c = e.config;
    const bool standard = name.find("DEFAULT") != std::string::npos || name.find(kIniFileName) != std::string::npos;
    c.data_folder = standard ? standardDataFolder(e, /*create=*/true) : name;

    buildFilePath(e, 2, kLogFileName);
    buildFilePath(e, 3, kJournalLogFileName);
    buildFilePath(e, 1, kIniFileName);

    // The file is read once: whether it is there, and its log level.
    TIniFile ini(e, c.ini_file, TIniFile::Missing::Leave);
    if (!ini.existed()) {
        // First start: write the defaults, show them and end the host
        // process, which has to be started again with the new file. When the
        // file cannot be written the next start would be a first start too:
        // the host learns which file and why instead of the defaults.
        setDefaultValues(e);
        const std::string text = writekQIni(e, c.ini_file) == 0 ? configText(e, 1) + "\n" : e.failures.lines();
        std::fwrite(text.data(), 1, text.size(), stdout);
        platform::exitProcess(1);
    }
    const std::int32_t level = ini.readInteger("debug", "log_level", 0);
    c.log_level = static_cast<std::uint8_t>(kLogLevelRange.contains(level) ? level : 0);
    return c.data_folder;
}

void registerProgram(Engine& e) {
    // A program that is listed already leaves the file as it is: the
    // rewrite would put the same bytes there.
    const std::string def = platform::joinPath(standardDataFolder(e, /*create=*/true), kProgramListFileName);
    if (e.programPath.empty()) e.programPath = platform::programPath();
    TIniFile(e, def).writeString(kProgramListSection, e.programPath, kVersionText);
}

void listPrograms(Engine& e, std::string& answer) {
    answer = fileText(platform::joinPath(standardDataFolder(e, /*create=*/false), kProgramListFileName));
}

void logFileCmd(Engine& e, int mode, std::string& answer) {
    // Always the log of the standard folder, whatever data_folder is now.
    const std::string path = platform::joinPath(standardDataFolder(e, /*create=*/false), kLogFileName);
    if (mode == 2) {
        answer = platform::removeFile(path) ? "Delete OK" : "Delete Error";
    } else {
        answer = fileText(path);
    }
}

std::string getCommonAppData() { return platform::commonAppDataFolder(); }

std::string currentFolder() { return cut(platform::currentFolder(), kMaxPathChars); }

std::string znBaseDllPath() {
    const std::string own = platform::moduleFolderOf(reinterpret_cast<const void*>(&znBaseDllPath));
    return platform::joinPath(own, platform::libraryFileName("ZnBase"));
}

int fileExists(const std::string& path) { return platform::pathExists(path) ? 0 : -1; }

void upperCase(std::string& text) {
    for (char& ch : text) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
}

void sleepSeconds(std::int32_t seconds) {
    if (seconds > 0) platform::clock().sleepMs(static_cast<std::uint32_t>(seconds) * 1000U);
}

}  // namespace engine
