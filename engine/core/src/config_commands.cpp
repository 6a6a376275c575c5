#include "config_commands.h"

#include <algorithm>
#include <string_view>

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
constexpr std::int32_t kRemoteLogBaseId = 40000;
constexpr std::size_t kRemoteModuleChars = 25;
constexpr std::size_t kRemoteTextChars = 100;

std::string valueOf(const std::string& command, std::string_view keyword) {
    return command.substr(std::min(keyword.size(), command.size()));
}

// An empty or unknown value: the answer says so and the last error is set,
// without a log entry.
void refuse(bool setError) {
    responseText() = kNoValidParameters;
    if (setError) config().last_error = kErrNotValidCommandLine;
}

void setConfigWith(const std::string& command, std::string_view keyword, int form) {
    const std::string items = valueOf(command, keyword);
    if (items.empty()) return refuse(true);
    responseText() = SetConfig(form, items);
}

// "-GETCONFIG=<store>": the store number begins at the 12th character.
void getConfigWith(const std::string& command, int mode) {
    constexpr std::size_t kStoreOffset = 11;
    if (command.size() > kStoreOffset) SelectStoreFile(command.substr(kStoreOffset));
    responseText() = ViewConfig(mode);
}

// One copy of the console program under another name, in the current folder.
bool copyProgram(const std::string& to) {
    const std::string folder = currentFolder();
    const std::string source = platform::joinPath(folder, std::string("VelakQ") + platform::executableSuffix());
    return platform::isRegularFile(source) && platform::copyFile(source, platform::joinPath(folder, to), true);
}

}  // namespace

void checkCfgCmd(const std::string& command, int) {
    const std::string path = valueOf(command, "-CHECKCFG=");
    if (path.empty()) return refuse(true);
    responseText() = withWriteFailures(platform::decimal(createDefaultIni(path)));
}

void setConfigCmd(const std::string& command, int) { setConfigWith(command, "-SETCONFIG=", kConfigForm); }
void setDmsCfgCmd(const std::string& command, int) { setConfigWith(command, "-SETDMSCFG=", kDmsForm); }
void setStoreCfgCmd(const std::string& command, int) { setConfigWith(command, "-SETSTORECFG=", kConfigForm); }

void viewConfigCmd(const std::string& command, int) {
    const std::string path = valueOf(command, "-VIEWCONFIG");
    responseText() = ViewOtherConfig(path.empty() ? config().ini_file : path);
}

void getConfigCmd(const std::string& command, int) { getConfigWith(command, 1); }
void getDmsCfgCmd(const std::string& command, int) { getConfigWith(command, 2); }
void getStoreCfgCmd(const std::string&, int) { responseText() = ViewConfig(1); }

void readCfnCmd(const std::string&, int) {
    std::string items;
    if (ReadCfnFile(items) == 0) responseText() = SetConfig(kConfigForm, items);
}

void setStoreNoCmd(const std::string& command, int) {
    const std::string value = valueOf(command, "-SETSTORENO=");
    if (value.empty() || !kStoreNoRange.contains(platform::atoi32(value))) return refuse(false);
    responseText() = SelectStoreFile(value);
}

void getStoreListCmd(const std::string&, int) { responseText() = StoreList(); }

void newStoreCmd(const std::string& command, int) {
    const std::int32_t n = platform::atoi32(valueOf(command, "-NEWSTORE="));
    if (n == 0) return;
    if (!kStoreNoRange.contains(n)) return refuse(false);
    responseText() = withWriteFailures(NewStoreFile(n));
}

void setHostIpCmd(const std::string& command, int) {
    const std::string value = valueOf(command, "-SETHOSTIP=");
    if (value.empty()) return refuse(false);
    const std::string old = ReadIPAddr();
    ChangeIPAddr(value);
    responseText() =
        withWriteFailures("Old Host IP Address : " + old + "\nNew Host IP Address : " + config().ip_offset);
}

void dataDirCmd(const std::string& command, int) {
    const std::string value = valueOf(command, "-DATADIR=");
    if (value == "COMMON")
        responseText() = getCommonAppData();
    else if (value == "STORECFG")
        responseText() = config().ini_file;
    else
        refuse(true);
}

void lastErrCmd(const std::string&, int) { responseText() = platform::decimal(config().last_error); }

void listVelakQCmd(const std::string&, int) {
    responseText().clear();
    listPrograms(responseText());
}

void getLogFileCmd(const std::string&, int) {
    responseText().clear();
    logFileCmd(0, responseText());
}

void delLogFileCmd(const std::string&, int) {
    responseText().clear();
    logFileCmd(2, responseText());
}

void remoteLogCmd(const std::string& command, int) {
    if (config().log_level != 0) {
        const std::string value = valueOf(command, "-REMOTELOG=");
        const std::int32_t number = platform::atoi32(records::GetCsvField(value, 1, ';'));
        const std::string module = oneLineValue(records::GetCsvField(value, 2, ';'), kRemoteModuleChars);
        const std::string text = oneLineValue(records::GetCsvField(value, 3, ';'), kRemoteTextChars);
        writeLog(static_cast<std::int32_t>(std::int64_t{kRemoteLogBaseId} + number), module.c_str(), text);
    }
    responseText() = "OK";
}

void copyVlsApplCmd(const std::string&, int) {
    const std::string exe = platform::executableSuffix();
    const std::string admin = "VlsAdmin" + exe;
    const std::string sister = "VelaTz" + exe;
    std::string answer = copyProgram(admin) ? "copy " + admin + " file successfully\n"
                                            : "could not copy " + admin + " file";
    if (copyProgram(sister))
        answer += "copy " + sister + " file successfully";
    else
        answer = "could not copy " + sister + " file";
    responseText() = answer;
}

}  // namespace engine
