// The file send: the two export bodies check their arguments and build the
// send parameter text; kQVelaSendFile opens the connections and runs the
// command file's lines through the telegram runner into the response file.
#include "engine/file_send.h"
#include "engine/engine.h"

#include <cstdio>
#include <string>

#include "engine/config_items.h"
#include "engine/connections.h"
#include "engine/data_folder.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/list_reads.h"
#include "engine/record_lines.h"
#include "engine/runner.h"
#include "engine/trace_plugin.h"
#include "engine/write_failures.h"
#include "platform/clock.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/safe_open.h"
#include "records/field_routines.h"
#include "records/secret_mask.h"

namespace engine {
namespace {

constexpr const char* kModule = "kq_vlsbase";
constexpr std::size_t kLineChars = 1024;   // one read of the command file: 1023 characters
constexpr std::uint32_t kLinePauseMs = 2;  // paces the scales between two lines
constexpr std::size_t kVl2Start = 6;       // "-VKQC=" before the line
constexpr std::size_t kSwitchPartChars = 255;

// "<name> %d:%d" with the state and the count of open files.
std::string stateLine(const Engine& e, const char* name, std::int32_t state) {
    return std::string(name) + " " + platform::decimal(state) + ":" + platform::decimal(e.openFileCount);
}

struct SendParameters {
    std::string command, response, work = "DEFAULT", address;
    bool hasAddress = false;
};

SendParameters parse(Engine& e, const std::string& text) {
    e.separator = ';';
    SendParameters p;
    const int n = records::CountCsvFields(text, ';');
    for (int i = 1; i <= n; ++i) {
        const std::string field = records::GetCsvField(text, i, ';');
        if (field.empty()) continue;
        const std::string value = field.substr(1);
        switch (field[0]) {
            case 'C': p.command = value; break;
            case 'R': p.response = value; break;
            // An empty work folder or address, as the export passes when it was
            // given none, keeps the standard folder and the configured address.
            case 'W': p.work = value.empty() ? "DEFAULT" : value; break;
            case 'I':
                p.address = value;
                p.hasAddress = !value.empty();
                break;
            default: break;
        }
    }
    return p;
}

// The record ID of a command text: the digits of characters 7 to 11, as
// many of them as the text has (a short line has ID 0).
std::int32_t recordIdOf(const std::string& command) {
    std::int32_t id = 0;
    for (std::size_t i = kVl2Start + 1; i < command.size() && i < kVl2Start + 6; ++i) {
        const char c = command[i];
        if (c < '0' || c > '9') break;
        id = id * 10 + (c - '0');
    }
    return id;
}

void stripLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

}  // namespace

Vl2Run runVl2Command(Engine& e, const std::string& command, std::int32_t outputMode) {
    const std::int32_t id = recordIdOf(command);
    if (CheckKenID(e, id) != 0) {
        e.response = "Unknown kQ ID = " + platform::decimal(id);
        writeLog(e, 10000, kModule, e.response);
        return Vl2Run::UnknownId;
    }
    std::string line = command.substr(std::min(kVl2Start, command.size()));
    records::Telegram request;
    // A line that does not convert leaves no request: nothing is sent.
    if (vl2LineToTelegram(e, line, request) < 0) {
        reportErrorNumber(e, kErrIdNotFound, "kq_vlsmain:kQSendFile", id);
        return Vl2Run::NotConverted;
    }
    kQVelaXCmd(e, id, outputMode, request, e.response);
    return Vl2Run::Ran;
}

std::int32_t kQSendFile(Engine& e, const std::string& command, platform::File& response) {
    switch (runVl2Command(e, command, kOutVl2)) {
        case Vl2Run::UnknownId: return 0;
        case Vl2Run::NotConverted: response.write(std::string(kNotConvertedLine) + "\n"); return -1;
        case Vl2Run::Ran: break;
    }
    response.write(e.response + "\n");
    return 0;
}

std::int32_t kQSendDataFile(Engine& e, const std::string& commandArg, const std::string& responseArg) {
    const std::string commandPath = commandArg.substr(std::min<std::size_t>(2, commandArg.size()));
    const std::string responsePath = responseArg.substr(std::min<std::size_t>(2, responseArg.size()));
    platform::File commands = platform::File::open(commandPath, "rt");
    if (!commands.isOpen()) {
        reportErrorText(e, kErrFileNotFound, "kq_vlsmain:kQSendDataFile", commandPath);
        return -2;
    }
    ++e.openFileCount;
    platform::File response = platform::openNoFollow(responsePath, "wt");
    if (!response.isOpen()) {
        reportErrorText(e, kErrFileNotFound, "kq_vlsmain:kQSendDataFile", responsePath);
        commands.close();
        --e.openFileCount;
        return -3;
    }
    ++e.openFileCount;
    std::int32_t state = -1;
    while (std::optional<std::string> read = commands.gets(kLineChars)) {
        std::string line = std::move(*read);
        stripLineEnd(line);
        // Each line starts from an empty answer: a line whose routine answers
        // nothing must not repeat the line before.
        e.response.clear();
        if (kQSendFile(e, "-VKQC=" + line, response) != -1) state = 0;
        if (e.config.log_level >= 3) {
            writeLog(e, 20000, "kq_vlsmain:kQSendDataFile", "CmdStr: " + records::loggableText(line));
        }
        platform::clock().sleepMs(kLinePauseMs);
    }
    if (!response.flush()) e.failures.cannotWrite(responsePath, response.errorCode());
    response.close();
    commands.close();
    e.openFileCount -= 2;
    return state;
}

std::int32_t kQVelaSendFile(Engine& e, const std::string& parameters) {
    const SendParameters p = parse(e, parameters);
    setupDataFolder(e, p.work);
    if (p.hasAddress) {
        ChangeIPAddr(e, p.address);
        clampDeviceRange(e);
    }
    if (OpenEthnet(e, e.config.ini_file, "") != 0) {
        reportErrorText(e, kErrEthernetOpen, "kq_vlsmain:kQVelaSendFile", e.config.ip_offset);
        return -1;
    }
    const std::int32_t state = kQSendDataFile(e, "-I" + p.command, "-O" + p.response);
    std::printf("Done %d\n", state);
    std::fflush(stdout);
    CloseEthnet(e);
    return state;
}

std::int32_t xESendFile(Engine& e, const char* commandFile, const char* responseFile, const char* workFolder,
                        const char* address) {
    const std::string command = commandFile ? commandFile : "";
    const std::string response = responseFile ? responseFile : "";
    const std::string work = workFolder ? workFolder : "";
    const std::string addr = address ? address : "";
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
        writeLog(e, 10012, "kq_vlsbase:SendFilePath", work);
        writeLog(e, 10013, "kq_vlsbase:SendFileAddr", addr);
        if (!platform::pathExists(command)) {
            writeLog(e, 10000, kModule, "xESendFile Cmd file not found :" + command);
            state = -4;
        } else {
            state = kQVelaSendFile(e, "C" + command + ";R" + response + ";W" + work + ";I" + addr);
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
        // "-o" before "-i", or nothing between the two, names no command
        // file. The command file stands between "-i" and the separator
        // before "-o"; a part longer than 255 characters with its switch is
        // refused, as a cut path could name another file.
        const bool valid = i != std::string::npos && o != std::string::npos && o > i + 3 &&
                           o - 1 - i <= kSwitchPartChars && t.size() - o <= kSwitchPartChars;
        if (!valid) {
            reportErrorText(e, kErrNotValidCommandLine, "kq_vlsbase:xEVlethnet", t);
        } else {
            state = kQVelaSendFile(e, "C" + t.substr(i + 2, o - 1 - (i + 2)) + ";R" + t.substr(o + 2));
        }
    }
    writeLog(e, 10000, kModule, stateLine(e, "xEVlethnetState", state));
    return state;
}

void sendFileCmd(Engine& e, const std::string& command, int) {
    const std::string value = command.substr(std::min(command.size(), std::string_view("-SENDFILE=").size()));
    if (value.empty()) {
        e.response = "no valid parameters";
        return;
    }
    if (e.config.tcp_result != 0) {
        e.response = "Ethernet Open Error";
        return;
    }
    e.response = platform::decimal(kQVelaSendFile(e, value));
}

}  // namespace engine
