#include "engine/engine_log.h"

#include <array>
#include <cerrno>
#include <string_view>

#include "engine/data_folder.h"
#include "engine/engine.h"

#include "engine/engine_config.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "toolslib/zntools.h"

namespace engine {
namespace {

// One entry per code 70000..70009; the reports use the text behind the
// "<code>:" prefix.
constexpr std::array<std::string_view, 10> kEngineErrorTable = {
    "70000:Ethernet OpenError", "70001:Cofiguration File Error",
    "70002:CommandFile Error",  "70003:CmdStr length Error",
    "70004:Unknown Command",    "70005:Not valid Command Line",
    "70006:Unknown CSV ID",     "70007:Unknown VL2 ID",
    "70008:File not found",     "70009:ID not found or incorrect...",
};
constexpr std::size_t kCodePrefixChars = 6;

std::string entryText(std::int32_t code) {
    const std::int64_t index = static_cast<std::int64_t>(code) - kErrEthernetOpen;
    if (index < 0 || index >= static_cast<std::int64_t>(kEngineErrorTable.size())) return {};
    return std::string(kEngineErrorTable[static_cast<std::size_t>(index)].substr(kCodePrefixChars));
}

}  // namespace

void fncLog(Engine& e, const std::string& text) {
    if (e.config.log_level >= 4) writeLog(e, 18000, "kq_Base", text);
}

void writeLog(Engine& e, std::int32_t id, const char* module, const std::string& text) {
    if (FmWriteLog(id, module, text.c_str(), e.config.data_folder.c_str()) == 0) return;
    // A log that cannot be written cannot tell so itself: the last error
    // and the command's failure lines do, as for every other file the
    // engine fails to write.
    e.failures.logCannotBeWritten(platform::joinPath(e.config.data_folder, kLogFileName), errno);
}

void reportErrorText(Engine& e, std::int32_t code, const char* module, const std::string& detail) {
    e.config.last_error = code;
    writeLog(e, code, module, entryText(code) + " : " + detail);
}

void reportErrorNumber(Engine& e, std::int32_t code, const char* module, std::int32_t number) {
    e.config.last_error = code;
    writeLog(e, code, module, entryText(code) + " : " + platform::decimal(number));
}

}  // namespace engine
