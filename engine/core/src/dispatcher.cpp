#include "engine/dispatcher.h"

#include <array>
#include <string_view>

#include "basic_commands.h"
#include "engine/command.h"
#include "engine/data_folder.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "option_table.h"
#include "platform/numconv.h"
#include "records/secret_mask.h"

namespace engine {
namespace {

constexpr const char* kModule = "kq_vlsbase";
constexpr const char* kCommandModule = "kq_vlsbase:xESendCmd";
constexpr std::int32_t kCommandLogId = 30000;
constexpr std::int32_t kStateLogId = 10000;
// Commands that set the function level never reach the log.
constexpr std::string_view kFncModeKeyword = "-FNCMODE=";

constexpr std::string_view kKelsoModeKeyword = "-KELSOMODE=";
// A text without a leading "-" is a VL2 line for this option.
constexpr std::string_view kVl2Keyword = "-VKQC=";

// Entries of 100 bytes in the original table; the list ends at "0".
constexpr std::array<const char*, 3> kBugFixTable = {
    "- Bugfix table ----------------------------------------------------------",
    "- [V105R002 X1000] error no valid device 2013.06.24 kq_stm=Fnc:StmWrDLCmd",
    "0",
};

bool gateOpen(const Engine& e, Gate gate) {
    const std::int32_t level = e.config.FunctionMode;
    switch (gate) {
        case Gate::Always: return true;
        case Gate::Level1: return level >= 1;
        case Gate::Level3: return level >= 3;
        case Gate::Level4Only: return level == 4;
    }
    return false;
}

// Options are sought only up to and including the first "=": text inside a
// value (an article text, a file name) can never run another option.
std::string_view keywordPart(std::string_view command) {
    const std::size_t eq = command.find('=');
    return eq == std::string_view::npos ? command : command.substr(0, eq + 1);
}

void runOptionChain(Engine& e, const std::string& command) {
    const std::string_view keywords = keywordPart(command);
    for (const Option& option : e.options) {
        if (option.handler && gateOpen(e, option.gate) && keywords.find(option.keyword) != std::string_view::npos) {
            option.handler(e, command, option.mode);
        }
    }
}

void runVl2Line(Engine& e, const std::string& line) {
    for (const Option& option : e.options) {
        if (option.keyword == kVl2Keyword) {
            if (option.handler) option.handler(e, std::string(kVl2Keyword) + line, option.mode);
            return;
        }
    }
}

}  // namespace

void setFunctionMode(Engine& e, std::int32_t n) {
    EngineConfig& c = e.config;
    // 5 is level 4 with the OEM/ANSI conversion; no other value is checked.
    const bool withConversion = n == 5;
    c.RequestedFunctionMode = withConversion ? 4 : n;
    c.FunctionMode = c.RequestedFunctionMode;
    c.OemToAnsi_mode = withConversion ? 1 : 0;
}

void setKelsoMode(Engine& e, std::int32_t n) {
    EngineConfig& c = e.config;
    if (n == 1) {
        c.kelso_mode = 1;
        c.FunctionMode = 0;
        c.RequestedFunctionMode = 0;
    } else {
        c.kelso_mode = 0;
    }
}

const char* bugFixEntry(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= kBugFixTable.size()) return kBugFixTable.back();
    return kBugFixTable[static_cast<std::size_t>(i)];
}

const char* xESendCmd(Engine& e, const std::string& command) {
    EngineConfig& c = e.config;
    beginCall(e);
    if (c.log_level >= 5) loadTracePlugin(e, 1);

    // The log shows the command on one line and without the wireless
    // configuration's passwords and keys, whatever form it takes.
    if (command.find(kFncModeKeyword) == std::string::npos)
        writeLog(e, kCommandLogId, kCommandModule, records::loggableText(command));

    std::string& response = e.response;
    response = "Unknown Command " + command;
    if (command.size() >= kMaxCommandChars) {
        // Refused without a log line of its own; the command is logged above.
        c.last_error = kErrCmdLength;
        response = "Command string to long " + command;
    } else if (command.empty() || command.front() != '-') {
        runVl2Line(e, command);
    } else {
        runOptionChain(e, command);
    }

    writeLog(e, kStateLogId, kModule, "xESendCmd 0:" + platform::decimal(e.openFileCount));
    // An inner call made by a handler (a view sending commands back) has
    // overwritten both texts by now; the outer handler set its answer after
    // it, so the caller of the outer command receives the outer answer.
    e.returned = response;
    // log_level is read again: the command may have changed it.
    if (c.log_level >= 5) loadTracePlugin(e, 0);
    return e.returned.c_str();
}

const char* kqVelaCmd(Engine& e, const char* command) {
    // A copy of its own: the caller may pass the previous answer, which the
    // dispatcher overwrites.
    const std::string text = command ? command : "";
    // The sister-brand switch comes first, so that the data folder of this
    // very command is already the sister brand's.
    if (keywordPart(text).find(kKelsoModeKeyword) != std::string_view::npos) kelsoModeCmd(e, text);
    return xESendCmd(e, text);
}

}  // namespace engine
