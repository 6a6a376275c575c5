/*
 * Turns turnover records of the scales into fixed-width text lines, and answers a special read
 * from a single device. For the turnover text the departments are settled first; each then gives a
 * name line, its article lines in the order the reader delivers them, and three total lines,
 * before one closing line ends the text. Article records are walked by sending each answer back as
 * the next request, so the key travels inside the telegram. The reader is passed in, which lets
 * the same formatting serve another source of records.
 */
#include "engine/range500_reads.h"

#include <array>
#include <cstdio>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/list_reads.h"
#include "engine/net_map_read.h"
#include "engine/read_all.h"
#include "engine/record_lines.h"
#include "engine/request_protocol.h"
#include "engine/turnover.h"
#include "link_text.h"
#include "telegram_fields.h"

namespace engine {
namespace {

using records::Telegram;

constexpr std::uint16_t kDepartmentKen = 206;
constexpr std::uint16_t kArticleTurnoverKen = 408;
constexpr std::uint16_t kDepartmentTotalKen = 406;
constexpr std::uint16_t kArticleTurnoverLen = 27;
// Sent as the 16-bit number of each totals request, where the other use of singleRead puts a
// department number.
constexpr std::uint16_t kTotalsAll = 10000;
constexpr std::int32_t kCountryLineFeedOwn = 370;

// A text field of the answer: up to its first zero byte, at most `width`.
std::string textAt(const Telegram& t, std::size_t at, std::size_t width) {
    // The copy is bounded by the width, so a field filled to its last byte without a zero is still
    // read correctly: find then gives npos and substr keeps the whole text. The caller must keep
    // at + width inside Data.
    std::string text(reinterpret_cast<const char*>(t.Data.data() + at), width);
    return text.substr(0, text.find('\0'));
}

// Line ends inside an article name would split its line: the scales' own
// codes stand in for them.
std::string articleName(const Telegram& t, std::int32_t countryVariant) {
    // All 20 bytes are copied before the name is cut at its first zero, so the loop may also
    // change bytes behind that zero; they are dropped at the return.
    std::string name(reinterpret_cast<const char*>(t.Data.data() + 17), 20);
    for (char& c : name) {
        if (countryVariant == kCountryLineFeedOwn) {
            if (c == '\n') c = static_cast<char>(0xF0);
        } else if (c == '\n') {
            c = static_cast<char>(0xD2);
        } else if (c == '\r') {
            c = static_cast<char>(0xD5);
        }
    }
    return name.substr(0, name.find('\0'));
}

// A bound of 0 is open and both bounds are inclusive: start 100 with end 0 accepts article 100 and
// everything above it.
bool inRange(std::uint32_t article, std::uint32_t start, std::uint32_t end) {
    return (start == 0 || article >= start) && (end == 0 || article <= end);
}

// A single read (control word 2) whose data start with a 16-bit number and
// an optional byte: the department name (206) and the department totals (406).
Telegram singleRead(std::uint16_t ken, std::uint16_t len, std::uint16_t abt, std::uint16_t number,
                    std::uint8_t kind = 0) {
    Telegram t;
    t.Ken = ken;
    t.Len = len;
    t.Steu = 2;
    t.Abt = abt;
    // The low byte goes first: 10000 is 0x2710 and becomes 0x10, 0x27. The kind in the third byte
    // lies within the length only when the caller passes a len of 3.
    t.Data[0] = static_cast<std::uint8_t>(number & 0xFF);
    t.Data[1] = static_cast<std::uint8_t>(number >> 8);
    t.Data[2] = kind;
    return t;
}

}  // namespace

// Returns 0 even when reads fail; failures show up as blank or zero fields, or as a shorter
// article list.
int Id505Lines(Engine& e, Telegram& tel, std::string& out, TurnoverReader read) {
    out.clear();
    const std::uint32_t start = u32At(tel, 2);
    const std::uint32_t end = u32At(tel, 19);
    const int ken = tel.Ken;
    const int steu = tel.Steu;
    // Keeps the middle two hex digits of the control word for the article reads. A Steu of 0x0123
    // gives 0x0120, so the first read goes out with 0x0163 and the following ones with 0x0165.
    const std::uint16_t selector = static_cast<std::uint16_t>(tel.Steu & 0x0FF0);
    std::vector<std::uint16_t> departments;
    if (tel.Abt != 0) {
        departments.push_back(tel.Abt);
    } else {
        // Department 0 means all of them: query 11 gives the count and query 12 the department at
        // a place counted from 0.
        const int count = NetMapQuery(e, 11, 0, 0);
        for (int i = 0; i < count; ++i) departments.push_back(static_cast<std::uint16_t>(NetMapQuery(e, 12, i, 0)));
    }
    for (const std::uint16_t department : departments) {
        Telegram request = singleRead(kDepartmentKen, 2, tel.Abt, department);
        Telegram answer;
        LeseDaten(e, request, answer, 0);
        // Written whatever the read gave: a failed read shows 0000 and blanks.
        out += linkText("3%05d%04x%04d00000%04d%-20s\n", ken, steu, department, answer.Data[0] | answer.Data[1] << 8,
                        textAt(answer, 2, 20).c_str());

        request = Telegram{};
        request.Ken = kArticleTurnoverKen;
        request.Len = kArticleTurnoverLen;
        request.Steu = static_cast<std::uint16_t>(selector | 0x43);
        request.Abt = department;
        Telegram previous;
        bool havePrevious = false;
        for (;;) {
            answer = Telegram{};
            const int r = read(e, request, answer);
            // Any result but 0 or 1 ends the article list of this department only; its totals and
            // the remaining departments are still read.
            if (r != 0 && r != 1) break;
            // Each request is built from the last answer, so a record that does not move the key
            // forward would be asked for again and again. This check is what ends the loop then.
            if (havePrevious && !KeyAdvances(e, request, previous, answer)) {
                writeLog(e, 20000, "kq_stm:ReadId505",
                         linkText("turnover of department %d stopped: a scale repeated an article", department));
                break;
            }
            previous = answer;
            havePrevious = true;
            const std::uint32_t article = u32At(answer, 0);
            const std::int32_t amount = i32At(answer, 37);
            const std::int32_t items = i32At(answer, 45);
            // Articles without amount and items are left out of the text, but the walk still
            // continues from their key.
            if ((amount != 0 || items != 0) && inRange(article, start, end)) {
                out += linkText("%d%05d%.4x%04d%02d001%06u%-13s%-20s%011d%011d%011d%011d\n", 3, ken, steu, answer.Abt,
                                answer.Ger, article, textAt(answer, 4, 13).c_str(),
                                articleName(answer, e.config.country_variant).c_str(), amount, i32At(answer, 41), items,
                                0);
            }
            // The answer supplies the key of the next read, but its header describes the device
            // that answered. Flag, device, department, control word and length are therefore set
            // anew.
            request = answer;
            request.Flag = 0;
            request.Abt = department;
            request.Ger = 0;
            request.Steu = static_cast<std::uint16_t>(selector | 0x45);
            request.Len = kArticleTurnoverLen;
        }

        for (int kind = 1; kind <= 3; ++kind) {
            request = singleRead(kDepartmentTotalKen, 3, department, kTotalsAll, static_cast<std::uint8_t>(kind));
            // Cleared for each kind, so that a failed read does not print the totals of the kind
            // before it.
            answer = Telegram{};
            read(e, request, answer);
            out += linkText("3%05d%04x%04d00%03d%d%011d%011d%011d%011d\n", ken, steu, department, 3, kind,
                            i32At(answer, 3), i32At(answer, 7), i32At(answer, 11), 0);
        }
    }
    out += linkText("1%05d%04x%04d%02d%03d\n", ken, steu, 0, 0, 255);
    return 0;
}

// Asks the first node in place order whose State is 2. A return of 2 with a message in out means
// no such node exists; a failed send also returns 2, but leaves out empty, as does the timeout
// result 3. The caller's telegram is changed on the way.
int ReadSpecialId(Engine& e, int, records::Telegram& tel, std::string& out) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    int node = 0;
    for (int place = 1; place <= kMaxNodes && node == 0; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        // Only a node the engine can address is asked.
        if (entry.State == 2 && entry.NodeID >= 1 && entry.NodeID <= kMaxNodes) node = entry.NodeID;
    }
    if (node == 0) {
        out = "no device found";
        return 2;
    }
    if (tel.Ken == 596) tel.Abt = 0;
    tel.Ger = 0;
    tel.Steu |= 6;
    out.clear();
    records::Telegram answer;
    const int r = ReadAllDevice(e, node, tel, answer);
    if (r == 0) telegramToVl2Line(e, out, answer);
    return r;
}

int ReadId505(Engine& e, int, Telegram& tel, std::string& out) { return Id505Lines(e, tel, out, TurnoverRead); }

}  // namespace engine
