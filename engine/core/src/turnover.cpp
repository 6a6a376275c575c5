#include "engine/turnover.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/engine.h"
#include "engine/net_map.h"
#include "engine/report_channel.h"
#include "engine/request_protocol.h"
#include "link_text.h"
#include "toolslib/zntools.h"
#include "window_exchange.h"

namespace engine {
namespace {

using records::Telegram;

// A field of a turnover record, by its offset into Data. Numbers of width
// 1, 2 or 4 are summed or kept; the texts (13 and 20 characters) are kept.
struct Field {
    std::uint8_t offset;
    std::uint8_t width;
    bool summed;
};

constexpr int kMaxFields = 18;

struct Layout {
    std::uint16_t ken;
    std::uint8_t length;       // N: the record with its 14 header bytes
    std::uint8_t fromRequest;  // H: bytes taken from the request
    std::uint8_t count;
    Field fields[kMaxFields];
};

constexpr Field S4(std::uint8_t o) { return {o, 4, true}; }
constexpr Field S2(std::uint8_t o) { return {o, 2, true}; }
constexpr Field K(std::uint8_t o, std::uint8_t w) { return {o, w, false}; }

// Records read from the scales. Bytes between H and N that no field names
// stay zero (412: data 8 to 23).
constexpr Layout kLayouts[] = {
    {401, 50, 14, 9, {S4(0), S4(4), S4(8), S4(12), S4(16), S4(20), S4(24), S4(28), S4(32)}},
    {404,
     77,
     15,
     18,
     {K(0, 1), S4(1), S4(5), S4(9), S4(13), S4(17), S4(21), S2(25), S4(27), S2(31), S2(33), S4(35), S4(39), S4(43),
      S4(47), S4(51), S4(55), S4(59)}},
    {405, 32, 16, 4, {S4(2), S4(6), S4(10), S4(14)}},
    {406, 33, 17, 5, {K(0, 2), S4(3), S4(7), S4(11), S4(15)}},
    {408, 71, 41, 8, {K(0, 4), K(4, 13), K(17, 20), S4(37), S4(41), S4(45), S4(49), S4(53)}},
    {409, 31, 15, 4, {S4(1), S4(5), S4(9), S4(13)}},
    {410, 23, 15, 2, {S4(1), S4(5)}},
    {411, 19, 15, 1, {S4(1)}},
    {412, 54, 22, 4, {S4(24), S4(28), S4(32), S4(36)}},
    {413, 31, 15, 4, {S4(1), S4(5), S4(9), S4(13)}},
    {414, 23, 15, 2, {S4(1), S4(5)}},
    {415, 19, 15, 1, {S4(1)}},
    {416, 37, 15, 7, {S4(1), S4(5), S4(9), S2(13), S4(15), S2(19), S2(21)}},
    {417, 43, 15, 7, {S4(1), S4(5), S4(9), S4(13), S4(17), S4(21), S4(25)}},
    {418, 18, 14, 1, {S4(0)}},
};

// Records built from reads of 401 and 406: N and H.
constexpr int kStoreLength = 34, kMainDepLength = 36, kMainGroupLength = 32;

const Layout* layoutOf(std::uint16_t ken) {
    for (const Layout& l : kLayouts) {
        if (l.ken == ken) return &l;
    }
    return nullptr;
}

std::uint32_t readLe(const std::uint8_t* p, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void writeLe(std::uint8_t* p, int width, std::uint32_t v) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sums of several reads kept as the 32-bit values of the target record.
void addValue(records::TelegramBytes& r, std::size_t dataOffset, std::int32_t value) {
    std::uint8_t* p = r.data() + records::kTelegramHeaderSize + dataOffset;
    writeLe(p, 4, readLe(p, 4) + static_cast<std::uint32_t>(value));
}

std::int32_t sumAt(const TurnoverSums& s, std::size_t offset) {
    return static_cast<std::int32_t>(readLe(s.data.data() + offset, 4));
}

void merge(TurnoverSums& sums, const Telegram& answer, bool add) {
    const Layout* l = layoutOf(answer.Ken);
    if (!l) return;
    sums.ken = answer.Ken;
    for (int i = 0; i < l->count; ++i) {
        const Field& f = l->fields[i];
        std::uint8_t* to = sums.data.data() + f.offset;
        const std::uint8_t* from = answer.Data.data() + f.offset;
        if (f.summed && add) {
            writeLe(to, f.width, readLe(to, f.width) + readLe(from, f.width));
        } else {
            std::memcpy(to, from, f.width);
        }
    }
}

// The result record's bytes: zeros, the request's first H bytes.
records::TelegramBytes resultFrom(const Telegram& request, int fromRequest) {
    const records::TelegramBytes req = records::toBytes(request);
    records::TelegramBytes r{};
    std::copy_n(req.begin(), fromRequest, r.begin());
    return r;
}

// The caller's answer gets the result over its first `length` bytes.
void deliver(const records::TelegramBytes& result, int length, Telegram& answer) {
    records::TelegramBytes a = records::toBytes(answer);
    std::copy_n(result.begin(), length, a.begin());
    records::fromBytes(a, answer);
}

// The window user of a turnover read: every good answer is summed when its
// key matches the kept one; the access mode decides whether a smaller or a
// larger key replaces the kept answer and restarts the sums.
class TurnoverWindow : public WindowUser {
public:
    TurnoverWindow(Telegram& request, const MergeKeyInfo& key)
        : WindowUser(2), m_request(request), m_key(key), m_mode(request.accessMode()) {}

    Telegram& requestFor(Engine&, Telegram&, int) override { return m_request; }
    void notSent(Engine& e) override { e.netMap.NodePairTable[0].status = 1; }
    void refused(Engine& e, int sendResult) override {
        if (sendResult >= 3 && sendResult <= 5) LogDeviceError(e, 105 + sendResult, "Win_Ums");
    }
    // Timer 2 (the report time) runs from the latest send.
    void sent(Engine&, bool) override { UGet_Timeout_Win(0); }
    bool waitOver(Engine&) override { return UGet_Timeout_Win(1) == 2; }
    void answered(Engine& e, int received) override {
        const Telegram& answer = e.protocol.answer;
        if (received == 0 && currentTarget(e, answer.Node)) e.netMap.NodePairTable[answer.Node].status = 0;
        if (!goodAnswer(e, received, m_request)) return;
        TurnoverSums& sums = e.turnover.sums;
        if (!haveGood) {
            keep(answer);
            AddTurnover(sums, answer);
            haveGood = true;
            return;
        }
        const int c = CompareKeys(m_best.data(), answer.Data.data() + m_key.offset, m_key.length, m_key.kind);
        const bool smallest = m_mode == 3 || m_mode == 5;
        const bool largest = m_mode == 4 || m_mode == 6;
        if (c == 0 && (m_mode == 2 || smallest || largest)) {
            AddTurnover(sums, answer);
        } else if ((smallest && c == 1) || (largest && c == 2)) {
            keep(answer);
            CopyTurnover(sums, answer);
            result = kTurnoverKeysDiffered;
        } else if (smallest || largest) {
            result = kTurnoverKeysDiffered;
        }
    }
    void timedOut(Engine& e) override {
        e.netMap.NodePairTable[0].status = 1;
        LogDeviceError(e, 106, "Win_Ums");
        result = kTurnoverTimeOut;
    }

    std::uint8_t result = kTurnoverComplete;
    bool haveGood = false;
    Telegram kept;

private:
    void keep(const Telegram& answer) {
        kept = answer;
        std::copy_n(answer.Data.begin() + m_key.offset, m_key.length, m_best.begin());
    }

    Telegram& m_request;
    MergeKeyInfo m_key;
    int m_mode;
    std::array<std::uint8_t, records::kMaxMergeKeyLength> m_best{};
};

// A request built here: zero-filled, Flag 0 and Ger 0 unless set.
Telegram turnoverRequest(std::uint16_t ken, std::uint16_t steu, std::uint16_t abt, std::uint16_t len) {
    Telegram t;
    t.Ken = ken;
    t.Steu = steu;
    t.Abt = abt;
    t.Len = len;
    return t;
}

std::uint8_t readOne(Engine& e, const Telegram& request, Telegram& answer, const Layout& l) {
    records::TelegramBytes result = resultFrom(request, l.fromRequest);
    ClearTurnover(e.turnover.sums);
    Telegram work = request;
    const std::uint8_t r = ReadTurnover(e, work, answer);
    if (r == kTurnoverNotSent) return r;
    const TurnoverSums& s = e.turnover.sums;
    for (int i = 0; i < l.count; ++i) {
        const Field& f = l.fields[i];
        std::copy_n(s.data.begin() + f.offset, f.width, result.begin() + records::kTelegramHeaderSize + f.offset);
    }
    deliver(result, l.length, answer);
    return r;
}

// The first five values of record 401 (Betrag, Gew/Stck, Posten, the value
// at 12, Kunden) from the sums into the result at `at`.
void addFirstFive(Engine& e, records::TelegramBytes& result, std::size_t at) {
    for (std::size_t i = 0; i < 5; ++i) addValue(result, at + 4 * i, sumAt(e.turnover.sums, 4 * i));
}

std::uint8_t readDepartmentTotal(Engine& e, Telegram& answer, std::uint16_t abt, std::uint8_t ger) {
    Telegram req = turnoverRequest(401, 2, abt, 4);
    req.Ger = ger;
    ClearTurnover(e.turnover.sums);
    return ReadTurnover(e, req, answer);
}

std::uint8_t readStoreTotal(Engine& e, const Telegram& request, Telegram& answer) {
    const int departments = NetMapQuery(e, 11, 0, 0);
    if (departments <= 0) return kTurnoverNoAnswer;
    records::TelegramBytes result = resultFrom(request, records::kTelegramHeaderSize);
    std::uint8_t r = kTurnoverNoAnswer;
    for (int k = 0; k < departments; ++k) {
        const auto abt = static_cast<std::uint16_t>(NetMapQuery(e, 12, k, 0));
        r = readDepartmentTotal(e, answer, abt, 0);
        if (r == kTurnoverNotSent) return r;
        addFirstFive(e, result, 0);
    }
    deliver(result, kStoreLength, answer);
    return r;
}

std::uint8_t readOneDepartment(Engine& e, const Telegram& request, Telegram& answer) {
    records::TelegramBytes result = resultFrom(request, records::kTelegramHeaderSize);
    const std::uint8_t r = readDepartmentTotal(e, answer, request.Abt, request.Ger);
    if (r == kTurnoverNotSent) return r;
    addFirstFive(e, result, 0);
    deliver(result, kStoreLength, answer);
    return r;
}

// A next-record walk over records 206 or 210, whose number is the u16 at
// data 0 and whose main number the u16 at data 22. Each read's answer (its
// first `kept` bytes) becomes the next request, with Flag and Ger 0 and Len
// 2. The walk stops when a read fails and when the number does not advance
// past the one before, so that a scale that repeats a record cannot keep it
// going.
class NumberWalk {
public:
    NumberWalk(std::uint16_t ken, std::uint16_t abt, int readMode, std::size_t kept)
        : m_request(turnoverRequest(ken, 5, abt, 2)), m_readMode(readMode), m_kept(kept) {}

    // The read's result (0 a record), or -1 when the number did not advance.
    int next(Engine& e) {
        Telegram got;
        Telegram ask = m_request;
        const int r = LeseDaten(e, ask, got, m_readMode);
        if (r != 0 && !(m_readMode == 1 && r == 1)) return r;
        const std::uint16_t previous = number(m_request);
        if (!m_first && number(got) <= previous) return -1;
        m_first = false;
        const records::TelegramBytes a = records::toBytes(got);
        records::TelegramBytes n{};
        std::copy_n(a.begin(), m_kept, n.begin());
        records::fromBytes(n, m_request);
        m_request.Flag = 0;
        m_request.Ger = 0;
        m_request.Len = 2;
        return 0;
    }
    std::uint16_t number() const { return number(m_request); }
    std::uint16_t mainNumber() const { return static_cast<std::uint16_t>(readLe(m_request.Data.data() + 22, 2)); }

private:
    static std::uint16_t number(const Telegram& t) { return static_cast<std::uint16_t>(readLe(t.Data.data(), 2)); }

    Telegram m_request;
    int m_readMode;
    std::size_t m_kept;
    bool m_first = true;
};

std::uint8_t readMainDepartment(Engine& e, const Telegram& request, Telegram& answer) {
    records::TelegramBytes result = resultFrom(request, 16);
    const std::uint16_t wanted = static_cast<std::uint16_t>(readLe(request.Data.data(), 2));
    // Departments are read from the first device that answers well.
    NumberWalk departments(206, 0, 0, 39);
    std::uint8_t walk = kTurnoverKeysDiffered;
    while (departments.next(e) == 0) {
        if (departments.mainNumber() != wanted) continue;
        const std::uint8_t r = readDepartmentTotal(e, answer, departments.number(), 0);
        if (r == kTurnoverNotSent) return r;
        addFirstFive(e, result, 2);
        if (r != kTurnoverComplete) {
            walk = r;
            break;
        }
    }
    deliver(result, kMainDepLength, answer);
    return walk;
}

std::uint8_t readMainGroup(Engine& e, const Telegram& request, Telegram& answer) {
    records::TelegramBytes result = resultFrom(request, 16);
    const std::uint16_t wanted = static_cast<std::uint16_t>(readLe(request.Data.data(), 2));
    // Article groups are read merged over all devices; a merge that saw
    // different answers (1) still gives a group.
    NumberWalk groups(210, request.Abt, 1, 38);
    std::uint8_t last = kTurnoverComplete;
    while (last == kTurnoverComplete && groups.next(e) == 0) {
        if (groups.mainNumber() != wanted) continue;
        for (std::uint8_t kind = 0; kind < 4; ++kind) {
            Telegram req = turnoverRequest(406, 2, request.Abt, 7);
            writeLe(req.Data.data(), 2, groups.number());
            req.Data[2] = kind;
            ClearTurnover(e.turnover.sums);
            last = ReadTurnover(e, req, answer);
            if (last == kTurnoverNotSent) return last;
            for (std::size_t i = 0; i < 4; ++i) addValue(result, 2 + 4 * i, sumAt(e.turnover.sums, 3 + 4 * i));
        }
    }
    deliver(result, kMainGroupLength, answer);
    return last;
}

}  // namespace

void ClearTurnover(TurnoverSums& sums) { sums = TurnoverSums{}; }
void AddTurnover(TurnoverSums& sums, const Telegram& answer) { merge(sums, answer, true); }
void CopyTurnover(TurnoverSums& sums, const Telegram& answer) { merge(sums, answer, false); }

std::int32_t turnoverValue(const Telegram& t, std::size_t offset, int width) {
    const std::uint32_t v = readLe(t.Data.data() + offset, width);
    if (width == 1) return static_cast<std::int32_t>(v);
    if (width == 2) return static_cast<std::int16_t>(v);
    return static_cast<std::int32_t>(v);
}

int turnoverRecordLength(std::uint16_t ken) {
    if (const Layout* l = layoutOf(ken)) return l->length;
    switch (ken) {
        case 400:
        case 403: return kStoreLength;
        case 402: return kMainDepLength;
        case 407: return kMainGroupLength;
        default: return 0;
    }
}

std::uint8_t ReadTurnover(Engine& e, Telegram& request, Telegram& answer) {
    const int n = SelectTargets(e, request);
    TurnoverWindow window(request, MergeKey(e.netMap.kenIds, request));
    if (exchangeWindow(e, n, window) == kWindowRefused) return kTurnoverNotSent;
    std::uint8_t result = window.result;
    if (window.haveGood) {
        answer = window.kept;
    } else {
        result = kTurnoverNoAnswer;
    }
    ReportLine(e, linkText("<DATA READU> Kennung: %d\r\n", e.protocol.answer.Ken));
    return result;
}

std::uint8_t TurnoverRead(Engine& e, const Telegram& request, Telegram& answer) {
    switch (request.Ken) {
        case 400: return readStoreTotal(e, request, answer);
        case 402: return readMainDepartment(e, request, answer);
        case 403: return readOneDepartment(e, request, answer);
        case 407: return readMainGroup(e, request, answer);
        default: break;
    }
    if (const Layout* l = layoutOf(request.Ken)) return readOne(e, request, answer, *l);
    return kTurnoverNoAnswer;
}

}  // namespace engine
