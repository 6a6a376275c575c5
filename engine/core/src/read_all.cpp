#include "engine/read_all.h"

#include <array>
#include <cstdint>

#include "engine/engine_config.h"
#include "engine/request_protocol.h"
#include "engine/tcp_link.h"
#include "engine/trace_plugin.h"
#include "engine/write_failures.h"
#include "engine/net_map_read.h"
#include "engine/record_lines.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "toolslib/zntools.h"

namespace engine {
namespace {

constexpr std::uint8_t kEndMark = 0xFF;

// The capture file of one ReadAllToText: whole 511-byte Telegrams.
struct Capture {
    platform::File file;
    std::string path;
    bool failed = false;  // a record could not be written: the text lacks it
};

Capture& capture() {
    static Capture c;
    return c;
}

bool OpenCaptureFile() {
    static std::uint32_t serial = 0;
    Capture& c = capture();
    c.path = platform::joinPath(config().data_folder,
                                "kqcap" + std::to_string(platform::clock().millis()) + "_" + std::to_string(++serial) + ".tmp");
    c.file = platform::File::open(c.path, "wb+");
    c.failed = false;
    return c.file.isOpen();
}

void CloseCaptureFile() {
    Capture& c = capture();
    c.file.close();
    platform::removeFile(c.path);
}

void WriteCapture(const records::Telegram& t) {
    Capture& c = capture();
    const records::TelegramBytes bytes = records::toBytes(t);
    if (c.failed || c.file.write(std::span<const std::uint8_t>(bytes))) return;
    // Nothing after a lost record is kept either: the text ends with the
    // records captured before it, and the read says it failed.
    c.failed = true;
    reportWriteFailure(c.path, c.file.errorCode());
}

void traceIf(const records::Telegram& t) {
    if (config().log_level >= 5) {
        const records::TelegramBytes bytes = records::toBytes(t);
        traceRequest(bytes);
    }
}

records::Telegram endRecordOf(const records::Telegram& request) {
    records::Telegram end = request;
    end.Flag = 1;
    end.Steu |= 0x1000;
    end.Data[0] = kEndMark;
    return end;
}

bool timerTwoExpired() { return UGet_Timeout_Win(1) == 2; }

}  // namespace

TargetListTable& ReadAllTargets() {
    static TargetListTable t;
    return t;
}

int WriteToTargets(const records::Telegram& request, records::Telegram& out) {
    RememberRequest(request);
    const int r = VerteileDaten(request);
    if (r == 3) {
        out = request;
        out.Flag = 1;
    } else {
        out = AnswerBuffer();
    }
    return r;
}

int SelectNodes(const records::Telegram& request, int group) {
    NetMapTables& m = netMap();
    TargetListTable& targets = ReadAllTargets();
    targets = {};
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& e = m.NetMap[node];
        if (e.DevG == 9 || e.DevG != group) continue;
        if (request.Abt != 0) {
            for (std::uint16_t dep : e.DepNo) {
                if (dep == request.Abt && (request.Ger == 0 || e.Device == request.Ger)) {
                    targets.append(node, e.Device, e.DevType, request.Abt);
                }
            }
        } else if (request.Ger == 0 && e.State != 0) {
            targets.append(node, e.Device, e.DevType, e.DepNo[0]);
        }
        // Abt 0 with a device has no rule: such a request selects nobody.
    }
    return targets.count;
}

int SendReadAll(records::Telegram& request, int place) {
    const TargetListTable& targets = ReadAllTargets();
    request.Node = netMap().engineNode;
    if (place >= 1 && place <= kMaxNodes) request.DID = targets.node[static_cast<std::size_t>(place)];
    request.Class = 0x20;
    request.Fnc = kReadAllFnc;
    traceIf(request);
    return SendRequest(request);
}

int ReadAllGroup(records::Telegram& request, int group, int last) {
    const records::Telegram end = endRecordOf(request);
    DeviceStatus(0);
    const int n = SelectNodes(request, group);
    int result;
    if (n == 0) {
        result = 2;
    } else if (SendReadAll(request, 1) != 1) {
        result = 2;
    } else {
        UGet_Timeout_Win(0);
        records::Telegram& answer = AnswerBuffer();
        for (;;) {
            answer = records::Telegram{};
            const int c = CheckResponse(answer);
            traceIf(answer);
            const bool good = c == 0 && answer.status() == 0;
            // A received end record closes the stream whatever its status: the
            // scale sends nothing after it, so waiting on would only run out
            // timer 2. A failed receive is no record at all.
            const bool isEnd = c == 0 && answer.Data[0] == kEndMark;
            if (good) {
                UGet_Timeout_Win(0);
                if (!isEnd || last == 1) WriteCapture(answer);
            }
            if (isEnd) {
                result = 0;
                break;
            }
            if (timerTwoExpired()) {
                result = 3;
                break;
            }
        }
    }
    if ((result == 2 || result == 3) && last == 1) WriteCapture(end);
    return result;
}

int ReadAllToText(const records::Telegram& request, std::string& text) {
    text.clear();
    if (!OpenCaptureFile()) return 0;
    const NetMapTables& m = netMap();
    records::Telegram work = request;
    if (m.DevGList.count < 2) {
        ReadAllGroup(work, m.DevGList.count == 0 ? 0 : m.DevGList.at[1], 1);
    } else {
        ReadAllGroup(work, m.DevGList.at[1], 0);
        work = request;
        ReadAllGroup(work, m.DevGList.at[2], 1);
    }
    Capture& c = capture();
    c.file.seek(0);
    std::array<std::uint8_t, records::kTelegramSize> bytes;
    while (c.file.readExact(bytes)) {
        records::Telegram t;
        records::fromBytes(bytes, t);
        std::string line;
        if (telegramToVl2Line(line, t) >= 0) text += line + "\n";
    }
    const bool failed = c.failed;
    CloseCaptureFile();
    return failed ? -1 : 0;
}

int ReadAllDevice(int node, records::Telegram& request, records::Telegram& out) {
    request.Node = static_cast<std::uint8_t>(node);
    request.DID = static_cast<std::uint8_t>(node);
    request.Class = 0x20;
    request.Fnc = kReadAllFnc;
    traceIf(request);
    if (SendRequest(request) != 1) return 2;
    UGet_Timeout_Win(0);
    records::Telegram& answer = AnswerBuffer();
    for (;;) {
        answer = records::Telegram{};
        const int c = CheckResponse(answer);
        if (c == 0 && answer.status() == 0) {
            out = answer;
            return 0;
        }
        if (timerTwoExpired()) return 3;
    }
}

}  // namespace engine
