/*
 * Carries out single configuration, store, address and log commands and leaves the answer text in
 * e.response. A value is cut out of the command purely by the length of its keyword, checked, and
 * passed to the functions that do the work on e.config and its ini file. A value that fails the
 * check ends in refuse(), and for several commands file write failures are added to the answer
 * through e.failures. Some paths return without touching e.response, so an answer already there
 * stays.
 */
#include "config_commands.h"

#include <algorithm>
#include <string_view>
#include "engine/engine.h"

#include "engine/command.h"
#include "engine/config_items.h"
#include "engine/data_folder.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/write_failures.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/field_routines.h"

namespace engine {
namespace {

constexpr const char* kNoValidParameters = "no valid parameters";
// The number sent by the caller is added to this base, so 5 is logged under ID 40005.
constexpr std::int32_t kRemoteLogBaseId = 40000;
constexpr std::size_t kRemoteModuleChars = 25;
constexpr std::size_t kRemoteTextChars = 100;

// The keyword is not compared, only measured, so the command must already have been matched to it.
// The cap at the command's own size is needed because substr throws for a start past the end; a
// command shorter than its keyword gives an empty value.
std::string valueOf(const std::string& command, std::string_view keyword) {
    return command.substr(std::min(keyword.size(), command.size()));
}

// An empty or unknown value: the answer says so and the last error is set,
// without a log entry.
void refuse(Engine& e, bool setError) {
    e.response = kNoValidParameters;
    // Without setError the last error keeps its earlier value, and lastErrCmd goes on reporting
    // that one.
    if (setError) e.config.last_error = kErrNotValidCommandLine;
}

void setConfigWith(Engine& e, const std::string& command, std::string_view keyword, int form) {
    const std::string items = valueOf(command, keyword);
    // Stopped here because SetConfig first loads the ini file, and creates it if missing, before
    // it looks at the items.
    if (items.empty()) return refuse(e, true);
    e.response = SetConfig(e, form, items);
}

// "-GETCONFIG=<store>": the store number begins at the 12th character.
void getConfigWith(Engine& e, const std::string& command, int mode) {
    // One offset serves both callers, since "-GETCONFIG=" and "-GETDMSCFG=" are each 11 characters
    // long.
    constexpr std::size_t kStoreOffset = 11;
    // Selection comes before the view because ViewConfig reads whichever file ini_file names. The
    // chosen store stays selected after the command; a number without a store file leaves the
    // current file in place, and that one is shown.
    if (command.size() > kStoreOffset) SelectStoreFile(e, command.substr(kStoreOffset));
    e.response = ViewConfig(e, mode);
}

// One copy of the console program under another name, in the current folder.
bool copyProgram(const std::string& to) {
    const std::string folder = currentFolder();
    const std::string source = platform::joinPath(folder, std::string("VelakQ") + platform::executableSuffix());
    // The copy is tried only when the source is a regular file; a missing source and a failed copy
    // both come back as false.
    return platform::isRegularFile(source) && platform::copyFile(source, platform::joinPath(folder, to), true);
}

}  // namespace

void checkCfgCmd(Engine& e, const std::string& command, int) {
    const std::string path = valueOf(command, "-CHECKCFG=");
    if (path.empty()) return refuse(e, true);
    e.response = e.failures.appendedTo(platform::decimal(createDefaultIni(e, path)));
}

void setConfigCmd(Engine& e, const std::string& command, int) { setConfigWith(e, command, "-SETCONFIG=", kConfigForm); }
void setDmsCfgCmd(Engine& e, const std::string& command, int) { setConfigWith(e, command, "-SETDMSCFG=", kDmsForm); }
void setStoreCfgCmd(Engine& e, const std::string& command, int) {
    setConfigWith(e, command, "-SETSTORECFG=", kConfigForm);
}

void viewConfigCmd(Engine& e, const std::string& command, int) {
    // This keyword has no "=", so the path starts directly behind the "G"; without a path the
    // active ini file is shown.
    const std::string path = valueOf(command, "-VIEWCONFIG");
    e.response = ViewOtherConfig(e, path.empty() ? e.config.ini_file : path);
}

void getConfigCmd(Engine& e, const std::string& command, int) { getConfigWith(e, command, 1); }
void getDmsCfgCmd(Engine& e, const std::string& command, int) { getConfigWith(e, command, 2); }
void getStoreCfgCmd(Engine& e, const std::string&, int) { e.response = ViewConfig(e, 1); }

void readCfnCmd(Engine& e, const std::string&, int) {
    std::string items;
    // When the file cannot be opened nothing is set and e.response is left as it was.
    if (ReadCfnFile(items) == 0) e.response = SetConfig(e, kConfigForm, items);
}

void setStoreNoCmd(Engine& e, const std::string& command, int) {
    const std::string value = valueOf(command, "-SETSTORENO=");
    // The range is checked here because SelectStoreFile does not refuse a bad number; it just
    // answers with the file already in use.
    if (value.empty() || !kStoreNoRange.contains(platform::atoi32(value))) return refuse(e, false);
    e.response = SelectStoreFile(e, value);
}

void getStoreListCmd(Engine& e, const std::string&, int) { e.response = StoreList(e); }

void newStoreCmd(Engine& e, const std::string& command, int) {
    const std::int32_t n = platform::atoi32(valueOf(command, "-NEWSTORE="));
    // Zero ends the command before the range check, with no answer set and no error.
    if (n == 0) return;
    if (!kStoreNoRange.contains(n)) return refuse(e, false);
    e.response = e.failures.appendedTo(NewStoreFile(e, n));
}

void setHostIpCmd(Engine& e, const std::string& command, int) {
    const std::string value = valueOf(command, "-SETHOSTIP=");
    if (value.empty()) return refuse(e, false);
    // Read before the change, which overwrites the address both in memory and in the file. The new
    // address is then reported from e.config, so the answer shows it as stored, after any
    // shortening.
    const std::string old = ReadIPAddr(e);
    ChangeIPAddr(e, value);
    e.response =
        e.failures.appendedTo("Old Host IP Address : " + old + "\nNew Host IP Address : " + e.config.ip_offset);
}

void dataDirCmd(Engine& e, const std::string& command, int) {
    const std::string value = valueOf(command, "-DATADIR=");
    if (value == "COMMON")
        e.response = getCommonAppData();
    else if (value == "STORECFG")
        e.response = e.config.ini_file;
    else
        refuse(e, true);
}

void lastErrCmd(Engine& e, const std::string&, int) { e.response = platform::decimal(e.config.last_error); }

void listVelakQCmd(Engine& e, const std::string&, int) {
    e.response.clear();
    listPrograms(e, e.response);
}

void getLogFileCmd(Engine& e, const std::string&, int) {
    e.response.clear();
    logFileCmd(e, 0, e.response);
}

void delLogFileCmd(Engine& e, const std::string&, int) {
    e.response.clear();
    logFileCmd(e, 2, e.response);
}

void remoteLogCmd(Engine& e, const std::string& command, int) {
    // At log level 0 the value is not even split, yet the caller still gets "OK".
    if (e.config.log_level != 0) {
        const std::string value = valueOf(command, "-REMOTELOG=");
        e.separator = ';';
        const std::int32_t number = platform::atoi32(records::GetCsvField(value, 1, e.separator));
        const std::string module = oneLineValue(records::GetCsvField(value, 2, e.separator), kRemoteModuleChars);
        const std::string text = oneLineValue(records::GetCsvField(value, 3, e.separator), kRemoteTextChars);
        // The sum is formed in 64 bits because a number near the 32-bit limit would overflow a
        // plain int addition, which is undefined behaviour; the cast narrows it afterwards.
        writeLog(e, static_cast<std::int32_t>(std::int64_t{kRemoteLogBaseId} + number), module.c_str(), text);
    }
    e.response = "OK";
}

// Both copies are tried, the second one even after the first has failed.
void copyVlsApplCmd(Engine& e, const std::string&, int) {
    const std::string exe = platform::executableSuffix();
    const std::string admin = "VlsAdmin" + exe;
    const std::string sister = "VelaTz" + exe;
    std::string answer =
        copyProgram(admin) ? "copy " + admin + " file successfully\n" : "could not copy " + admin + " file";
    if (copyProgram(sister))
        answer += "copy " + sister + " file successfully";
    else
        answer = "could not copy " + sister + " file";
    e.response = answer;
}

}  // namespace engine
