#include "engine/request_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/engine.h"

#include "engine/engine_config.h"
#include "engine/net_map.h"
#include "engine/report_channel.h"
#include "engine/tcp_link.h"
#include "engine/trace_plugin.h"
#include "link_text.h"
#include "platform/clock.h"
#include "records/kenid_attributes.h"
#include "toolslib/zntools.h"
#include "window_exchange.h"

namespace engine {
namespace {

constexpr int kKeyBytes = records::kMaxMergeKeyLength;

records::Telegram& copyRemembered(Engine& e, records::Telegram& buffer, int /*place*/) {
    buffer = e.protocol.remembered;
    return buffer;
}

void clearWritePending(Engine& e, const records::Telegram& /*answer*/) { e.protocol.writePending = 0; }

void trace(Engine& e, const records::Telegram& t) {
    if (e.config.log_level >= 5) {
        const records::TelegramBytes bytes = records::toBytes(t);
        traceRequest(e, bytes);
    }
}

void traceAnswer(Engine& e) { trace(e, e.protocol.answer); }

bool timerOneExpired() { return Get_Timeout_Win(1) == 2; }

std::uint8_t* keyAt(records::Telegram& t, const MergeKeyInfo& k) { return t.Data.data() + k.offset; }

}  // namespace

void RememberRequest(Engine& e, const records::Telegram& request) {
    e.protocol.remembered = request;
    e.protocol.source = &copyRemembered;
    e.protocol.sink = &clearWritePending;
}

int SendToTarget(Engine& e, records::Telegram& request, int place) {
    NetMapTables& m = e.netMap;
    const auto code = records::functionCode(records::KenIdAttribute(m.kenIds, request, 'D'));
    // An ID without an entry has no function code; it goes out with 0.
    request.Fnc = code.value_or(0);
    request.Node = m.engineNode;
    if (place >= 1 && place <= kMaxNodes) {
        const auto p = static_cast<std::size_t>(place);
        request.DID = m.TargetList.node[p];
        request.Ger = m.TargetList.device[p];
        if (request.Ken != 236 && request.Steu != 0x0C00 && !e.protocol.keepDepartment) {
            request.Abt = m.TargetList.department[p];
        }
    }
    request.Class = 0x20;
    trace(e, request);
    return SendRequest(e, request);
}

bool goodAnswer(const Engine& e, int received, const records::Telegram& request) {
    const records::Telegram& a = e.protocol.answer;
    return received == 0 && a.status() == 0 && a.Ken == request.Ken;
}

bool currentTarget(const Engine& e, std::uint8_t node) {
    if (node < 1 || node > kMaxNodes) return false;
    const TargetListTable& t = e.netMap.TargetList;
    for (int k = 1; k <= t.count; ++k) {
        if (t.node[static_cast<std::size_t>(k)] == node) return true;
    }
    return false;
}

void WindowUser::sent(Engine&, bool) { Get_Timeout_Win(0); }

bool WindowUser::waitOver(Engine&) { return timerOneExpired(); }

namespace {

// The devices a window waits on, with the record ID each was asked for.
struct Awaited {
    std::array<std::uint16_t, kMaxDevices + 1> ken{};
    std::array<bool, kMaxDevices + 1> waiting{};
    std::array<bool, kMaxDevices + 1> misfit{};  // answered, but not to this request

    void sent(const records::Telegram& request) {
        if (request.DID < 1 || request.DID > kMaxDevices) return;
        waiting[request.DID] = true;
        ken[request.DID] = request.Ken;
    }
    // At the end of the wait: the names of the devices still waited on, as
    // "2, 5". A device that did answer, only never fitting the request (a
    // scale that repeats a record, or answers another record ID), owes
    // nothing more: it is not reset as a silent one would be at its next
    // request.
    std::string endWait(Engine& e) const {
        std::string text;
        for (int d = 1; d <= kMaxDevices; ++d) {
            const auto at = static_cast<std::size_t>(d);
            if (!waiting[at]) continue;
            if (!text.empty()) text += ", ";
            text += std::to_string(d);
            if (misfit[at]) {
                text += " (its answers did not fit the request)";
                e.link.devices[at].outstanding = false;
            }
        }
        return text;
    }
};

// Whether the answer just read can be the answer of a device the window
// waits on. A read that failed (no device read, broken frame, wrong
// network) counts as that device's answer, as it always did.
bool answerBelongs(Engine& e, Awaited& awaited, int received, WindowUser& user) {
    const int d = e.link.lastReadDevice;
    if (d < 1 || d > kMaxDevices) return true;
    const auto at = static_cast<std::size_t>(d);
    const records::Telegram& a = e.protocol.answer;
    if (!awaited.waiting[at]) {
        DropAnswer(e, a, "no request in flight", false);
        return false;
    }
    const char* why = nullptr;
    if (received == 0 && a.Ken != awaited.ken[at])
        why = "another record ID";
    else if (received == 0 && a.status() == 0 && !user.belongs(e, a))
        why = "key does not advance";
    if (why) {
        DropAnswer(e, a, why, true);
        awaited.misfit[at] = true;
        return false;
    }
    awaited.waiting[at] = false;
    return true;
}

}  // namespace

int exchangeWindow(Engine& e, int n, WindowUser& user) {
    int remaining = n;
    int k = 1;
    int outstanding = 0;
    bool allSent = false;
    Awaited awaited;
    e.protocol.silent.clear();
    while (remaining > 0) {
        if (k <= n && outstanding < kMaxOutstanding) {
            records::Telegram buffer;
            records::Telegram& request = user.requestFor(e, buffer, k);
            const int r = SendToTarget(e, request, k);
            if (r == 1) {
                ++outstanding;
                awaited.sent(request);
            } else if (r == 2) {
                --remaining;
                user.notSent(e);
            } else {
                user.refused(e, r);
                return kWindowRefused;
            }
            if (++k > n) allSent = true;
            user.sent(e, allSent);
        }
        if (TcpDataAvailable(e)) {
            const int received = CheckResponse(e, e.protocol.answer);
            traceAnswer(e);
            if (answerBelongs(e, awaited, received, user)) {
                --outstanding;
                if (remaining > 0) {
                    user.answered(e, received);
                    --remaining;
                }
            }
        }
        if ((allSent || outstanding >= kMaxOutstanding) && remaining > 0 && user.waitOver(e)) {
            remaining = 0;
            e.protocol.silent = awaited.endWait(e);
            user.timedOut(e);
        }
        platform::clock().sleepMs(user.pauseMs());
    }
    return 0;
}

namespace {

// A write: any device that takes the record is a good answer, handed to
// the answer sink; the node table notes who answered and who did not.
class WriteWindow : public WindowUser {
public:
    explicit WriteWindow(const records::Telegram& request) : WindowUser(2), m_request(request) {}

    records::Telegram& requestFor(Engine& e, records::Telegram& buffer, int k) override {
        return e.protocol.source ? e.protocol.source(e, buffer, k) : copyRemembered(e, buffer, k);
    }
    void notSent(Engine& e) override { e.netMap.NodePairTable[0].status = 1; }
    void refused(Engine& e, int sendResult) override {
        if (sendResult >= 3 && sendResult <= 5) LogDeviceError(e, 105 + sendResult, "WinBase");
    }
    void answered(Engine& e, int received) override {
        ProtocolState& s = e.protocol;
        if (goodAnswer(e, received, m_request)) {
            anyGood = true;
            // No sink installed is the default one, as for the source.
            (s.sink ? s.sink : &clearWritePending)(e, s.answer);
        } else {
            result = 1;
        }
        const std::uint8_t node = s.answer.Node;
        if (received == 0 && node >= 1 && node <= kMaxNodes) e.netMap.NodePairTable[node].status = 0;
    }
    void timedOut(Engine& e) override {
        e.netMap.NodePairTable[0].status = 1;
        result = 2;
        WriteLog(e, 12002, "RxTimeout", "kq_Base");
    }

    int result = 0;
    bool anyGood = false;

private:
    const records::Telegram& m_request;
};

}  // namespace

int VerteileDaten(Engine& e, const records::Telegram& request) {
    ProtocolState& s = e.protocol;
    s.writePending = 1;
    records::Telegram selection = request;
    const int n = SelectTargets(e, selection);
    if (e.config.log_level >= 4) {
        WriteLog(e, 18000, linkText("Fnc:VerteileDaten Abt:%d Ger:%d Steu:%d", request.Abt, request.Ger, request.Steu),
                 "kq_Base");
        WriteLog(e, 18000, linkText("Fnc:VerteileDaten Ken:%d AnzTx:%d", request.Ken, n), "kq_Base");
    }
    WriteWindow window(request);
    if (exchangeWindow(e, n, window) == kWindowRefused) return kWindowRefused;
    int result = window.result;
    if (!window.anyGood || s.writePending) result = 3;
    ReportLine(e, linkText("<DATA WRITE> Kennung: %d\r\n", s.answer.Ken));
    return result;
}

int RememberAndWrite(Engine& e, const records::Telegram& request) {
    RememberRequest(e, request);
    return VerteileDaten(e, request);
}

namespace {

// The answer of the one device a single read asked, within the answer wait:
// a frame from another device, or about another record, is stale and
// dropped. CheckResponse's result.
int receiveFrom(Engine& e, const records::Telegram& request) {
    const platform::Deadline deadline = platform::Deadline::in(kAnswerWaitMs);
    for (;;) {
        const int received = CheckResponseBy(e, e.protocol.answer, deadline);
        traceAnswer(e);
        const int d = e.link.lastReadDevice;
        if (d < 1) return received;
        if (d != request.DID) {
            DropAnswer(e, e.protocol.answer, "no request in flight", false);
        } else if (received == 0 && e.protocol.answer.Ken != request.Ken) {
            DropAnswer(e, e.protocol.answer, "another record ID", true);
        } else {
            return received;
        }
    }
}

}  // namespace

int SLeseDaten(Engine& e, records::Telegram& request, records::Telegram& out) {
    ProtocolState& s = e.protocol;
    const int n = SelectTargets(e, request);
    if (e.config.log_level >= 4) {
        WriteLog(e, 18000, linkText("Fnc:SLeseDaten Ken:%d AnzTx:%d", request.Ken, n), "kq_Base");
    }
    int result = n == 0 ? 2 : 4;
    for (int k = 1; k <= n; ++k) {
        if (SendToTarget(e, request, k) != 1) continue;
        const int received = receiveFrom(e, request);
        if (goodAnswer(e, received, request)) {
            out = s.answer;
            result = 0;
            break;
        }
    }
    ReportLine(e, linkText("<DATA READS> Kennung: %d\r\n", s.answer.Ken));
    return result;
}

MergeKeyInfo MergeKey(std::string_view kenIds, const records::Telegram& request) {
    const char attribute = records::KenIdAttribute(kenIds, request, 'K');
    return records::mergeKeyOfKind(records::mergeKindOf(request.Ken, request.Steu, attribute));
}

int CompareKeys(const std::uint8_t* best, const std::uint8_t* candidate, int length, CompareKind kind) {
    return records::compareMergeKeys(best, candidate, length, kind);
}

bool KeyBeyond(const MergeKeyInfo& key, const records::Telegram& from, const records::Telegram& next) {
    if (key.length == 0) {
        return from.Len != next.Len || std::memcmp(from.Data.data(), next.Data.data(), from.dataLength()) != 0;
    }
    const auto at = static_cast<std::size_t>(key.offset);
    return CompareKeys(from.Data.data() + at, next.Data.data() + at, key.length, key.kind) == 2;
}

namespace {

// A merged read: the first good answer is kept; each later one is compared
// with it by the record's key, and the access mode says whether the smaller
// or the larger key wins. Answers that differ mark the result.
class MergedReadWindow : public WindowUser {
public:
    MergedReadWindow(records::Telegram& request, const MergeKeyInfo& key)
        : WindowUser(1), m_request(request), m_key(key), m_mode(request.accessMode()) {}

    records::Telegram& requestFor(Engine&, records::Telegram&, int) override { return m_request; }
    void refused(Engine& e, int sendResult) override {
        if (sendResult == 3)
            LogDeviceError(e, 108, "Win_Base");
        else if (sendResult == 4)
            LogDeviceError(e, 109, "Win_Base");
        else if (sendResult == 5)
            LogDeviceError(e, 110, "WinBase");
    }
    void answered(Engine& e, int received) override {
        records::Telegram& answer = e.protocol.answer;
        if (!goodAnswer(e, received, m_request)) {
            result = 1;
        } else if (!haveGood) {
            kept = answer;
            std::memcpy(m_best, keyAt(kept, m_key), static_cast<std::size_t>(m_key.length));
            haveGood = true;
        } else {
            std::uint8_t candidate[kKeyBytes] = {};
            std::memcpy(candidate, keyAt(answer, m_key), static_cast<std::size_t>(m_key.length));
            const int keptLen = kept.Len;  // clamped to 497 on receipt
            if (keptLen > 14 &&
                std::memcmp(answer.Data.data(), kept.Data.data(), static_cast<std::size_t>(keptLen - 14)) != 0) {
                result = 1;
            }
            const int c = CompareKeys(m_best, candidate, m_key.length, m_key.kind);
            const bool smallestWins = m_mode == 3 || m_mode == 5;
            const bool largestWins = m_mode == 4 || m_mode == 6;
            if ((smallestWins && c == 1) || (largestWins && c == 2)) {
                kept = answer;
                std::memcpy(m_best, candidate, sizeof m_best);
            }
            if ((smallestWins || largestWins) && c != 0) result = 1;
        }
    }
    void timedOut(Engine& e) override {
        result = 3;
        LogDeviceError(e, 106, "Win_Base");
    }
    // A next-record read (mode 5) asks for the record after the key it
    // carries: an answer whose key does not lie beyond it is an answer to an
    // earlier read. Records without a key advance by being another record.
    bool belongs(Engine&, const records::Telegram& answer) override {
        return m_mode != 5 || KeyBeyond(m_key, m_request, answer);
    }

    int result = 0;
    bool haveGood = false;
    records::Telegram kept;

private:
    records::Telegram& m_request;
    MergeKeyInfo m_key;
    int m_mode;
    std::uint8_t m_best[kKeyBytes] = {};
};

}  // namespace

int VLeseDaten(Engine& e, records::Telegram& request, records::Telegram& out) {
    ProtocolState& s = e.protocol;
    const int n = SelectTargets(e, request);
    const MergeKeyInfo key = MergeKey(e.netMap.kenIds, request);
    if (e.config.log_level >= 4) {
        WriteLog(e, 18000, linkText("Fnc:VLeseDaten Ken:%d AnzTx:%d", request.Ken, n), "kq_Base");
    }
    MergedReadWindow window(request, key);
    if (exchangeWindow(e, n, window) == kWindowRefused) return kWindowRefused;
    int result = window.result;
    if (window.haveGood) {
        out = window.kept;
        if (result == 1) out.Steu |= kMergeDisagree;
    } else {
        result = 4;
        if (s.answer.status() != 0x4000) LogDeviceError(e, 107, "Win_Base");
    }
    ReportLine(e, linkText("<DATA READV> Kennung: %d\r\n", s.answer.Ken));
    return result;
}

int LeseDaten(Engine& e, records::Telegram& request, records::Telegram& out, int mode) {
    return mode == 0 ? SLeseDaten(e, request, out) : VLeseDaten(e, request, out);
}

}  // namespace engine
