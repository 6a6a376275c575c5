// Until the file send is built, both entries answer as a send whose command
// file cannot be opened: error 70008 with the file's name, state -2.
#include "engine/file_send.h"

#include <string>

#include "engine/data_folder.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"

namespace engine {
namespace {

constexpr std::int32_t kCommandFileNotOpened = -2;

std::int32_t commandFileMissing(const std::string& commandFile) {
    setupDataFolder(kIniFileName);
    registerProgram();
    reportErrorText(kErrFileNotFound, "kq_vlsmain:kQSendDataFile", commandFile);
    return kCommandFileNotOpened;
}

}  // namespace

std::int32_t xESendFile(const char* commandFile, const char*, const char*, const char*) {
    return commandFileMissing(commandFile ? commandFile : "");
}

std::int32_t xEVlethnet(const char* text) { return commandFileMissing(text ? text : ""); }

}  // namespace engine
