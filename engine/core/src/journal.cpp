/*
 * Fetches the journal from the scales and turns it into CSV rows, SQL inserts or record-512 lines.
 * In the first stage, fetch repeats passes of VerteileDaten: journalSource supplies a node's next
 * request, and a sink hands the answer's lines to takeLine, which appends them to the capture file
 * and advances that node's request. In the second stage the capture is read from its start and
 * formatted line by line. Both stages share e.journal. OpenTafFile must come before the read and
 * CloseTafFile after the last formatting, because closing deletes a temporary capture.
 */
#include "engine/journal.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/net_map.h"
#include "engine/request_protocol.h"
#include "link_text.h"
#include "platform/paths.h"
#include "platform/safe_open.h"
#include "records/html_sql.h"
#include "records/vl2_codec.h"
#include "toolslib/format_now.h"
#include "window_exchange.h"

namespace engine {
namespace {

using records::Telegram;

// A line record is a telegram header followed by one journal line. Offsets given to Line count
// from behind this header, while a plain r[0] is the header's node byte.
constexpr std::size_t kHead = records::kTelegramHeaderSize;
constexpr std::size_t kLinesPerAnswer = records::kTelegramDataSize / kJournalLineSize;  // 14
constexpr std::int32_t kFiliale = 37;
constexpr const char* kFetchModule = "xe_taf:FetchJournal";

// A line record's fields, by offsets into its journal line.
struct Line {
    // Only a reference: the record must outlive the Line, and a later change to the record shows
    // through it.
    const LineRecord& r;
    std::uint8_t u8(std::size_t at) const { return r[kHead + at]; }
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(r[kHead + at] | r[kHead + at + 1] << 8);
    }
    // Used for percentages, which can be negative: the bytes 9C FF read as 65436 unsigned and
    // become -100 here.
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    // Low byte first in the record, so the loop starts at the highest byte and shifts it up. The
    // value is built unsigned and converted at the end to keep the sign bit out of the shifts.
    std::int32_t i32(std::size_t at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | r[kHead + at + static_cast<std::size_t>(i)];
        return static_cast<std::int32_t>(v);
    }
    std::span<const std::uint8_t> bytes(std::size_t at, std::size_t n) const {
        return std::span<const std::uint8_t>(r).subspan(kHead + at, n);
    }
    // Text fields have a fixed width. The text ends at the first NUL, or takes all n bytes when
    // there is none.
    std::string text(std::size_t at, std::size_t n) const {
        std::string s(reinterpret_cast<const char*>(r.data() + kHead + at), n);
        return s.substr(0, s.find('\0'));
    }
    int type() const { return u8(9); }
};

// The columns of one journal row that differ by line type.
struct Row {
    int kenId = 0;
    std::string booking;
    // Text, SCText: a blank unless the type fills them (SQL quotes them).
    std::string text = " ";
    bool textIsRecord = false;  // barcode text: a literal in SQL
    std::string scText = " ";
    bool scTextIsRecord = false;
    // Columns that a line type does not fill stay 0 and are still written, so a row has the same
    // 48 columns whatever its type.
    std::int32_t buType = 0, preisType = 0, pluWgr = 0, gewStck = 0, betrag = 0, wgrNr = 0, mwStNr = 0, verkType = 0,
                 anzPosten = 0, sumGew = 0, erloesart = 0, zahlingsmit = 0, nk = 0, rundung = 0, faktor = 0, kurs = 0,
                 gegeben = 0, rueckgeld = 0, mwStSatz = 0, mwStUmsatz = 0, aufAbNr = 0, aufAbBetrag = 0,
                 prozentsatz = 0, scNr = 0, terminalId = 0, belegNr = 0, traceNr = 0, kartenArt = 0;
};

constexpr const char* kArticleKinds[] = {"PluGew ", "Sonst  ", "PluStk ", "Hand + ", "Hand - "};
constexpr const char* kPriceKinds[] = {"VK-Preis1", "VK-Preis2", "ST-Preis1", "ST-Preis2", "FR-Preis1",
                                       "FR-Preis2", "Hand 1",    "Hand 2",    "SA-Preis1", "SA-Preis2"};
constexpr const char* kSaleKinds[] = {"To Summenbon NVK", "To Summenbon PVK", "To Warenbon", "To Vorbestelbon"};

// False for a line type without a row.
bool rowOf(const Line& l, Row& row) {
    // Bytes 0 to 14 mean the same in every line type and are read by rowText. The cases below
    // interpret only the bytes from 15 on, whose layout depends on the type.
    switch (l.type()) {
        case 0:
        case 1:
        case 2: {
            static constexpr const char* kBookings[] = {"Bu ", "Eb ", "Nb "};
            row.kenId = 800;
            row.buType = l.u8(15);
            row.preisType = l.u8(16);
            row.booking = kBookings[l.type()];
            // The booking text is put together from up to three parts: type 0 with buType 0 and
            // preisType 1 gives "Bu PluGew VK-Preis2". A kind outside its table leaves its part
            // out, and the number still appears in its own column.
            if (row.buType < 5) row.booking += kArticleKinds[row.buType];
            if (row.preisType < 10) row.booking += kPriceKinds[row.preisType];
            row.pluWgr = l.i32(17);
            row.gewStck = l.i32(21);
            row.betrag = l.i32(25);
            row.wgrNr = l.i32(29);
            row.mwStNr = l.u8(33);
            return true;
        }
        case 3:
            row.kenId = 801;
            row.verkType = l.u8(15);
            // A sale kind outside the table has no booking text.
            if (row.verkType < 4) row.booking = kSaleKinds[row.verkType];
            row.anzPosten = l.i32(16);
            row.sumGew = l.i32(20);
            row.betrag = l.i32(24);
            row.wgrNr = l.i32(28);
            return true;
        case 4:
            row.kenId = 802;
            row.booking = "Zahlungsmittel";
            row.erloesart = l.u8(15);
            row.zahlingsmit = l.u8(16);
            row.gegeben = l.i32(17);
            row.nk = l.u8(24);
            row.rundung = l.u8(25);
            row.faktor = l.i32(26);
            row.kurs = l.i32(30);
            return true;
        case 5:
            row.kenId = 803;
            row.booking = "Rueckgeld";
            row.gegeben = l.i32(15);
            row.betrag = l.i32(19);
            row.rueckgeld = l.i32(23);
            return true;
        case 6:
            row.kenId = 804;
            row.booking = "Mehrwertsteuer";
            row.mwStNr = l.u8(15);
            row.mwStSatz = l.u16(16);
            row.mwStUmsatz = l.i32(18);
            row.betrag = l.i32(22);
            return true;
        case 7:
            row.kenId = 805;
            row.booking = "Artikelrabatt";
            row.pluWgr = l.i32(15);
            row.aufAbNr = l.u8(19);
            row.prozentsatz = l.i16(20);
            row.wgrNr = l.i32(22);
            row.aufAbBetrag = l.i32(26);
            return true;
        case 8:
            row.kenId = 806;
            row.booking = "Totalabatt";
            row.aufAbNr = l.u8(15);
            row.prozentsatz = l.i16(16);
            row.wgrNr = l.i32(18);
            row.aufAbBetrag = l.i32(22);
            return true;
        case 15:
            row.kenId = 821;
            row.booking = "EC-Cash";
            row.terminalId = l.i32(15);
            row.belegNr = l.u16(19);
            row.traceNr = l.i32(21);
            row.kartenArt = l.u8(25);
            return true;
        case 16:
            row.kenId = 822;
            row.booking = "Shortcode";
            row.scNr = l.u8(15);
            row.pluWgr = l.i32(16);
            row.gewStck = l.i32(20);
            row.betrag = l.i32(24);
            row.scText = l.text(28, 6);
            row.scTextIsRecord = true;
            return true;
        case 17:
            row.kenId = 824;
            row.booking = "MwSt-Buchung";
            row.mwStNr = l.u8(15);
            row.mwStSatz = l.u16(16);
            return true;
        case 25:
            row.kenId = 832;
            row.booking = "Kompetenztext Nr.";
            row.buType = l.u16(15);
            // An empty text instead of the default blank; the number of the text travels in
            // buType.
            row.text.clear();
            return true;
        case 26:
            row.kenId = 833;
            row.booking = "Barcode128 Text";
            // Bytes 15 to 33, which is exactly the rest of the 34-byte line; a longer field would
            // run past the record.
            row.text = l.text(15, 19);
            row.textIsRecord = true;
            return true;
        case 27:
            row.kenId = 835;
            row.booking = "Shortcode Extended";
            row.scNr = l.u16(15);
            row.pluWgr = l.i32(17);
            row.gewStck = l.i32(21);
            // Two bytes here, against four in type 16, because the wider short code number and the
            // text have to fit the same line.
            row.betrag = l.u16(25);
            row.scText = l.text(27, 6);
            row.scTextIsRecord = true;
            return true;
        default: return false;
    }
}

// The 48 values of a row; `q` turns a text column into its cell.
template <typename Quote>
std::string rowText(const char* format, const Line& l, const Row& w, const std::string& date, const std::string& time,
                    Quote q) {
    const std::string blank = q(" ");
    // The arguments must match both format strings in number, order and type, and the column lists
    // of the CSV header and the INSERT. A new column therefore means a change in all five places.
    // Columns without a source in the line are filled with 0 or a blank, and the last one is the
    // constant kFiliale.
    return linkText(format, w.kenId, l.u16(0), q(date).c_str(), q(time).c_str(), l.u16(7), q(w.booking).c_str(),
                    l.u8(9), l.u16(10), l.u8(12), l.u8(13), l.u8(14), q(w.text).c_str(), w.buType, w.preisType,
                    w.pluWgr, w.gewStck, w.betrag, w.wgrNr, w.mwStNr, w.verkType, w.anzPosten, w.sumGew, w.erloesart,
                    w.zahlingsmit, blank.c_str(), w.nk, w.rundung, w.faktor, w.kurs, w.gegeben, w.rueckgeld, w.mwStSatz,
                    w.mwStUmsatz, w.aufAbNr, w.aufAbBetrag, w.prozentsatz, 0, 0, 0, blank.c_str(), blank.c_str(),
                    w.scNr, q(w.scText).c_str(), w.terminalId, w.belegNr, w.traceNr, w.kartenArt, kFiliale);
}

constexpr const char* kCsvHeader =
    "KenID;BonNr;Datum;Zeit;PosNr;Buchungstext;RecType;AbtNr;Geraet;BedNr;BuSto;Text;BuType;PreisType;PluWgr;"
    "GewStck;Betrag;WgrNr;MwStNr;VerkType;AnzPosten;SumGew;Erloesart;Zahlingsmit;Kuerzel;NK;Rundung;Faktor;"
    "Kurs;Gegeben;Rueckgeld;MwStSatz;MwStUmsatz;AufAbNr;AufAbBetrag;Prozentsatz;BonType;KundenNr;KBonNr;KDatum;"
    "KZeit;SCNr;SCText;TerminalID;BelegNr;TraceNr;KartenArt;Filiale";
constexpr const char* kCsvRow =
    "%d;%0.4d;%s;%s;%0.3d;%s;%d;%d;%d;%d;%d;%s;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%s;%d;%d;%d;%d;%d;%d;%d;%d;"
    "%d;%d;%d;%d;%d;%d;%s;%s;%d;%s;%d;%d;%d;%d;%d";
constexpr const char* kSqlInsert =
    "INSERT INTO TafData(KenID, BonNr, Datum, Zeit, PosNr, Buchungstext, RecType, AbtNr, Geraet, BedNr, BuSto, "
    "Text, BuType, PreisType, PluWgr, GewStck, Betrag, WgrNr, MwStNr, VerkType, AnzPosten, SumGew ,Erloesart, "
    "Zahlungsmit, Kuerzel ,NK, Rundung, Faktor, Kurs, Gegeben, Rueckgeld, MwStSatz, MwStUmsatz, AufAbNr, "
    "AufAbBetrag, Prozentsatz, BonType, KundenNr, KBonNr, KDatum, KZeit, SCNr, SCText, TerminalID, BelegNr, "
    "TraceNr, KartenArt, FilNum) ";
constexpr const char* kSqlValues =
    "VALUES(%d, %0.4d, %s, %s, %0.3d, %s, %d, %d, %d, %d, %d, %s, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, "
    "%d, %s, %d, %d, %d, %d, %d ,%d, %d, %d, %d, %d, %d ,%d, %d, %d, %s, %s, %d, %s, %d, %d, %d, %d, %d);";

// Reads the capture file from its start, one line record after another.
template <typename Each>
std::int32_t eachLineRecord(Engine& e, Each each) {
    platform::File& f = e.journal.capture;
    std::int32_t count = 0;
    // The rewind is needed because fetch leaves the file position behind the last line it wrote. A
    // capture that is not open counts as zero records.
    if (!f.isOpen() || !f.seek(0)) return 0;
    LineRecord r;
    while (f.readExact(r)) {
        // Counts records read, not rows produced: the callback may skip a record and it is still
        // counted. A partial record at the end of the file ends the loop uncounted.
        ++count;
        each(r);
    }
    return count;
}

void trace(Engine& e, const LineRecord& r, int index, int kind) {
    platform::File& log = e.journal.log;
    // Journal tracing is written at log level 3 exactly, not at higher levels.
    if (e.config.log_level != 3 || !log.isOpen()) return;
    const Line l{r};
    std::string text = toolslib::formatNow(4);
    if (kind == 0) {
        text +=
            linkText("  Read B %04d %2.2u.%2.2u.%2.2u %2.2u:%2.2u  G %02d  S %02d  R %02d P %02d C %02d\n", l.u16(0),
                     l.u8(2), l.u8(3), l.u8(4), l.u8(5), l.u8(6), l.u8(12), r[0], l.u8(9), l.u16(7), index);
    } else {
        text += linkText("  Write B %04d %2.2u.%2.2u.%2.2u %2.2u:%2.2u  G %02d  P %02d\n", l.u16(0), l.u8(2), l.u8(3),
                         l.u8(4), l.u8(5), l.u8(6), r[0], l.u16(7));
    }
    log.write(text);
}

// Takes the header and the first journal line of an answer; further lines are brought in by
// copyLine under the same header.
LineRecord lineRecordOf(const Telegram& t) {
    const records::TelegramBytes b = records::toBytes(t);
    LineRecord r;
    std::copy_n(b.begin(), r.size(), r.begin());
    return r;
}

// The leading bytes of the journal line serve as the key by which takeLine recognises a request it
// has already made.
JournalPosition positionOf(const LineRecord& r) {
    JournalPosition p;
    std::copy_n(r.begin() + kHead, p.size(), p.begin());
    return p;
}

// The scale a node of the read stands for, as the log names it.
void logCutOff(Engine& e, std::uint8_t node, const std::string& why) {
    const int device = e.netMap.NetMap[node].Device;
    writeLog(e, 20000, kFetchModule, linkText("journal of device %d (node %d) cut off: %s", device, node, why.c_str()));
}

// Appends the line record and makes it the next request of its node. A
// line is not taken when its node is no current target (it would move no
// request, and come again in every pass), when its node is done for this
// read, or when it leads to a request its node has already made: the scale
// sent that line before, and the node is done.
bool takeLine(Engine& e, LineRecord& r) {
    JournalState& j = e.journal;
    const std::uint8_t node = r[0];
    if (!currentTarget(e, node) || j.cutOff[node]) return false;
    Telegram head;
    // fromBytes needs a whole telegram, but the record holds one line only, so the rest is filled
    // with zeros.
    records::TelegramBytes b{};
    std::copy(r.begin(), r.end(), b.begin());
    records::fromBytes(b, head);
    head.Flag = 0;
    head.Ken = kJournalKen;
    head.Steu = 3;
    head.Len = 9;
    // The next request is this line with a request header and a raised position, so it still names
    // the receipt and date of the line just received.
    LineRecord next = r;
    const records::TelegramBytes nb = records::toBytes(head);
    std::copy_n(nb.begin(), kHead, next.begin());
    // The position is stored low byte first and the carry has to reach the high byte: 255 (FF 00)
    // becomes 256 (00 01). After 65535 it wraps to 0.
    const std::uint16_t pos = static_cast<std::uint16_t>((r[kHead + 7] | r[kHead + 8] << 8) + 1);
    next[kHead + 7] = static_cast<std::uint8_t>(pos);
    next[kHead + 8] = static_cast<std::uint8_t>(pos >> 8);
    // This check comes before the write, so a repeated line never reaches the capture. insert
    // reports false when the key is already in the set; the node is then cut off for the rest of
    // the read.
    if (!j.asked[node].insert(positionOf(next)).second) {
        j.cutOff[node] = true;
        logCutOff(e, node, "it sent a line of this read again");
        return false;
    }
    // A failed write is reported but does not stop the read: the line still counts as taken and
    // the node moves on.
    if (j.capture.isOpen() && !j.capture.write(std::span<const std::uint8_t>(r))) {
        e.failures.cannotWrite(j.capturePath, j.capture.errorCode());
    }
    e.protocol.writePending = 0;
    j.tookLines[node] = true;
    // The caller's record becomes the request as well. A sink has to copy the next line's bytes
    // into it before it calls again, and a trace after this point shows the raised position.
    r = next;
    std::copy_n(r.begin(), kJournalRequestSize, j.BonHeaderTable[node].begin());
    return true;
}

// The lines of an answer: Len / 34, at least one, at most what Data holds.
std::size_t linesIn(const Telegram& a) {
    // A rest shorter than a line is ignored: Len 100 gives 2 lines. Len 9 gives 0, which the clamp
    // raises to 1, and Len 1000 gives 29, which it lowers to 14.
    const std::size_t n = a.Len / kJournalLineSize;
    return std::clamp<std::size_t>(n, 1, kLinesPerAnswer);
}

void copyLine(const Telegram& a, std::size_t i, LineRecord& r) {
    std::copy_n(a.Data.begin() + static_cast<std::ptrdiff_t>(i * kJournalLineSize), kJournalLineSize,
                r.begin() + kHead);
}

// Called by the write protocol for each place to obtain the telegram to send. It replaces the
// common request with the one that takeLine or fetch last stored for the node at that place. A
// node number out of range uses slot 0, which keeps the index inside the table.
Telegram& journalSource(Engine& e, Telegram& buffer, int place) {
    const std::int32_t node = NetMapQuery(e, 15, place, 0);
    const auto& entry = e.journal.BonHeaderTable[node >= 1 && node <= kMaxNodes ? static_cast<std::size_t>(node) : 0];
    records::TelegramBytes b{};
    std::copy(entry.begin(), entry.end(), b.begin());
    records::fromBytes(b, buffer);
    LineRecord r{};
    std::copy(entry.begin(), entry.end(), r.begin());
    trace(e, r, 0, 1);
    return buffer;
}

void sinkAllLines(Engine& e, const Telegram& a) {
    LineRecord r = lineRecordOf(a);
    const std::size_t n = linesIn(a);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) copyLine(a, i, r);
        if (a.Abt != 0) {
            r[11] = static_cast<std::uint8_t>(a.Abt);
            r[12] = static_cast<std::uint8_t>(a.Abt >> 8);
        }
        // A refused line ends the whole answer, so lines behind it are not taken either.
        if (!takeLine(e, r)) return;
        // Set only once a line with a department has really been taken; vl2LineOf reads the flag
        // later to decide whether the department is written out.
        if (a.Abt != 0) e.protocol.keepDepartment = true;
        trace(e, r, static_cast<int>(i), 0);
    }
}

// Sink for a read of a single receipt. Lines that do not match are passed over without takeLine,
// so they neither enter the capture nor advance the node, and a node that has moved past the
// receipt stops making progress.
void sinkOneReceipt(Engine& e, const Telegram& a) {
    const JournalFilter& f = e.journal.filter;
    LineRecord r = lineRecordOf(a);
    const std::size_t n = linesIn(a);
    for (std::size_t i = 0; i < n; ++i) {
        copyLine(a, i, r);
        const Line l{r};
        // Only the upper receipt bound is tested here, and the date must match exactly, so a zero
        // day, month or year is no wildcard at this point. The lower bound is applied when
        // vl2LineOf formats the capture.
        if (l.u16(0) <= f.lastBon && l.u8(2) == f.day && l.u8(3) == f.month && l.u8(4) == f.year) {
            if (!takeLine(e, r)) return;
        }
    }
}

Telegram journalRequest() {
    Telegram t;
    t.Ken = kJournalKen;
    t.Steu = 3;
    t.Len = 9;
    return t;
}

// Passes of the write protocol with the journal's source and sink, until a
// pass takes no line or a send is refused. Each node starts from the
// request; a node that sends a line again is done (takeLine), and the pass
// limit ends a read that scales keep going with ever new lines.
void fetch(Engine& e, const Telegram& request, AnswerSink sink) {
    JournalState& j = e.journal;
    const LineRecord first = lineRecordOf(request);
    // Nodes progress independently, so each gets its own copy of the first request. That request
    // also goes into the node's set, so a line leading back to the start is recognised as a
    // repeat.
    for (std::size_t node = 1; node < j.BonHeaderTable.size(); ++node) {
        std::copy_n(first.begin(), kJournalRequestSize, j.BonHeaderTable[node].begin());
        j.asked[node] = {positionOf(first)};
    }
    j.cutOff = {};
    for (int pass = 0;; ++pass) {
        // Tested before tookLines is cleared, so the flags still tell which nodes delivered lines
        // in the pass just finished; only those are logged as cut off.
        if (pass == j.passLimit) {
            for (std::uint8_t node = 1; node <= kMaxNodes; ++node) {
                if (j.tookLines[node]) logCutOff(e, node, linkText("still sending after %d passes", pass));
            }
            break;
        }
        j.tookLines = {};
        e.protocol.source = &journalSource;
        e.protocol.sink = sink;
        const int r = VerteileDaten(e, request);
        if (r == 3 || r == 255) break;
    }
    // The hooks belong to the journal only. Left set, later traffic through the same protocol
    // state would still be given journal requests and sinks.
    e.protocol.source = nullptr;
    e.protocol.sink = nullptr;
    e.protocol.writePending = 0;
    // The sets grow by one entry for each line taken and are of no use after the read. cutOff
    // stays as it is until the next fetch clears it.
    for (auto& asked : j.asked) asked.clear();
}

// The flag is cleared first so that it reflects this read alone; sinkAllLines sets it again when
// an answer carries a department.
void fullRead(Engine& e, const Telegram& request) {
    e.protocol.keepDepartment = false;
    fetch(e, request, &sinkAllLines);
}

// A record-512 line of a line record, or an empty text for one the filter
// or the line type drops.
std::string vl2LineOf(Engine& e, const LineRecord& rec) {
    const JournalFilter& f = e.journal.filter;
    const Line l{rec};
    const std::uint16_t bon = l.u16(0);
    // A zero in the filter leaves that part open: day 0 with month 3 accepts every day of March.
    // The receipt bounds work alike, so firstBon 5 with lastBon 0 means receipt 5 and above.
    if ((f.day && f.day != l.u8(2)) || (f.month && f.month != l.u8(3)) || (f.year && f.year != l.u8(4))) return {};
    if ((f.firstBon && f.firstBon > bon) || (f.lastBon && f.lastBon < bon)) return {};
    if (bon == 10000 || bon == 20000) return {};
    int type = l.type();
    // Tested on the type as the scale sent it. After the renumbering below, types 11, 12 and 17
    // carry the numbers 9, 10 and 13, so testing later would drop those instead.
    if (type == 9 || type == 10 || type == 13) return {};
    static constexpr int kRenumbered[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 9,  10, 13,
                                            20, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24};
    // Types 0 to 8 keep their number, 15 becomes 11 and 27 becomes 24. Types from 28 on have no
    // table entry and pass unchanged.
    if (type < 28) type = kRenumbered[type];
    // The line with the bytes behind it (zeros past its end).
    std::array<std::uint8_t, kJournalLineSize + 2> line{};
    std::copy_n(rec.begin() + kHead, kJournalLineSize, line.begin());
    // Removes byte 15 by moving the rest one place down. The source runs one byte past the 34-byte
    // line, which is why the buffer is longer: byte 33 is filled with a zero.
    if (type == 4) std::copy(line.begin() + 16, line.begin() + 35, line.begin() + 15);
    // Removes the two-byte tax rate at 16, so the turnover moves from 18 to 16 and the amount from
    // 22 to 20.
    if (type == 6) std::copy(line.begin() + 18, line.begin() + 26, line.begin() + 16);
    std::array<std::uint8_t, 1 + 7 + 24> data{};
    data[0] = static_cast<std::uint8_t>(type);
    // Receipt number, date and time are copied from bytes 0 to 6. Bytes 7 to 9, the position and
    // the original type, are left out: the renumbered type already stands in front, and the copy
    // goes on at byte 10.
    std::copy_n(line.begin(), 7, data.begin() + 1);
    std::copy_n(line.begin() + 10, 24, data.begin() + 8);
    Telegram head;
    records::TelegramBytes b{};
    std::copy(rec.begin(), rec.end(), b.begin());
    records::fromBytes(b, head);
    records::Vl2Header h;
    h.type = 3;
    h.ken = 512;
    // Replaces the low four bits with 6 and keeps the others, so 0x23 becomes 0x26.
    h.steu = static_cast<std::int16_t>((head.Steu & ~0xF) | 6);
    h.abt = e.protocol.keepDepartment ? static_cast<std::int16_t>(head.Abt) : 0;
    // When both department and device are present they are written together, whatever
    // keepDepartment says.
    if (head.Abt != 0 && head.Ger != 0) {
        h.abt = static_cast<std::int16_t>(head.Abt);
        h.ger = static_cast<std::int16_t>(head.Ger);
    }
    std::string out;
    // A line the codec cannot write is dropped, never replaced by another.
    if (records::RecordToVl2Text(data, h, out, recordOptions(e.config)) < 0) return {};
    return out;
}

// The line stores day, month, year, but the output starts with the year: 5, 3, 24 gives "24.03.05"
// in CSV and "2024.03.05" in SQL.
std::string dateText(const Line& l, const char* format) { return linkText(format, l.u8(4), l.u8(3), l.u8(2)); }
std::string timeText(const Line& l, const char* format) { return linkText(format, l.u8(5), l.u8(6)); }

}  // namespace

// An empty result means that the line type has no row; callers skip it.
std::string journalCsvRow(const LineRecord& r) {
    const Line l{r};
    Row w;
    if (!rowOf(l, w)) return {};
    return rowText(kCsvRow, l, w, dateText(l, "%2.2u.%2.2u.%2.2u"), timeText(l, "%2.2u:%2.2u"),
                   [](const std::string& s) { return s; });
}

// Text columns, dates and times pass through SqlTextField, since the VALUES format has plain %s
// without quotes of its own. Numbers go in directly.
std::string journalSqlRow(Engine& e, const LineRecord& r) {
    const Line l{r};
    Row w;
    if (!rowOf(l, w)) return {};
    const records::Options o = recordOptions(e.config);
    auto q = [&](const std::string& s) {
        return records::SqlTextField(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), o);
    };
    return std::string(kSqlInsert) +
           rowText(kSqlValues, l, w, dateText(l, "20%2.2u.%2.2u.%2.2u"), timeText(l, " %2.2u:%2.2u"), q) + "\n";
}

void OpenTafFile(Engine& e, const std::string& path) {
    JournalState& j = e.journal;
    j.capture.close();
    // An empty path asks for a temporary capture in the data folder. Its generated name is kept in
    // capturePath, which CloseTafFile needs to delete it; a capture opened under a given path
    // stays on disk.
    if (path.empty()) {
        j.capture = platform::File::createUnique(e.config.data_folder, "kqtaf", j.capturePath);
        j.captureIsTemporary = j.capture.isOpen();
        if (!j.capture.isOpen()) writeLog(e, 18070, "xe_taf:OpenTafFile", "OpenError Tmpfile");
    } else {
        j.capturePath = path;
        j.capture = platform::openNoFollow(path, "wb+");
        j.captureIsTemporary = false;
    }
    if (j.capture.isOpen()) {
        ++e.openFileCount;
        j.capture.seek(0);
    }
    if (e.config.log_level == 3) {
        int error = 0;
        // The mode empties the log, so it covers only what follows this opening. A failure here is
        // reported and leaves the capture usable.
        j.log = platform::openNoFollow(e.config.journal_log_file, "w+t", 0666, &error);
        if (j.log.isOpen()) {
            ++e.openFileCount;
        } else {
            e.failures.cannotWrite(e.config.journal_log_file, error);
        }
    }
}

// May also be called after a failed open: files that are not open are neither closed nor counted
// down, and a log that did open is still closed.
void CloseTafFile(Engine& e) {
    JournalState& j = e.journal;
    if (j.capture.isOpen()) {
        j.capture.close();
        if (j.captureIsTemporary) platform::removeFile(j.capturePath);
        --e.openFileCount;
    }
    j.captureIsTemporary = false;
    if (j.log.isOpen()) {
        j.log.close();
        --e.openFileCount;
    }
}

// With flag 1 only lines of type 3 become rows. The result counts the records read, so ten records
// with two of type 3 give two rows and return 10. The header line is written even when the capture
// is empty.
std::int32_t TafToCsv(Engine& e, int flag, int /*outputMode*/, std::string& answer) {
    answer = std::string(kCsvHeader) + "\n";
    return eachLineRecord(e, [&](const LineRecord& r) {
        if (flag == 1 && Line{r}.type() != 3) return;
        const std::string row = journalCsvRow(r);
        if (!row.empty()) answer += row + "\n";
    });
}

std::int32_t TafToSql(Engine& e, int flag, int /*outputMode*/, std::string& answer) {
    answer.clear();
    return eachLineRecord(e, [&](const LineRecord& r) {
        if (flag == 1 && Line{r}.type() != 3) return;
        const std::string row = journalSqlRow(e, r);
        // journalSqlRow already ends its text with a line feed, so an empty line follows each
        // statement.
        if (!row.empty()) answer += row + "\n";
    });
}

// Works in two steps: mode 0 reads the scales into the capture, and each later call with another
// mode returns one line. An empty line means that the record was dropped, not that the end is
// reached; the end is reported by kJournalEndLine. The later calls use the filter stored by mode 0
// and ignore their own argument.
void TafToVl2Lines(Engine& e, std::string& line, int mode, const JournalFilter& filter) {
    JournalState& j = e.journal;
    if (mode == 0) {
        j.filter = filter;
        Telegram request = journalRequest();
        // The receipt number goes low byte first, so 300 is sent as 2C 01. Receipt and date take
        // the same places as in a journal line, because takeLine later builds its requests from
        // such lines.
        request.Data[0] = static_cast<std::uint8_t>(filter.firstBon);
        request.Data[1] = static_cast<std::uint8_t>(filter.firstBon >> 8);
        request.Data[2] = filter.day;
        request.Data[3] = filter.month;
        request.Data[4] = filter.year;
        // Only a range of exactly one receipt uses the narrow sink. An open start or a wider range
        // reads everything from the first receipt on and leaves the selection to vl2LineOf.
        if (filter.firstBon == 0 || filter.firstBon != filter.lastBon) {
            fullRead(e, request);
        } else {
            fetch(e, request, &sinkOneReceipt);
        }
        return;
    }
    if (!j.reading) {
        // The first call after a read rewinds the capture; the flag keeps later calls from
        // starting over and is cleared at the end so that the next run rewinds again.
        j.reading = true;
        j.capture.seek(0);
    }
    LineRecord r;
    if (!j.capture.isOpen() || !j.capture.readExact(r)) {
        j.reading = false;
        e.protocol.keepDepartment = false;
        line = kJournalEndLine;
        return;
    }
    line = vl2LineOf(e, r);
}

// Returns 0 even when no capture could be opened; the answer is then empty, without the end line.
std::int32_t TafId512(Engine& e, int /*mode*/, const Telegram& request, std::string& answer) {
    JournalFilter f;
    // This request has the date first and the receipt bounds behind it, unlike the journal request
    // built in TafToVl2Lines, which starts with the receipt number.
    f.day = request.Data[0];
    f.month = request.Data[1];
    f.year = request.Data[2];
    f.firstBon = static_cast<std::uint16_t>(request.Data[3] | request.Data[4] << 8);
    f.lastBon = static_cast<std::uint16_t>(request.Data[5] | request.Data[6] << 8);
    answer.clear();
    OpenTafFile(e, "");
    if (e.journal.capture.isOpen()) {
        std::string line;
        TafToVl2Lines(e, line, 0, f);
        // An earlier run that was not read to its end may have left the flag set, and the first
        // line call would then not rewind.
        e.journal.reading = false;
        do {
            TafToVl2Lines(e, line, 1, f);
            // The end line is added to the answer too. The loop depends on the end line starting
            // with '1' and on no record line doing so.
            if (!line.empty()) answer += line + "\n";
        } while (line.empty() || line[0] != '1');
    }
    CloseTafFile(e);
    return 0;
}

// Reads the journal without a receipt or date filter. Output mode 4 gives SQL and every other mode
// CSV. When the capture cannot be opened the result is -1 and the answer is left untouched.
std::int32_t TafRead(Engine& e, int flag, int outputMode, std::string& answer) {
    OpenTafFile(e, "");
    if (!e.journal.capture.isOpen()) {
        CloseTafFile(e);
        return -1;
    }
    fullRead(e, journalRequest());
    if (outputMode == 4) {
        TafToSql(e, flag, outputMode, answer);
    } else {
        TafToCsv(e, flag, outputMode, answer);
    }
    // Left set, the flag would keep the department of every later request
    // of this engine as its caller built it.
    e.protocol.keepDepartment = false;
    CloseTafFile(e);
    return 0;
}

}  // namespace engine
