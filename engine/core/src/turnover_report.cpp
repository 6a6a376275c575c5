/*
 * Builds the text reports of turnover totals that TurnoverRead fetches from the scales.
 * TurnoverReport stores the output mode and resets the row counter in e.turnoverReport, then picks
 * a report by record number. That report asks for records through a Writer, by fixed numbers or by
 * a first/next walk, and appends a row for each one it keeps to the caller's answer. A row is
 * semicolon text passed through HtmlRows or, in mode kOutVl2, a line of fixed columns from
 * TurnoverToVl2Line. The mode has to be stored before a Writer is built, since the Writer copies
 * it.
 */
#include "engine/turnover_report.h"

#include <algorithm>
#include <string_view>

#include "engine/engine.h"
#include "engine/journal.h"
#include "engine/net_map.h"
#include "engine/request_protocol.h"
#include "engine/runner.h"
#include "engine/turnover.h"
#include "link_text.h"
#include "records/html_sql.h"
#include "records/vl2_codec.h"

namespace engine {
namespace {

using records::Telegram;

// A walk opens with 0x43 in Steu; walk() puts 0x45 there for each later request.
constexpr std::uint16_t kWalkFirst = 0x43;
constexpr std::uint16_t kWalkNext = 0x45;

constexpr const char* kWeekdays[] = {"Mon", "Die", "Mit", "Don", "Fre", "Sam", "Son"};
constexpr const char* kTurnoverKinds[] = {"Plu", "Hand +", "Hand -", "Sonstige"};

std::int32_t i32(const Telegram& t, std::size_t at) { return turnoverValue(t, at, 4); }
// Width 2 is sign-extended by turnoverValue, and u16 below undoes that with its cast: bytes FF FF
// read as -1 here and as 65535 there. None of these readers checks the offset, so it must lie
// inside Data.
std::int32_t i16(const Telegram& t, std::size_t at) { return turnoverValue(t, at, 2); }
unsigned u8(const Telegram& t, std::size_t at) { return t.Data[at]; }
unsigned u16(const Telegram& t, std::size_t at) { return static_cast<std::uint16_t>(turnoverValue(t, at, 2)); }
std::uint32_t u32(const Telegram& t, std::size_t at) { return static_cast<std::uint32_t>(turnoverValue(t, at, 4)); }

const char* weekdayName(unsigned day) { return day >= 1 && day <= 7 ? kWeekdays[day - 1] : "???"; }
const char* kindName(unsigned kind) { return kind < 4 ? kTurnoverKinds[kind] : "???"; }

// A text field of the record: all its characters, up to a zero byte.
std::string textField(const Telegram& t, std::size_t at, std::size_t width) {
    // A text that fills its field has no zero byte; find then returns npos and substr keeps all
    // width characters.
    std::string s(reinterpret_cast<const char*>(t.Data.data() + at), width);
    return s.substr(0, s.find('\0'));
}

// The article text with its line breaks in the scales' own codes.
std::string articleText(const Engine& e, const Telegram& t) {
    std::string s(reinterpret_cast<const char*>(t.Data.data() + 17), 20);
    for (char& c : s) {
        // Variant 370 replaces only the line feed and leaves a carriage return as it is; elsewhere
        // both get a code of their own. A line feed left in the text would split the report row in
        // two.
        if (e.config.country_variant == 370) {
            if (c == '\n') c = static_cast<char>(0xF0);
        } else if (c == '\n') {
            c = static_cast<char>(0xD2);
        } else if (c == '\r') {
            c = static_cast<char>(0xD5);
        }
    }
    return s.substr(0, s.find('\0'));
}

std::string vendorCode(const Engine& e, unsigned bedNr) {
    if (bedNr == 100) return "SB";
    if (bedNr == 101) return "VV";
    if (bedNr == 102) return "IN";
    if (e.config.vx_mode == 0) return bedNr >= 1 && bedNr <= 200 ? linkText("%02x", bedNr) : "??";
    return bedNr >= 1 && bedNr <= 99 ? linkText("%02d", bedNr) : "??";
}

// The vendor number is the index into the table; a number past its end or an entry not present
// gives an empty name, and the row is still written.
std::string vendorName(const Engine& e, unsigned bedNr) {
    const VendorNameTable& v = e.turnoverReport.vendors;
    if (bedNr >= v.size() || !v[bedNr].present) return "";
    return v[bedNr].name;
}

// Collects one report in the caller's string. It holds references to the engine and that string,
// so both must outlive it, and it keeps the output mode it found when built.
class Writer {
public:
    Writer(Engine& e, int ken, std::string& answer)
        : m_e(e), m_ken(ken), m_answer(answer), m_mode(e.turnoverReport.outputMode) {}

    void header(const char* text, bool plain = false) {
        // Clearing comes before the mode test, so a VL2 report, which has no header line, also
        // starts empty. For the same reason header() must be called before the first row.
        m_answer.clear();
        if (m_mode == kOutVl2) return;
        m_answer += plain ? std::string(text) : records::HtmlRows(records::kHtmlHeaderRow, m_mode, text, options());
        m_answer += '\n';
    }

    std::uint8_t read(Telegram& request, Telegram& record) { return TurnoverRead(m_e, request, record); }

    // One row: the VL2 line in mode 2, else the CSV text (as an HTML row in
    // mode 3).
    void row(const Telegram& record, const std::string& csv, int rowKind = records::kHtmlDataRow) {
        // The VL2 line is formed from the record and csv goes unused, so a new record type needs a
        // case in TurnoverToVl2Line besides its format in the report.
        if (m_mode == kOutVl2) {
            std::string line;
            TurnoverToVl2Line(m_e, 2, record, line);
            m_answer += line;
        } else {
            m_answer += records::HtmlRows(rowKind, m_mode, csv, options());
        }
        m_answer += '\n';
    }

    // Query 11 gives the number of departments and query 12 the one at index k, counted from 0.
    // With a count of zero or less the department loops make no pass and only the header is left.
    int departments() const { return NetMapQuery(m_e, 11, 0, 0); }
    std::uint16_t department(int k) const { return static_cast<std::uint16_t>(NetMapQuery(m_e, 12, k, 0)); }

    Telegram request(std::uint16_t steu, std::uint16_t abt, std::uint16_t len) const {
        Telegram t;
        t.Ken = static_cast<std::uint16_t>(m_ken);
        t.Steu = steu;
        t.Abt = abt;
        t.Len = len;
        return t;
    }

    // A first/next walk from `first`; `each` writes the row of a read with
    // result 0 or 1. The walk ends at a result of 2 or more, or when the
    // scales answer a key that is not past the previous one.
    template <typename Each>
    std::uint8_t walk(Telegram first, Each each) {
        // The key's offset, length and kind come from the first request and serve for all answers
        // of the walk.
        const MergeKeyInfo key = MergeKey(m_e.netMap.kenIds, first);
        Telegram req = first;
        Telegram record;
        std::uint8_t r = kTurnoverComplete;
        bool any = false;
        std::array<std::uint8_t, records::kMaxMergeKeyLength> previous{};
        for (;;) {
            Telegram ask = req;
            r = read(ask, record);
            if (r > kTurnoverKeysDiffered) break;
            const std::uint8_t* k = record.Data.data() + key.offset;
            // CompareKeys gives 2 when the second key is the larger. After key 7 an answer 9 goes
            // on, while 7 again (0) or 3 (1) ends the walk, so scales that repeat a record cannot
            // keep it running. The first answer is exempt: previous is still all zeros, and a
            // first key of 0 would count as a repeat.
            if (any && CompareKeys(previous.data(), k, key.length, key.kind) != 2) break;
            any = true;
            std::copy_n(k, key.length, previous.begin());
            each(record);
            // The answer becomes the next request because its key tells the scales where to go on.
            // It also brings its own header, so Flag and Ger are zeroed, and Abt and Len return to
            // the first request's values.
            req = record;
            req.Flag = 0;
            req.Abt = first.Abt;
            req.Ger = 0;
            req.Steu = kWalkNext;
            req.Len = first.Len;
        }
        // Gives 0 or 1 when the key stopped advancing, and 2 or more when a read failed.
        return r;
    }

    // Texts are passed as c_str() of temporaries, which live until the end of the caller's full
    // expression and so through this call.
    std::string line(const char* format, auto... values) const { return linkText(format, values...); }
    int mode() const { return m_mode; }
    Engine& engine() { return m_e; }

private:
    records::Options options() const { return recordOptions(m_e.config); }

    Engine& m_e;
    int m_ken;
    std::string& m_answer;
    int m_mode;
};

std::int32_t report401(Engine& e, std::string& answer) {
    Writer w(e, 401, answer);
    w.header("Ken;Abt;Ger;Betrag;Gew/Stck;Posten;Kunden;SA-Betrag;SA-Gew/Stck;SA-Posten");
    for (int k = 0; k < w.departments(); ++k) {
        Telegram req = w.request(2, w.department(k), 0);
        Telegram t;
        const std::uint8_t r = w.read(req, t);
        // The result is tested first, so the record is looked at only after a usable read. A
        // department with a Betrag of zero gets no row.
        if (r > kTurnoverKeysDiffered || i32(t, 0) == 0) continue;
        w.row(t, w.line("%d;%d;%d; %d;%d;%d; %d; %d;%d;%d;", t.Ken, t.Abt, t.Ger, i32(t, 0), i32(t, 4), i32(t, 8),
                        i32(t, 16), i32(t, 20), i32(t, 24), i32(t, 28)));
    }
    return 0;
}

// The list read of record 204 refills the vendor names.
void readVendorList(Engine& e) {
    // If the request line cannot be turned into a telegram, no read is made. The list's own output
    // goes to a string that is thrown away, so it does not mix with the report's answer.
    std::string line = records::BuildListRequestLine(204);
    Telegram req;
    if (records::StmVl2ToBin(line, req, recordOptions(e.config)) < 0) return;
    std::string dropped;
    kQVelaXCmd(e, 204, kOutVl2, req, dropped);
}

std::int32_t report404(Engine& e, std::string& answer) {
    readVendorList(e);
    Writer w(e, 404, answer);
    w.header(
        "Ken;Abt;Ger;BedNr;Name;Betrag;Gew/Stck;Posten;Kunden;Storno1;AnzStorno;Storno2;AnzStorno2;"
        "AnzNBon;SA-Betrag;SA-Gew/Stck;SA-Posten");
    // A single walk, for the department at index 0. A vendor with a Betrag of zero is left out,
    // but the return leaves only the lambda, so the walk goes on to the next vendor.
    w.walk(w.request(kWalkFirst, w.department(0), 1), [&](const Telegram& t) {
        if (i32(t, 1) == 0) return;
        w.row(t, w.line("%d;%d;%d; %d;%s; %d;%d;%d; %d; %d;%d;%d;%d; %d; %d;%d;%d;", t.Ken, t.Abt, t.Ger, u8(t, 0),
                        vendorName(e, u8(t, 0)).c_str(), i32(t, 1), i32(t, 5), i32(t, 9), i32(t, 17), i32(t, 21),
                        i16(t, 25), i32(t, 27), i16(t, 31), i16(t, 33), i32(t, 47), i32(t, 51), i32(t, 55)));
    });
    return 0;
}

std::int32_t report405(Engine& e, std::string& answer) {
    Writer w(e, 405, answer);
    w.header("Ken;Abt;Ger;Zeit;Tag;Betrag;Gew/Stck;Posten;Kunden");
    std::uint8_t r = kTurnoverComplete;
    Telegram t;  // a read that ends with 255 leaves it as the read before
    for (int k = 0; k < w.departments(); ++k) {
        // Slots 0 to 6 ask for weekdays 1 to 7 with hour 0, and slots 7 to 30 for hours 1 to 24
        // with day 0. Slot 7 thus gives the row "0-1" and slot 30 "23-24".
        for (int slot = 0; slot < 31; ++slot) {
            const bool weekday = slot < 7;
            Telegram req = w.request(2, w.department(k), 2);
            req.Data[0] = static_cast<std::uint8_t>(weekday ? 0 : slot - 6);
            req.Data[1] = static_cast<std::uint8_t>(weekday ? slot + 1 : 0);
            r = w.read(req, t);
            // TurnoverRead copies the first 16 bytes of a 405 request into its result, so hour and
            // day are those asked for even when no scale answered. Such a slot still gets a row,
            // with zero values.
            const unsigned hour = u8(t, 0), day = u8(t, 1);
            w.row(t, weekday ? w.line("%d;%d;%d;%u;%s;%d;%d;%d;%d", t.Ken, t.Abt, t.Ger, day, weekdayName(day),
                                      i32(t, 2), i32(t, 6), i32(t, 10), i32(t, 14))
                             : w.line("%d;%d;%d;%d-%u;%s;%d;%d;%d;%d", t.Ken, t.Abt, t.Ger, static_cast<int>(hour) - 1,
                                      hour, "Uhr", i32(t, 2), i32(t, 6), i32(t, 10), i32(t, 14)));
        }
    }
    // The result of the last read alone; earlier failures do not show in it.
    return r;
}

std::int32_t report406(Engine& e, std::string& answer) {
    Writer w(e, 406, answer);
    w.header("Ken;Abt;Ger;Wgr;UmsArt;Betrag;Gew/Stck;Posten");
    std::uint8_t r = kTurnoverComplete;
    for (int k = 0; k < w.departments(); ++k) {
        for (std::uint8_t kind = 0; kind < 4; ++kind) {
            Telegram first = w.request(kWalkFirst, w.department(k), 3);
            // For record 406 TurnoverRead takes data 0 to 2 from the request and replaces only the
            // group at 0 with the answer's. The kind set here therefore stays in each record and
            // carries over into the walk's next request.
            first.Data[2] = kind;
            // The scales answer the group; the walk asks for the same kind again.
            r = w.walk(first, [&](Telegram t) {
                if (i32(t, 3) == 0) return;
                w.row(t, w.line("%d;%d;%d;%u;%s;%d;%d;%d", t.Ken, t.Abt, t.Ger, u16(t, 0), kindName(u8(t, 2)),
                                i32(t, 3), i32(t, 7), i32(t, 11)));
            });
        }
    }
    // Each walk overwrites r, so this tells how the last kind of the last department ended.
    return r;
}

std::int32_t report408(Engine& e, std::string& answer) {
    Writer w(e, 408, answer);
    w.header("Ken;Abt;Ger;Plu;Ean;Tlu;Betrag;Gew/Stck;Posten");
    // A reference into the engine's state: the count runs on across departments, and
    // TurnoverReport sets it back to 0.
    int& counter = e.turnoverReport.rowCounter;
    for (int k = 0; k < w.departments(); ++k) {
        w.walk(w.request(kWalkFirst, w.department(k), 27), [&](const Telegram& t) {
            const int kind = counter % 2 == 0 ? records::kHtmlDataRow : records::kHtmlDataRowAlt;
            // Counted before the zero test, so an article that gets no row also takes its turn in
            // the alternation.
            ++counter;
            // Both Betrag and Posten must be zero to drop the article; one with Betrag 0 and 3
            // Posten is listed.
            if (i32(t, 37) == 0 && i32(t, 45) == 0) return;
            w.row(t,
                  w.line("%d;%d;%d; %u;%s;%s; %d;%d;%d", t.Ken, t.Abt, t.Ger, u32(t, 0), textField(t, 4, 13).c_str(),
                         articleText(e, t).c_str(), i32(t, 37), i32(t, 41), i32(t, 45)),
                  kind);
        });
    }
    return 0;
}

// The numbered totals 409, 410, 411: one read per number 0 to last.
template <typename Row>
std::int32_t numberedReport(Engine& e, int ken, const char* header, int last, bool plainHeader, std::string& answer,
                            std::size_t testAt, Row row) {
    Writer w(e, ken, answer);
    w.header(header, plainHeader);
    // last is included: 8 makes nine reads and 15 sixteen. A number is skipped when its read fails
    // or the value at testAt is zero.
    for (int n = 0; n <= last; ++n) {
        Telegram req = w.request(2, 0, 1);
        req.Data[0] = static_cast<std::uint8_t>(n);
        Telegram t;
        if (w.read(req, t) > kTurnoverKeysDiffered || i32(t, testAt) == 0) continue;
        w.row(t, row(w, t));
    }
    return 0;
}

std::int32_t report416(Engine& e, std::string& answer) {
    readVendorList(e);
    Writer w(e, 416, answer);
    w.header("Ken;Abt;Ger;BedNr;Name;Betrag;Kunden;Storno1;AnzStorno;Storno2;AnzStorno2;AnzNBon");
    // The loop runs over a copy, so a change to the engine's table during the reads cannot disturb
    // it. readVendorList has to come first, since only vendors present in the table are asked for.
    const VendorNameTable vendors = e.turnoverReport.vendors;
    for (const VendorName& v : vendors) {
        if (!v.present) continue;
        Telegram req = w.request(2, 0, 1);
        req.Data[0] = v.number;
        Telegram t;
        if (w.read(req, t) > kTurnoverKeysDiffered || i32(t, 1) == 0) continue;
        w.row(t, w.line("%d;%d;%d; %u;%s; %d;%d; %d;%d;%d;%d; %d;", t.Ken, t.Abt, t.Ger, u8(t, 0),
                        vendorName(e, u8(t, 0)).c_str(), i32(t, 1), i32(t, 5), i32(t, 9), i16(t, 13), i32(t, 15),
                        i16(t, 19), i16(t, 21)));
    }
    return 0;
}

// "%13s" and "%20s" of a text copied into a buffer one longer than the field.
std::string padLeft(const std::string& text, std::size_t width) {
    // The size test also guards the subtraction, which is unsigned and would wrap for a longer
    // text. "ABC" at width 13 gets ten spaces in front; a longer text is not cut.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

// Reports 405 and 406 return the result of their last read or walk, 911 and 914 what TafRead
// returns, and the other reports 0. An unknown number also returns 0 and leaves answer untouched.
std::int32_t TurnoverReport(Engine& e, int flag, int outputMode, int ken, int /*department*/, std::string& answer) {
    e.turnoverReport.outputMode = outputMode;
    e.turnoverReport.rowCounter = 0;
    switch (ken) {
        case 401: return report401(e, answer);
        case 404: return report404(e, answer);
        case 405: return report405(e, answer);
        case 406: return report406(e, answer);
        case 408: return report408(e, answer);
        case 409:
            // The test offset is 1 because data 0 holds the number asked for and the first total
            // follows it.
            return numberedReport(e, 409, "Ken;Abt;Ger;AufAbNr;Umsatz1;Umsatz2;Posten1;Posten2", 8, true, answer, 1,
                                  [](Writer& w, const Telegram& t) {
                                      return w.line("%d;%d;%d; %u;%d;%d;%d;%d", t.Ken, t.Abt, t.Ger, u8(t, 0),
                                                    i32(t, 1), i32(t, 5), i32(t, 9), i32(t, 13));
                                  });
        case 410:
            return numberedReport(
                e, 410, "Ken;Abt;Ger;ErloesartNr;Umsatz;Kunden", 8, false, answer, 1, [](Writer& w, const Telegram& t) {
                    return w.line("%d;%d;%d; %u;%d;%d", t.Ken, t.Abt, t.Ger, u8(t, 0), i32(t, 1), i32(t, 5));
                });
        case 411:
            return numberedReport(e, 411, "Ken;Abt;Ger;MwStNr;Betrag", 15, false, answer, 1,
                                  [](Writer& w, const Telegram& t) {
                                      return w.line("%d;%d;%d; %u;%d", t.Ken, t.Abt, t.Ger, u8(t, 0), i32(t, 1));
                                  });
        case 416: return report416(e, answer);
        case 911:
        case 914: return TafRead(e, flag, outputMode, answer);
        default: return 0;
    }
}

int TurnoverToVl2Line(Engine& e, int /*mode*/, const Telegram& t, std::string& line) {
    // Replaces what line held. The head is 16 characters for values that fit their columns: Ken
    // 401, Steu 2, Abt 1, Ger 0 gives 1004010002000100. A Ken without a case below yields the head
    // alone.
    line = linkText("1%05d%04x%04d%02d", t.Ken, t.Steu, t.Abt, t.Ger);
    switch (t.Ken) {
        case 401:
            // Eleven columns hold any 32-bit value, sign included: -5 becomes -0000000005. The two
            // constant zeros keep the columns of data 12 and 32, whose values are not passed on.
            line += linkText("%011d%011d%011d%011d%011d%011d%011d%011d%011d", i32(t, 0), i32(t, 4), i32(t, 8), 0,
                             i32(t, 16), i32(t, 20), i32(t, 24), i32(t, 28), 0);
            break;
        case 404:
            line += vendorCode(e, u8(t, 0));
            line += linkText("%011d%011d%011d%011d%011d%011d%05d%011d%05d%05d%011d%011d%011d%011d%011d%011d%011d",
                             i32(t, 1), i32(t, 5), i32(t, 9), 0, i32(t, 17), i32(t, 21), i16(t, 25), i32(t, 27),
                             i16(t, 31), i16(t, 33), 0, 0, 0, i32(t, 47), i32(t, 51), i32(t, 55), 0);
            break;
        case 405:
            line += linkText("%02u%01u%011d%011d%011d%011d", u8(t, 0), u8(t, 1), i32(t, 2), i32(t, 6), i32(t, 10),
                             i32(t, 14));
            break;
        case 406:
            // Carries the fourth value, at data 15, which the semicolon row of 406 leaves out.
            line += linkText("%04u%01u%011d%011d%011d%011d", u16(t, 0), u8(t, 2), i32(t, 3), i32(t, 7), i32(t, 11),
                             i32(t, 15));
            break;
        case 408:
            // Both texts end at their first zero byte, so they are filled with spaces on the left
            // to keep the numbers after them in their columns.
            line += linkText("%06u", u32(t, 0)) + padLeft(textField(t, 4, 13), 13) + padLeft(articleText(e, t), 20) +
                    linkText("%011d%011d%011d%011d%011d", i32(t, 37), i32(t, 41), i32(t, 45), i32(t, 49), i32(t, 53));
            break;
        case 409:
            line += linkText("%01u%011d%011d%011d%011d", u8(t, 0), i32(t, 1), i32(t, 5), i32(t, 9), i32(t, 13));
            break;
        case 410: line += linkText("%01u%011d%011d", u8(t, 0), i32(t, 1), i32(t, 5)); break;
        // Two digits here, as the report asks for numbers up to 15; 409 and 410 stop at 8 and need
        // one.
        case 411: line += linkText("%02u%011d", u8(t, 0), i32(t, 1)); break;
        case 416:
            // The vendor number itself in hex, without the fixed codes of vendorCode: 100 is
            // written as 64.
            line += linkText("%02x%011d%011d%011d%05d%011d%05d%05d", u8(t, 0), i32(t, 1), i32(t, 5), i32(t, 9),
                             i16(t, 13), i32(t, 15), i16(t, 19), i16(t, 21));
            break;
        default: break;
    }
    return 0;
}

}  // namespace engine
