#include "clone_mode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/device_check.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/file_send.h"
#include "engine/list_reads.h"
#include "engine/record_lines.h"
#include "engine/runner.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/safe_open.h"
#include "records/field_routines.h"
#include "records/secret_mask.h"
#include "records/telegram.h"
#include "records/vl2_codec.h"

namespace engine {
namespace {

constexpr const char* kEndText = "End of Clone Mode";
constexpr const char* kInvalidText = "Not valid values";
constexpr const char* kSendModule = "kq_vlsmain:kQSendCloneFile";
constexpr std::size_t kValueAt = 7;  // behind the seven characters of "-CLORN=" and its sisters
constexpr int kWriteSource = 5;
constexpr int kWriteAll = 6;

// The record IDs a clone read lists, in this order, each with the letter
// that decides when: B every read, K every read of a device with device
// type flags, S modes 1 and 2, P mode 2.
struct CloneId {
    char letter;
    int ken;
};
constexpr CloneId kCloneIdList[] = {
    {'P', 200}, {'S', 290}, {'S', 279}, {'S', 201}, {'B', 277}, {'K', 246}, {'B', 202}, {'B', 315}, {'B', 316},
    {'B', 285}, {'B', 261}, {'B', 203}, {'B', 204}, {'B', 205}, {'B', 206}, {'B', 207}, {'B', 208}, {'B', 209},
    {'B', 210}, {'B', 211}, {'B', 212}, {'B', 213}, {'B', 214}, {'B', 215}, {'B', 216}, {'B', 217}, {'B', 218},
    {'B', 219}, {'B', 220}, {'B', 221}, {'K', 222}, {'B', 223}, {'B', 224}, {'B', 229}, {'B', 237}, {'B', 239},
    {'B', 243}, {'K', 250}, {'B', 253}, {'K', 256}, {'B', 260}, {'B', 262}, {'B', 274}, {'B', 275}, {'K', 276},
    {'K', 280}, {'B', 281}, {'K', 283}, {'B', 291}, {'B', 292}, {'B', 293}, {'B', 294}, {'B', 295}, {'B', 296},
    {'B', 300}, {'B', 301}, {'B', 302}, {'B', 303}, {'B', 306}, {'B', 308}, {'B', 309}, {'B', 312}, {'B', 317},
};
static_assert(std::size(kCloneIdList) == 63);

// The network configuration: copied only to the device it was read from,
// where it goes as the primary configuration.
constexpr int kConfigurationKen = 200;

// Where each field of a VL2 line stands (counted from 0).
constexpr std::size_t kTypeAt = 0;
constexpr std::size_t kKenAt = 1;
constexpr std::size_t kSteuAt = 6;
constexpr std::size_t kAbtAt = 10;
constexpr std::size_t kGerAt = 14;
constexpr std::size_t kHeadChars = 16;

std::string twoDigits(int device) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", device);
    return text;
}

std::string readFilePath(const Engine& e, int device) {
    return platform::joinPath(e.config.data_folder, "CloR_" + twoDigits(device) + "_out.kqf");
}
std::string writeFilePath(const Engine& e, int device) {
    return platform::joinPath(e.config.data_folder, "CloW_" + twoDigits(device) + "_in.kqf");
}
std::string responseFilePath(const Engine& e, int device) {
    return platform::joinPath(e.config.data_folder, "CloW_" + twoDigits(device) + "_rsp.kqf");
}

// Progress goes to the caller's callback only, never as a trace datagram.
void progress(Engine& e, int device) { e.report.eventFunc(("Dev : " + twoDigits(device) + "\n").c_str()); }

bool takes(int mode, char letter, bool deviceTypeFlags) {
    switch (letter) {
        case 'B': return true;
        case 'K': return deviceTypeFlags;
        case 'S': return mode == 1 || mode == 2;
        case 'P': return mode == 2;
        default: return false;
    }
}

// The lines of a text file as read in text mode, each whole whatever its
// length (label designs and keyboard layouts run past 511 characters), with
// only its line end taken off; a last line without a line end counts too.
std::vector<std::string> wholeLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A command or response file of the send, counted in the engine's
// open-file count while it is open. The response file is an output: a link
// planted under its name is not followed.
class CountedFile {
public:
    CountedFile(Engine& e, const std::string& path, std::string_view mode)
        : m_engine(e),
          m_path(path),
          m_file(mode.front() == 'r' ? platform::File::open(path, mode) : platform::openNoFollow(path, mode)) {
        if (m_file.isOpen()) ++m_engine.openFileCount;
    }
    ~CountedFile() { close(); }
    CountedFile(const CountedFile&) = delete;
    CountedFile& operator=(const CountedFile&) = delete;
    bool isOpen() const { return m_file.isOpen(); }
    std::string readAll() { return m_file.readAll(); }
    void write(const std::string& text) {
        if (!m_file.write(text)) m_engine.failures.cannotWrite(m_path, m_file.errorCode());
    }
    void close() {
        if (!m_file.isOpen()) return;
        if (!m_file.flush()) m_engine.failures.cannotWrite(m_path, m_file.errorCode());
        m_file.close();
        --m_engine.openFileCount;
    }

private:
    Engine& m_engine;
    std::string m_path;
    platform::File m_file;
};

// A clone file is written whole, in text mode: one that cannot be written
// keeps what it held and is reported.
bool writeWhole(Engine& e, const std::string& path, const std::string& text) {
    ++e.openFileCount;
    const platform::WriteStatus status = platform::writeFile(path, text, true);
    --e.openFileCount;
    if (!status) e.failures.cannotWrite(path, status.error);
    return static_cast<bool>(status);
}

// One read-file line as the target's command line: a write (type 0,
// control word 0000) to the target alone. False when the line is not
// copied: an empty line, the status line of a list that found no valid
// record (it carries no record, and written it would store an empty one),
// and the network configuration of another device. A line shorter than its
// head cannot become a command; it is copied as it stands, so that the
// send answers it as a line that does not convert and the response file
// shows it.
bool commandLine(std::string& line, int target) {
    if (line.empty()) return false;
    if (line.size() < kHeadChars) return true;
    if (line[kSteuAt] != '0') return false;
    const int ken = TextFieldInt(std::string_view(line).substr(kKenAt), 5);
    line[kTypeAt] = '0';
    line.replace(kSteuAt, 4, "0000");
    if (!keepsLineDepartment(ken)) line.replace(kAbtAt, 4, "0000");
    if (ken != kConfigurationKen) line.replace(kGerAt, 2, "00");
    return ken != kConfigurationKen || line.compare(kGerAt, 2, twoDigits(target)) == 0;
}

// A field of "-CLOWS=" as a number: decimal digits after an optional sign
// and nothing else. An empty field or a word would read as device 0.
std::optional<int> numberField(const std::string& text) {
    std::size_t used = 0;
    const std::int32_t value = platform::strtol32(text, 10, &used);
    if (used == 0 || used != text.size()) return std::nullopt;
    return value;
}

// A device number of a clone value: 0 (every device, or no send) or a
// device whose address exists; a device that is sent to must have one.
bool validDevice(const Engine& e, int device, bool sentTo) {
    if (device == 0) return true;
    if (device < kFirstScaleDevice || device > kLastScaleDevice) return false;
    return !sentTo || deviceAddressable(e, device);
}

}  // namespace

void CloneReadDevice(Engine& e, int mode, int device, std::string& text) {
    const bool flags = DeviceFlag(e, device) == 1;
    std::string lines;
    for (const CloneId& id : kCloneIdList) {
        if (!takes(mode, id.letter, flags)) continue;
        std::string line = records::BuildListRequestLine(id.ken);
        records::Telegram request;
        if (vl2LineToTelegram(e, line, request) < 0) continue;
        e.lists.CloneReadActive = 1;
        StmListCmd(e, id.ken, device, kOutputVl2, request, text);
        e.lists.CloneReadActive = 0;
        // A list's last line has no line end of its own; without one the
        // next list's first line would run on in the same line.
        lines += text;
        if (!text.empty() && text.back() != '\n') lines += '\n';
    }
    writeWhole(e, readFilePath(e, device), lines);
}

void CloneRead(Engine& e, int mode, int device, std::string& text) {
    text.clear();
    CloneDeviceList(e);
    if (device == 0) {
        for (int d = kFirstScaleDevice; d <= kLastScaleDevice; ++d) {
            if (e.lists.CloneNodes[static_cast<std::size_t>(d)] == 0) continue;
            progress(e, d);
            CloneReadDevice(e, mode, d, text);
        }
    } else {
        progress(e, device);
        CloneReadDevice(e, mode, device, text);
    }
    text = kEndText;
}

void CloneWriteDevice(Engine& e, int /*mode*/, int source, int target, std::string& text) {
    text = kEndText;
    const std::optional<std::string> read = platform::readFile(readFilePath(e, source), true);
    if (!read) return;
    std::string commands;
    for (std::string& line : wholeLines(*read)) {
        if (commandLine(line, target)) commands += line + "\n";
    }
    // A command file that could not be written is not sent: the one left
    // by an earlier clone write would carry other data.
    if (!writeWhole(e, writeFilePath(e, target), commands) || target == 0) return;
    kQSendCloneFile(e, "-I" + writeFilePath(e, target), "-O" + responseFilePath(e, target), target);
    // The send leaves each line's answer in the engine's response, which
    // may be the text itself.
    text = kEndText;
}

void CloneWriteAll(Engine& e, int mode, std::string& text) {
    text.clear();
    CloneDeviceList(e);
    for (int d = kFirstScaleDevice; d <= kLastScaleDevice; ++d) {
        if (e.lists.CloneNodes[static_cast<std::size_t>(d)] == 0) continue;
        progress(e, d);
        CloneWriteDevice(e, mode, d, d, text);
    }
    text = kEndText;
}

int kQSendCloneFile(Engine& e, const std::string& in, const std::string& out, int target) {
    const std::string inPath = in.substr(std::min<std::size_t>(2, in.size()));
    const std::string outPath = out.substr(std::min<std::size_t>(2, out.size()));
    CountedFile commands(e, inPath, "rt");
    if (!commands.isOpen()) {
        reportErrorText(e, kErrFileNotFound, kSendModule, inPath);
        return -1;
    }
    CountedFile response(e, outPath, "wt");
    if (!response.isOpen()) {
        reportErrorText(e, kErrFileNotFound, kSendModule, outPath);
        return -1;
    }
    const auto device = static_cast<std::uint8_t>(target);
    for (std::string& line : wholeLines(commands.readAll())) {
        if (e.config.log_level >= 3) writeLog(e, 20000, kSendModule, "CmdStr: " + records::loggableText(line));
        e.response.clear();
        records::Telegram request;
        const bool configuration =
            TextFieldInt(std::string_view(line).substr(std::min(kKenAt, line.size())), 5) == kConfigurationKen &&
            target != 0;
        // Nothing to send: a line that gives no request must not go out as
        // an empty record, nor restart a scale with a configuration made
        // of whatever the line held.
        if ((configuration ? ParseDepConfig(line, request) : vl2LineToTelegram(e, line, request)) < 0) {
            response.write(std::string(kNotConvertedLine) + "\n");
            continue;
        }
        if (request.Ken == 2) {
            SendPrimaryConfig(e, 2, kOutVl2, device, request, e.response);
        } else {
            DepartmentFill(e, request.Ken, kOutVl2, device, request, e.response);
        }
        response.write(e.response + "\n");
    }
    return 0;
}

void CloneCmd(Engine& e, const std::string& command, int mode) {
    writeLog(e, 10000, "Clone Mode", records::loggableText(command));
    e.separator = ';';
    const std::string value = command.substr(std::min(kValueAt, command.size()));
    bool valid = false;
    int device = 0, source = 0, target = 0;
    if (mode == kWriteSource) {
        const std::optional<int> from = numberField(records::GetCsvField(value, 1, ';'));
        const std::optional<int> to = numberField(records::GetCsvField(value, 2, ';'));
        source = from.value_or(0);
        target = to.value_or(0);
        valid = records::CountCsvFields(value, ';') == 2 && from && to && validDevice(e, source, false) &&
                validDevice(e, target, true);
    } else {
        device = platform::atoi32(value);
        valid = validDevice(e, device, mode != kWriteAll);
    }
    if (!valid) {
        e.response = kInvalidText;
        return;
    }
    switch (mode) {
        case 0:
        case 1:
        case 2: CloneRead(e, mode, device, e.response); break;
        case kWriteSource: CloneWriteDevice(e, mode, source, target, e.response); break;
        case kWriteAll: CloneWriteAll(e, mode, e.response); break;
        default: break;
    }
    e.response = e.failures.appendedTo(e.response);
}

}  // namespace engine
