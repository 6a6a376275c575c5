/*
 * Fetches whole sets of records that a scale streams in answer to one request, and also holds a
 * plain write and a read of one device. For the text form the records of one or two device groups
 * go through a temporary capture file, which is then rewound, decoded line by line and removed.
 * The target list, the capture file and its failure mark live in e.readAll, while each received
 * record passes through e.protocol.answer, so these reads share one receive buffer with the
 * request protocol.
 */
#include "engine/read_all.h"

#include <array>
#include <cstdint>
#include "engine/engine.h"

#include "engine/engine_config.h"
#include "engine/net_map_read.h"
#include "engine/record_lines.h"
#include "engine/request_protocol.h"
#include "engine/tcp_link.h"
#include "engine/trace_plugin.h"
#include "engine/write_failures.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/safe_open.h"
#include "records/read_all_stream.h"
#include "toolslib/zntools.h"

namespace engine {
namespace {

bool OpenCaptureFile(Engine& e) {
    ReadAllState& c = e.readAll;
    // The serial keeps two captures apart that start within the same millisecond.
    c.path = platform::joinPath(e.config.data_folder, "kqcap" + std::to_string(platform::clock().millis()) + "_" +
                                                          std::to_string(++c.serial) + ".tmp");
    int error = 0;
    c.file = platform::openNoFollow(c.path, "wb+", 0666, &error);
    c.failed = false;
    if (!c.file.isOpen()) e.failures.cannotWrite(c.path, error);
    return c.file.isOpen();
}

void CloseCaptureFile(Engine& e) {
    ReadAllState& c = e.readAll;
    // Closed before it is removed, because Windows does not normally delete a file that is still
    // open.
    c.file.close();
    platform::removeFile(c.path);
}

void WriteCapture(Engine& e, const records::Telegram& t) {
    ReadAllState& c = e.readAll;
    const records::TelegramBytes bytes = records::toBytes(t);
    if (c.failed || c.file.write(std::span<const std::uint8_t>(bytes))) return;
    // Nothing after a lost record is kept either: the text ends with the
    // records captured before it, and the read says it failed.
    c.failed = true;
    e.failures.cannotWrite(c.path, c.file.errorCode());
}

void traceIf(Engine& e, const records::Telegram& t) {
    if (e.config.log_level >= 5) {
        const records::TelegramBytes bytes = records::toBytes(t);
        traceRequest(e, bytes);
    }
}

bool timerTwoExpired() { return UGet_Timeout_Win(1) == 2; }

}  // namespace

// The request must be remembered first, since VerteileDaten sends the remembered copy and relies
// on the installed sink to clear the pending mark. Result 3, no good answer, hands back the
// request itself with Flag 1; any other result hands back the last answer received.
int WriteToTargets(Engine& e, const records::Telegram& request, records::Telegram& out) {
    RememberRequest(e, request);
    const int r = VerteileDaten(e, request);
    if (r == 3) {
        out = request;
        out.Flag = 1;
    } else {
        out = e.protocol.answer;
    }
    return r;
}

// Fills the target list for one device group and returns its length. With a department, a node is
// added for each matching DepNo, narrowed by the device number if one is given. Without either,
// each node of the group whose State is not 0 is added with its first department. Group 9 is never
// selected.
int SelectNodes(Engine& e, const records::Telegram& request, int group) {
    NetMapTables& m = e.netMap;
    TargetListTable& targets = e.readAll.targets;
    targets = {};
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        // The node number is used as an index into NetMap, so empty and out-of-range entries have
        // to be skipped here.
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& entry = m.NetMap[node];
        if (entry.DevG == 9 || entry.DevG != group) continue;
        if (request.Abt != 0) {
            for (std::uint16_t dep : entry.DepNo) {
                if (dep == request.Abt && (request.Ger == 0 || entry.Device == request.Ger)) {
                    targets.append(node, entry.Device, entry.DevType, request.Abt);
                }
            }
        } else if (request.Ger == 0 && entry.State != 0) {
            targets.append(node, entry.Device, entry.DevType, entry.DepNo[0]);
        }
        // Abt 0 with a device has no rule: such a request selects nobody.
    }
    return targets.count;
}

// A place outside 1 to kMaxNodes leaves the DID as the caller set it. Returns the result of
// SendRequest, where 1 means sent.
int SendReadAll(Engine& e, records::Telegram& request, int place) {
    const TargetListTable& targets = e.readAll.targets;
    request.Node = e.netMap.engineNode;
    if (place >= 1 && place <= kMaxNodes) request.DID = targets.node[static_cast<std::size_t>(place)];
    request.Class = 0x20;
    request.Fnc = kReadAllFnc;
    traceIf(e, request);
    return SendRequest(e, request);
}

// Returns 0 once an end record arrives, 2 if no node was selected or the send failed, and 3 if
// timer 2 ran out. Pass last as 1 only for the final group, because that call alone may write an
// end record.
int ReadAllGroup(Engine& e, records::Telegram& request, int group, int last) {
    // Built before the send, which overwrites Node, DID, Class and Fnc of the request.
    const records::Telegram end = records::engineEndRecord(request);
    DeviceStatus(e, 0);
    const int n = SelectNodes(e, request, group);
    int result;
    if (n == 0) {
        result = 2;
    } else if (SendReadAll(e, request, 1) != 1) {
        result = 2;
    } else {
        UGet_Timeout_Win(0);
        records::Telegram& answer = e.protocol.answer;
        for (;;) {
            answer = records::Telegram{};
            const int c = CheckResponse(e, answer);
            traceIf(e, answer);
            const bool good = c == 0 && answer.status() == 0;
            // A received end record closes the stream whatever its status: the
            // scale sends nothing after it, so waiting on would only run out
            // timer 2. A failed receive is no record at all.
            const bool isEnd = c == 0 && records::isEndRecord(answer);
            if (good) {
                // Restarting the timer at each good record makes it limit the gap between records,
                // not the length of the whole stream.
                UGet_Timeout_Win(0);
                if (!isEnd || last == 1) WriteCapture(e, answer);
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
    // A final group that failed still gets an end record, made from the request. With two groups,
    // the first one's end is held back, so the text never carries more than one.
    if ((result == 2 || result == 3) && last == 1) WriteCapture(e, end);
    return result;
}

int ReadAllToText(Engine& e, const records::Telegram& request, std::string& text) {
    text.clear();
    if (!OpenCaptureFile(e)) return 0;
    const NetMapTables& m = e.netMap;
    records::Telegram work = request;
    if (m.DevGList.count < 2) {
        ReadAllGroup(e, work, m.DevGList.count == 0 ? 0 : m.DevGList.at[1], 1);
    } else {
        ReadAllGroup(e, work, m.DevGList.at[1], 0);
        // The first group's send has changed the working copy, so the second starts again from the
        // caller's request.
        work = request;
        ReadAllGroup(e, work, m.DevGList.at[2], 1);
    }
    ReadAllState& c = e.readAll;
    c.file.seek(0);
    std::array<std::uint8_t, records::kTelegramSize> bytes;
    // Reads whole telegrams only; the loop stops at the end of the file or at an incomplete last
    // record.
    while (c.file.readExact(bytes)) {
        records::Telegram t;
        records::fromBytes(bytes, t);
        std::string line;
        if (telegramToVl2Line(e, line, t) >= 0) text += line + "\n";
    }
    const bool failed = c.failed;
    CloseCaptureFile(e);
    return failed ? -1 : 0;
}

// Takes just the first good answer and leaves the rest of a stream unread. Unlike SendReadAll it
// puts the asked node, not the engine's own, into Node as well. The timer is started once, so bad
// answers do not extend the wait. Returns 0, 2 for a failed send or 3 for a timeout, and sets out
// only on 0.
int ReadAllDevice(Engine& e, int node, records::Telegram& request, records::Telegram& out) {
    request.Node = static_cast<std::uint8_t>(node);
    request.DID = static_cast<std::uint8_t>(node);
    request.Class = 0x20;
    request.Fnc = kReadAllFnc;
    traceIf(e, request);
    if (SendRequest(e, request) != 1) return 2;
    UGet_Timeout_Win(0);
    records::Telegram& answer = e.protocol.answer;
    for (;;) {
        answer = records::Telegram{};
        const int c = CheckResponse(e, answer);
        if (c == 0 && answer.status() == 0) {
            out = answer;
            return 0;
        }
        if (timerTwoExpired()) return 3;
    }
}

}  // namespace engine
