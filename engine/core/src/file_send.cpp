// The frames of the two file-send entries: data folder, program list, log
// lines and the checks of their arguments. Running the command file's lines
// against the scales (kQVelaSendFile) is not built yet; until it is, a send
// that gets that far answers as one whose command file does not open
// (error 70008, state -2).
#include "engine/file_send.h"
#include "engine/engine.h"

#include <string>

#include "engine/data_folder.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/trace_plugin.h"
#include "engine/write_failures.h"
#include "platform/numconv.h"
#include "platform/paths.h"

namespace engine {
namespace {

constexpr const char* kModule = "kq_vlsbase";

// "<name> %d:%d" with the state and the count of open files.
std::string stateLine(const Engine& e, const char* name, std::int32_t state) {
    return std::string(name) + " " + platform::decimal(state) + ":" + platform::decimal(e.openFileCount);
}

// The send of a parameter text "C<command file>;R<response file>...".
std::int32_t kQVelaSendFile(Engine& e, const std::string& commandFile) {
    reportErrorText(e, kErrFileNotFound, "kq_vlsmain:kQSendDataFile", commandFile);
    return -2;
}

}  // namespace

std::int32_t xESendFile(Engine& e, const char* commandFile, const char* responseFile, const char* workFolder,
                        const char* address) {
    const std::string command = commandFile ? commandFile : "";
    const std::string response = responseFile ? responseFile : "";
    beginCall(e);
    if (e.config.log_level >= 5) loadTracePlugin(e, 1);
    const std::string version = std::string("kQVela : ") + kVersionText;
    writeLog(e, 10000, kModule, version);
    writeLog(e, 10000, "kq_vlsbase:xESendFile", "Start of Transaction");

    std::int32_t state;
    if (command.empty() || response.empty()) {
        state = -3;
    } else {
        writeLog(e, 10010, "kq_vlsbase:SendFileCmd", command);
        writeLog(e, 10011, "kq_vlsbase:SendFileRsp", response);
        writeLog(e, 10012, "kq_vlsbase:SendFilePath", workFolder ? workFolder : "");
        writeLog(e, 10013, "kq_vlsbase:SendFileAddr", address ? address : "");
        if (!platform::pathExists(command)) {
            writeLog(e, 10000, kModule, "xESendFile Cmd file not found :" + command);
            state = -4;
        } else {
            state = kQVelaSendFile(e, command);
        }
    }

    writeLog(e, 10000, kModule, version);
    writeLog(e, 10000, kModule, stateLine(e, "xESendFileState", state));
    writeLog(e, 10000, "kq_vlsbase:xESendFile", "End of Transaction");
    if (e.config.log_level >= 5) loadTracePlugin(e, 0);
    return state;
}

std::int32_t xEVlethnet(Engine& e, const char* text) {
    const std::string t = text ? text : "";
    std::int32_t state = -1;
    beginCall(e);
    if (t.size() > 1) {
        const auto i = t.find("-i");
        const auto o = t.find("-o");
        if (i == std::string::npos || o == std::string::npos) {
            reportErrorText(e, kErrNotValidCommandLine, "kq_vlsbase:xEVlethnet", t);
        } else {
            // The command file stands between "-i" and the separator before "-o".
            const std::size_t start = i + 2;
            const std::size_t end = o > start ? o - 1 : start;
            state = kQVelaSendFile(e, t.substr(start, end > start ? end - start : 0).substr(0, 253));
        }
    }
    writeLog(e, 10000, kModule, stateLine(e, "xEVlethnetState", state));
    return state;
}

}  // namespace engine
