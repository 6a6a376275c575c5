// The request layer over the HDLC link. Every telegram starts with the
// block header (block number, action handle, letter, follow-up flag, 16-bit
// numbers in the scale's byte order); requests, answers and error telegrams
// carry the scale number and the table name behind it, then a 16-bit word
// and, in an error telegram, the level byte and the scale's text.
#include "request_hdlc.h"

#include <algorithm>

#include "ovrix_control/receive_checks.h"
#include "ovrix_control/request.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "tables/byte_order.h"
#include "tables/int64_pair.h"

namespace ovrix::control {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxTelegram = 1900;
// The acknowledgement is 14 bytes of head and a 16-bit word, 16 bytes in all, so this limit does
// not cut it.
constexpr std::size_t kEndAckLimit = 1894;
constexpr std::size_t kBlockHead = 6;    // block number, action handle, letter, follow-up flag
constexpr std::size_t kAnswerHead = 16;  // block header, scale number, table name, status word
constexpr std::size_t kTextMax = 59;
// A long row is 4 bytes of symbol, 2 of length, 8 each for minimum and maximum and 4 single bytes:
// 26.
constexpr std::size_t kAttributeRow = 26;
// The short row lacks the two limits: 4 + 2 + 4 = 10.
constexpr std::size_t kShortAttributeRow = 10;
// After one of these statuses requestScaleError notes the block number in run.duplicate.
constexpr Status kResumeErrors[] = {52050, 52079};

void showField(Run& run, char letter) {
    if (run.conf.statusRow >= 0) status_field(run, letter);
}

// With _wcmd at 3 this turns true once commandTries reaches 3.
bool lastRetry(const Run& run) { return run.commandTries >= run.conf._wcmd; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value is first laid out low byte first, 0x1234 as 34 12, which is the form bo_out16 takes
// before it arranges the bytes for inmo.
void put16(Bytes& out, std::uint16_t v, std::uint8_t inmo) {
    const std::array<std::uint8_t, 2> pc{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    std::array<std::uint8_t, 2> scale{};
    tables::bo_out16(pc, scale, inmo);
    out.insert(out.end(), scale.begin(), scale.end());
}

void put32(Bytes& out, std::uint32_t v, std::uint8_t inmo) {
    const std::array<std::uint8_t, 4> pc{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    std::array<std::uint8_t, 4> scale{};
    tables::bo_out32(pc, scale, inmo);
    out.insert(out.end(), scale.begin(), scale.end());
}

// telegramWord settles the bytes within a word, this function the order of the two words. With
// inmo 1 the high word comes first: the words 0x0001 and 0x0002 give 0x00010002. Otherwise the low
// word comes first.
std::uint32_t word32(const Run& run, std::span<const std::uint8_t> t, std::size_t at) {
    return telegramWord(run, t, at + (run.conf.inmo == 1 ? 2 : 0)) |
           static_cast<std::uint32_t>(telegramWord(run, t, at + (run.conf.inmo == 1 ? 0 : 2))) << 16;
}

// Block header, scale number and table name: the 14 bytes every request,
// answer and error telegram begins with.
Bytes telegramHead(const Run& run, std::uint16_t block, std::uint16_t handle, char letter, std::uint8_t followUp,
                   std::string_view table) {
    Bytes t;
    // Room for the head and for what callers append to it: a 16-bit word and, in an error
    // telegram, the level byte, 17 bytes together.
    t.reserve(kAnswerHead + 1);
    put16(t, block, run.conf.inmo);
    put16(t, handle, run.conf.inmo);
    t.push_back(static_cast<std::uint8_t>(letter));
    t.push_back(followUp);
    put16(t, run.tel.scaleNumber, run.conf.inmo);
    // The padding makes sure that six characters exist to copy, even for an empty table name.
    const std::string name = padTo(std::string(table), 6);
    t.insert(t.end(), name.begin(), name.begin() + 6);
    return t;
}

std::string tableOf(std::span<const std::uint8_t> t) {
    // The name lies in bytes 8 to 13, behind the block header and the scale number. A shorter
    // telegram gives an empty name, which matches no padded table name.
    if (t.size() < 14) return {};
    return std::string(reinterpret_cast<const char*>(t.data()) + 8, 6);
}

Status put(link::Links& links, Bytes telegram, std::size_t limit = kMaxTelegram) {
    // Can shorten the telegram but not lengthen it. The telegram is this function's own copy, and
    // the block below points into it, so the pointer is valid just until the return.
    telegram.resize(std::min(telegram.size(), limit));
    link::Block b{static_cast<std::uint16_t>(telegram.size()), static_cast<std::uint16_t>(telegram.size()),
                  telegram.data()};
    return links.front.EdvPackPut(b, links.run.conf._tmo_exec, link::LOW_PRIO);
}

// Traces the fields of tel, not the bytes sent, so callers set up tel first. A zero letter is
// shown as a blank.
void tracePut(Run& run, const char* who) {
    const Tel& tel = run.tel;
    log_dbg(run, 9, "%s: %s", who, time_stamp().c_str());
    log_dbg(run, 9, "%s: EdvPackPut: _ablk=%hd, _IntAktHan=%hd, _AktIdent=%c, _FolgKenn=%x \n", who,
            static_cast<short>(tel._ablk), static_cast<short>(tel._IntAktHan), tel._AktIdent ? tel._AktIdent : ' ',
            static_cast<unsigned>(tel._FolgKenn));
}

// A received telegram copied out of the front's buffer, which goes back.
Bytes takeOut(link::Links& links, link::Block& block) {
    // Copied before the buffer is given back, because used() refers to that buffer. The block is
    // emptied afterwards, so a second call would find nothing to free.
    Bytes out(block.used().begin(), block.used().end());
    if (block.bufAddr != nullptr) links.front.EdvPackFreeBuf(block);
    block = link::Block{};
    return out;
}

// A telegram outside the sizes the layer takes: 25131 at level 3.
bool badSize(Run& run, const char* who, std::span<const std::uint8_t> t, std::size_t least) {
    // Both ends are included: with a least size of 6, telegrams of 6 to 1900 bytes pass. A refusal
    // just sets level and status; counting the error and answering the scale are left to the
    // caller.
    if (t.size() >= least && t.size() <= kMaxTelegram) return false;
    Tel& tel = run.tel;
    tel._E_level = 3;
    tel._Q_Nummer = kTelegramLengthError;
    log_dbg(run, 5, "%s: level = %hd\n", who, static_cast<short>(tel._E_level));
    log_dbg(run, 5, "%s: error = %hd\n", who, static_cast<short>(tel._Q_Nummer));
    log_dbg(run, 5, "%s: usedSize = %hd\n", who, static_cast<short>(t.size()));
    const std::size_t shown = std::min<std::size_t>(t.size(), 32);
    log_dbg(run, 5, "data=%s\n", std::string(reinterpret_cast<const char*>(t.data()), shown).c_str());
    return true;
}

// The scale's text of an error telegram into the message record, shown and
// written.
void reportScaleText(Run& run, std::span<const std::uint8_t> t, std::uint8_t mode) {
    // Level and status are taken from tel, so callers decide on both before they report.
    elog_from_tel(run.elog, run.tel);
    run.elog.text.clear();
    // The text starts at byte 17, behind 14 bytes of head, the status word and the level byte. A
    // telegram without text leaves the record's text empty, not holding that of an earlier error.
    if (t.size() > 17) {
        const std::size_t n = std::min(t.size() - 17, kTextMax);
        const std::string text(reinterpret_cast<const char*>(t.data()) + 17, n);
        run.elog.text = text.substr(0, text.find('\0'));
    }
    elog_show(run, mode);
    run.tel.reported = 1;
}

// The status word and the level byte of a scale's error telegram.
void takeScaleError(Run& run, std::span<const std::uint8_t> t) {
    run.tel._Q_Nummer = telegramWord(run, t, 14);
    // A telegram of 16 bytes ends with the status word and has no level byte; its level counts as
    // 0.
    run.tel._E_level = t.size() > 16 ? t[16] : 0;
}

void takeAttributes(Run& run, std::span<const std::uint8_t> t) {
    Tel& tel = run.tel;
    const std::uint16_t version = run.conf.scaleVersion;
    const char type = run.conf.scaleType;
    const std::size_t data = t.size() > kAnswerHead ? t.size() - kAnswerHead : 0;
    std::size_t row = 0;
    // The row form follows from type and version. At version 260 type 'S' sends 26-byte rows and
    // type 'A' 10-byte rows; a version or type that fits neither case gives row 0, and no
    // attributes are read.
    if ((version >= 250 && type == 'S') || (version >= 281 && type == 'A'))
        row = kAttributeRow;
    else if ((version >= 150 && type == 'S') || (version >= 206 && type == 'A'))
        row = kShortAttributeRow;
    // Bytes that do not fill a row are dropped: 60 bytes of 26-byte rows give two attributes.
    const std::size_t count = row == 0 ? 0 : data / row;
    // With too many rows none is read, so the bound of tel.attributes holds; the count is set to
    // that bound along with the error.
    if (count > tables::kMaxFields) {
        tel._E_level = 4;
        tel._Q_Feldanz = static_cast<std::uint16_t>(tables::kMaxFields);
        tel._Q_Nummer = kTooManyAttributes;
        return;
    }
    tel._Q_Feldanz = static_cast<std::uint16_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::span<const std::uint8_t> r = t.subspan(kAnswerHead + i * row, row);
        tables::tbl_field& a = tel.attributes[i];
        // Cleared first because a short row brings no limits, and those of an earlier table would
        // otherwise remain.
        a = tables::tbl_field{};
        std::copy_n(r.begin(), 4, a.symbol.begin());
        a.length = static_cast<std::int16_t>(telegramWord(run, r, 4));
        // Position of the first single byte in a short row. In a long row the two limits move it
        // on by 16, to 22.
        std::size_t at = 6;
        if (row == kAttributeRow) {
            for (tables::int64_pair* v : {&a.min, &a.max}) {
                std::array<std::uint8_t, 8> raw{}, pc{};
                std::copy_n(r.begin() + static_cast<std::ptrdiff_t>(at), 8, raw.begin());
                // Brings the eight bytes from the scale's order into the one readPair reads.
                tables::bo_in64(raw, pc, run.conf.inmo);
                platform::ByteReader reader(pc);
                *v = tables::readPair(reader);
                at += 8;
            }
        }
        // The type is in the low four bits; the upper four are masked off.
        a.type = static_cast<std::uint8_t>(r[at] & 0x0F);
        a.key = r[at + 1] != 0;
        a.optional = r[at + 2] != 0;
        a.slot = r[at + 3] != 0;
    }
}

void takeWare(Run& run, std::span<const std::uint8_t> t) {
    Tel& tel = run.tel;
    const std::span<const std::uint8_t> d = t.subspan(std::min(t.size(), kAnswerHead));
    // The record gets its full size filled with zeros first, so an answer of a size not handled
    // below leaves it all zero.
    tel.data.assign(kWareAnswerBytes, 0);
    platform::ByteWriter w(tel.data);
    if (d.size() == 8) {
        w.u32le(word32(run, d, 0));
        w.u32le(word32(run, d, 4));
        tel.scaleNumber = 32;
    } else if (d.size() == kWareAnswerBytes) {
        const std::uint16_t length = telegramWord(run, d, 8);
        if (length <= 33) {
            w.u32le(word32(run, d, 0));
            w.u32le(word32(run, d, 4));
        } else {
            // The list is cut to its field.
            const std::size_t n = std::min<std::size_t>(length, kWareListBytes);
            // The list's length word stands behind the two 32-bit numbers, at the same offset as
            // in the record takeWareAnswer writes.
            w.seek(8);
            w.u16le(static_cast<std::uint16_t>(n));
            w.bytes(d.subspan(10, n));
        }
    }
}

// Needs at least eight bytes behind the answer head: the first ones are read without a check, and
// d.size() - 8 would wrap round below that. hdlcRequest makes sure of it through dataLength.
void takeProgram(Run& run, std::span<const std::uint8_t> t) {
    Tel& tel = run.tel;
    const std::span<const std::uint8_t> d = t.subspan(std::min(t.size(), kAnswerHead));
    ProgramAnswer a;
    a.FLAG = d[0];
    // The error is noted but decoding goes on, so the version and the stored record are still
    // brought up to date.
    if ((a.FLAG & 0x40) != 0 && (run.devf.KENN & 1) == 0) {
        tel._E_level = 6;
        tel._Q_Nummer = kProgramFlagError;
    }
    a.VERS = d[1];
    a.REV = telegramWord(run, d, 2);
    a.DATE = word32(run, d, 4);
    auto text = [&](std::size_t at, std::size_t n) {
        const std::string s(reinterpret_cast<const char*>(d.data()) + at, n);
        return s.substr(0, s.find('\0'));
    };
    // A short answer gives a short PROG: with 10 data bytes, 2 characters are left for it.
    const std::size_t progLength = std::min<std::size_t>(d.size() - 8, 12);
    a.PROG = text(8, progLength);
    const std::size_t tail = 8 + progLength;
    // 104 is 80 for KUND, 20 for SOND and 2 each for LDBV and LDBR. With a full PROG the texts
    // therefore need 8 + 12 + 104 = 124 data bytes, IBDT 128 and COPG 130; what is not there keeps
    // its default value.
    const bool withTexts = d.size() >= tail + 104;
    if (withTexts) {
        a.KUND = text(tail, 80);
        a.SOND = text(tail + 80, 20);
        a.LDBV = telegramWord(run, d, tail + 100);
        a.LDBR = telegramWord(run, d, tail + 102);
        if (d.size() >= tail + 108) a.IBDT = word32(run, d, tail + 104);
        if (d.size() >= tail + 110) a.COPG = telegramWord(run, d, tail + 108);
    }
    takeScaleProgram(run, a, withTexts);
    storeProgramAnswer(tel, a);
    // Checked last, so this error replaces the flag error set above.
    if (a.VERS < 2 && run.conf.scaleType == 'S') {
        tel._E_level = 3;
        tel._Q_Nummer = kScaleProgramTooOld;
    }
}

// The scale's error answer 'E' to a request.
void requestScaleError(link::Links& links, std::span<const std::uint8_t> t) {
    Run& run = links.run;
    Tel& tel = run.tel;
    int mode = 0;
    if (tel._FolgKenn != 0) {
        tel._E_level = 3;
        tel._Q_Nummer = kFollowUpError;
        tel._AktIdent = 'E';
    } else {
        takeScaleError(run, t);
        // Levels below 10 are taken as the scale sent them and acknowledged with 'e'. A higher
        // one, 12 for example, is replaced by level 3 with kScaleErrorLevel and goes back as 'E'.
        if (tel._E_level < 10) {
            tel._AktIdent = 'e';
            mode = 3;
        } else {
            tel._E_level = 3;
            tel._Q_Nummer = kScaleErrorLevel;
            tel._AktIdent = 'E';
            mode = 1;
        }
    }
    // Puts the block number into the low 16 bits and keeps the upper half: 0x00020005 with block 1
    // becomes 0x00020001.
    tel.arec = (tel.arec & 0xFFFF0000u) | tel._ablk;
    if (std::find(std::begin(kResumeErrors), std::end(kResumeErrors), tel._Q_Nummer) != std::end(kResumeErrors))
        run.duplicate.errorBlock = tel._ablk;
    // Reported before edv_err, which in mode 1 fills the same message record anew.
    reportScaleText(run, t,
                    (lastRetry(run) && tel._E_level > 1) || run.conf.wrne != 0 ? kOutputBoth : kOutputConsoleAndLogs);
    tel._Q_Nummer = edv_err(links, mode);
    ++tel.errorCount;
}

// The follow-up flag an answer must carry.
std::uint8_t expectedFollowUp(char answer, bool requestData) {
    // 'h' must announce more blocks. 's' must do so if the request carried data; 'r' and the other
    // letters must not.
    if (answer == 'h') return 1;
    if (answer == 's' || answer == 'r') return answer == 's' && requestData ? 1 : 0;
    return 0;
}

}  // namespace

// Sends one request and judges one answer. Nothing is returned: the result stands in tel, and when
// sending or receiving fails the function ends with what the checks left there.
void hdlcRequest(link::Links& links, link::TelMsg& msg) {
    (void)msg;
    Run& run = links.run;
    Tel& tel = run.tel;
    const char sent = tel._AktIdent;
    if (sent == 'P') {
        // A new connection: the link is set up again, and frames left from
        // before it (a modem in command mode echoes what it is sent) are
        // no answers to this telegram.
        run.linkConnected = 0;
        links.hdlc.EdvClear();
    }
    std::string table = padTo(tel.tableName, 6);
    // The table goes out as PARA, and the answer is compared with that name. The name asked for
    // stays in tel.tableName and later picks the decoder.
    if (table == "FILTER") table = "PARA  ";
    Bytes request = telegramHead(run, static_cast<std::uint16_t>(tel._ablk + 1), 0, sent, tel._FolgKenn, table);
    // In a request dataLength also counts the 14 bytes of the head, so 22 means 8 bytes of data;
    // no more is taken than tel.data holds.
    const std::size_t dataBytes =
        tel.dataLength > 14 ? std::min<std::size_t>(tel.dataLength - 14u, tel.data.size()) : 0;
    const std::size_t dataAt = request.size();
    request.insert(request.end(), tel.data.begin(), tel.data.begin() + static_cast<std::ptrdiff_t>(dataBytes));
    // The identity is 1 + 1 + 2 + 4 = 8 bytes and overwrites the first data bytes, so at least
    // that many must be there. The telegram keeps its length.
    if (sent == 'P' && dataBytes >= 8) {
        // The program's identity leads the connection telegram.
        Bytes identity{run.identity.flag, static_cast<std::uint8_t>(run.identity.level & 0xFF)};
        put16(identity, run.identity.patch, run.conf.inmo);
        put32(identity, run.identity.date, run.conf.inmo);
        std::copy(identity.begin(), identity.end(), request.begin() + static_cast<std::ptrdiff_t>(dataAt));
    }
    if (run.conf.statusRow >= 0) {
        status_field(run, 'P');
        status_field(run, 'M');
    }
    tracePut(run, "edv_req");
    tel._Q_Nummer = put(links, std::move(request));
    if (!edv_status_msg(links)) return;

    tel._ablk = 0;
    tel.maxrec = 1;
    link::Block block;
    std::int16_t wait = kWaitForAnswer;
    if (!edv_recv_check(links, block, wait, -1)) return;
    const Bytes answer = takeOut(links, block);
    if (badSize(run, "edv_recv_check", answer, 6)) {
        ++tel.errorCount;
        return;
    }
    // From here on the length leaves out the 16-byte answer head: an answer of 24 bytes has 8
    // bytes of data.
    tel.dataLength = static_cast<std::uint16_t>(answer.size() > kAnswerHead ? answer.size() - kAnswerHead : 0);
    // 'H' is listed here because on HDLC its first answer 'h' is awaited and brings the
    // attributes. A letter not listed expects none, and then no answer is accepted.
    const char expected = std::string_view("NMPESRH").find(sent) != std::string_view::npos ? lower(sent) : '\0';
    const char letter = tel._AktIdent;
    if (letter == expected && expected != '\0') {
        // A wrong block number or follow-up flag is noted, but the answer is still decoded; a
        // wrong table ends the work before decoding.
        if (tel._ablk != 1) {
            tel._E_level = 3;
            tel._Q_Nummer = kBlockNumberError;
        }
        if (tel._FolgKenn != expectedFollowUp(letter, dataBytes > 0)) {
            tel._E_level = 3;
            tel._Q_Nummer = kFollowUpError;
        }
        if (tableOf(answer) != table) {
            tel._E_level = 3;
            tel._Q_Nummer = kAnswerTableError;
            return;
        }
        const std::uint16_t sentScale = tel.scaleNumber;
        const std::uint16_t answerScale = telegramWord(run, answer, 6);
        // Set before decoding because takeScaleProgram copies the number from tel. The one sent is
        // kept for the comparison at the end.
        tel.scaleNumber = answerScale;
        const std::string asked = padTo(tel.tableName, 6);
        // Without rows the attributes already in tel go on being used; it is an error if there are
        // none.
        if (letter == 'h' && answer.size() <= kAnswerHead) {
            if (tel._Q_Feldanz == 0) {
                tel._E_level = 4;
                tel._Q_Nummer = kNoAttributes;
            }
        } else if (letter == 'h' || letter == 's' || letter == 'r' ||
                   (letter == 'n' && (asked == "PARA  " || asked == "FILTER"))) {
            takeAttributes(run, answer);
        } else if (letter == 'n' && asked == "WARE  ") {
            takeWare(run, answer);
        } else if ((letter == 'p' || (letter == 'n' && asked == "PROG  ")) && tel.dataLength >= 8) {
            takeProgram(run, answer);
        }
        showField(run, 'Z');
        // Program answers may come from another scale number than the one addressed, so 'p' and
        // PROG are exempt.
        if (answerScale != sentScale && letter != 'p' && tel._Q_Nummer != kAnswerLetterError && asked != "PROG  ") {
            tel._E_level = 4;
            tel._Q_Nummer = kAnswerScaleError;
        }
    } else if (letter == 'E') {
        requestScaleError(links, answer);
    } else {
        log_dbg(run, 5, "edv_req: g_tel._AktIdent = %c\n", letter ? letter : ' ');
        tel._E_level = 5;
        tel._Q_Nummer = kAnswerLetterError;
        ++tel.errorCount;
    }
}

void hdlcReceiveData(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    // On entry tel holds the block number and handle that are expected next. Both are saved
    // because the receive check replaces them with those of the telegram.
    const std::uint16_t expectedBlock = tel._ablk;
    const std::uint16_t handle = tel._IntAktHan;
    link::Block block;
    std::int16_t wait = kWaitForAnswer;
    // Emptied first, so that after a failed wait no earlier block can be taken for a new one.
    msg.block.clear();
    if (!edv_recv_check(links, block, wait, -1)) return;
    msg.block = takeOut(links, block);
    // A view into msg.block, which must not be changed while t is still read.
    const std::span<const std::uint8_t> t = msg.block;
    // Sends the error standing in tel back to the scale as 'E', so level and status must be set
    // before the call.
    auto refuse = [&] {
        tel._AktIdent = 'E';
        edv_err(links, 1);
        ++tel.errorCount;
    };
    if (badSize(run, "edv_recv_check", t, 6)) {
        msg.block.clear();
        ++tel.errorCount;
        tel._AktIdent = 'E';
        edv_err(links, 1);
        return;
    }
    const char letter = tel._AktIdent;
    if (letter == 'h' || letter == 's' || letter == 'r') {
        tel.dataLength = static_cast<std::uint16_t>(t.size() - 6);
        run.duplicate.lastBlock = tel._ablk;
        if (tel._ablk != expectedBlock) {
            tel._E_level = 3;
            tel._Q_Nummer = kBlockNumberError;
        } else if (tel._IntAktHan != handle) {
            tel._E_level = 3;
            tel._Q_Nummer = kActionHandleError;
        } else if (tel._FolgKenn == 0 && letter == 'h') {
            // The last block of a fetch is answered with the end
            // acknowledgement.
            tel._AktIdent = 'H';
            Bytes ack = telegramHead(run, 0, 0, 'H', 0, padTo(tel.tableName, 6));
            // The four bytes are copied as they came, already in the scale's order, over the zeros
            // telegramHead put there.
            std::copy_n(t.begin(), 4, ack.begin());  // block number and handle as received
            put16(ack, 0, run.conf.inmo);
            // Lowered for the trace and the sending and raised again after it, so tel ends with
            // the received block number. The acknowledgement has its number from the copied bytes
            // and is not touched by this.
            --tel._ablk;
            tracePut(run, "edv_re_data");
            tel._Q_Nummer = put(links, std::move(ack), kEndAckLimit);
            ++tel._ablk;
            if (!edv_status_msg(links)) return;
            showField(run, 'I');
            tel._AktIdent = 'h';
        }
        if (tel._E_level > 2) refuse();
    } else if (letter == 'E') {
        // An error telegram without a handle must carry block number 1, the number edv_err also
        // uses for its own.
        if (tel._ablk != 1 && tel._IntAktHan == 0) {
            tel._E_level = 3;
            tel._Q_Nummer = kBlockNumberError;
        } else if (tel._FolgKenn != 0) {
            tel._E_level = 3;
            tel._Q_Nummer = kFollowUpError;
        } else {
            takeScaleError(run, t);
            if (tel._E_level >= 10) {
                tel._E_level = 3;
                tel._Q_Nummer = kScaleErrorLevel;
            }
        }
        reportScaleText(run, t, tel._E_level > 1 || run.conf.wrne != 0 ? kOutputBoth : kOutputConsoleAndLogs);
        ++tel.errorCount;
        // Level 4 goes back to the scale as an error, while other levels are acknowledged with
        // 'e'.
        if (tel._E_level == 4) {
            tel._AktIdent = 'E';
            edv_err(links, 1);
        } else {
            tel._AktIdent = 'e';
            edv_err(links, 3);
        }
    } else {
        tel._E_level = 4;
        tel._Q_Nummer = kAnswerLetterError;
        refuse();
    }
}

void hdlcSendData(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    Bytes& b = msg.block;
    // The first six bytes of the block are reserved for the header written here; the caller's data
    // starts behind them.
    if (b.size() < kBlockHead) b.resize(kBlockHead);
    Bytes header;
    put16(header, tel._ablk, run.conf.inmo);
    put16(header, tel._IntAktHan, run.conf.inmo);
    header.push_back(static_cast<std::uint8_t>(tel._AktIdent));
    header.push_back(tel._FolgKenn);
    std::copy(header.begin(), header.end(), b.begin());
    // The smallest of the three bounds holds: a dataLength of 100 sends 106 bytes, unless the
    // block is shorter or the telegram limit is reached.
    const std::size_t size = std::min({kBlockHead + tel.dataLength, b.size(), kMaxTelegram});
    if (b[0] == 0x00 && b[1] == 0x01) showField(run, 'I');
    tracePut(run, "edv_se_data");
    tel._Q_Nummer = put(links, Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size)));
    if (!edv_status_msg(links)) return;

    showField(run, 'A');
    tel._E_level = 0;
    // The block's own follow-up flag: an answer puts the scale's there.
    const bool last = tel.arec == static_cast<std::uint32_t>(tel.maxrec) && tel._FolgKenn == 0;
    const std::uint16_t records = tel.recordsPerBlock;
    if (records < 2) {
        if (!last) {
            // Between blocks no closing answer is due, so this just looks for an error without
            // waiting. If nothing has come, the status becomes kNotABlockField, which edv_se_data
            // turns into success.
            hdlcSendGet(links, msg, 0, 0);
            return;
        }
        // Record statuses may come before the scale's closing answer.
        do {
            hdlcSendGet(links, msg, kWaitForAnswer, 0);
        } while (tel._E_level == 0 && tel._FolgKenn != 0);
        return;
    }
    // The scale confirms every record of the block but its last with a
    // dummy frame.
    std::uint16_t remaining = static_cast<std::uint16_t>(records - 1);
    do {
        hdlcSendGet(links, msg, kWaitForAnswer, remaining);
        // Subtracts no more than is left, so a surplus of dummies cannot wrap the unsigned count
        // round.
        remaining = static_cast<std::uint16_t>(remaining - std::min(remaining, tel.dummyCount));
    } while (tel._E_level == 0 && remaining != 0);
    // After a failed block no closing answer comes: waiting for one would
    // only add a time-out to the error.
    if (last && tel._E_level == 0) hdlcSendGet(links, msg, kWaitForAnswer, remaining);
}

void hdlcSendGet(link::Links& links, link::TelMsg& msg, std::int16_t waitMode, std::uint16_t expectedDummies) {
    Run& run = links.run;
    Tel& tel = run.tel;
    link::Block block;
    // A copy goes to the receive check, so the test below still sees the mode the caller asked
    // for.
    std::int16_t wait = waitMode;
    if (!edv_recv_check(links, block, wait, static_cast<std::int16_t>(expectedDummies))) {
        if (waitMode >= 0) tel._Q_Nummer = kNotABlockField;
        return;
    }
    // The dummies were all that was expected, so there is no telegram to decode.
    if (expectedDummies != 0 && tel.dummyCount == expectedDummies) {
        tel._Q_Nummer = kNotABlockField;
        return;
    }
    const Bytes t = takeOut(links, block);
    if (badSize(run, "edv_se_get", t, kBlockHead)) {
        ++tel.errorCount;
        tel._AktIdent = 'E';
        edv_err(links, 1);
        return;
    }
    const char letter = tel._AktIdent;
    if (letter == 's' || letter == 'r') {
        // The answer belongs to the exchange of the block sent.
        if (msg.block.size() >= kBlockHead && std::equal(t.begin() + 2, t.begin() + 4, msg.block.begin() + 2)) {
            tel.dataLength = static_cast<std::uint16_t>(t.size());
        } else {
            tel._E_level = 3;
            tel._Q_Nummer = kActionHandleError;
        }
    } else if (letter == 'E' || letter == 'Q') {
        showField(run, 'I');
        int mode = 1;
        if (tel._ablk != 1 && tel._IntAktHan == 0) {
            tel._E_level = 3;
            tel._Q_Nummer = kBlockNumberError;
            tel._AktIdent = 'E';
        } else if (tel._FolgKenn != (letter == 'Q' ? 1 : 0)) {
            tel._E_level = 3;
            tel._Q_Nummer = kFollowUpError;
            tel._AktIdent = 'E';
        } else {
            takeScaleError(run, t);
            if (tel._E_level >= 10) {
                tel._E_level = 3;
                tel._Q_Nummer = kScaleErrorLevel;
                tel._AktIdent = 'E';
            } else if (letter == 'E') {
                tel._AktIdent = 'e';
                mode = 3;
            }
        }
        reportScaleText(run, t, tel._E_level > 1 || run.conf.wrne != 0 ? kOutputBoth : kOutputConsoleAndLogs);
        if (letter == 'Q') {
            // A record's status is logged; the transfer goes on.
            tel._Q_Nummer = RET_OK;
            tel._E_level = 0;
            return;
        }
        edv_err(links, mode);
        ++tel.errorCount;
    } else {
        ++tel.errorCount;
        tel._E_level = 4;
        tel._Q_Nummer = kAnswerLetterError;
        tel._AktIdent = 'E';
        edv_err(links, 1);
    }
}

// Mode 1 sends the error in tel as 'E' and waits for the scale's reply, mode 2 just receives an
// error telegram, and the other modes acknowledge with 'e'. Sending and receiving overwrite status
// and level, so the values on entry are saved and put back where they are still the result.
Status edv_err(link::Links& links, int mode) {
    Run& run = links.run;
    Tel& tel = run.tel;
    const Status savedStatus = tel._Q_Nummer;
    const std::uint16_t savedLevel = tel._E_level;
    auto restore = [&] {
        tel._Q_Nummer = savedStatus;
        tel._E_level = savedLevel;
    };
    // Holds the telegram last built or received. Its level byte is compared at the end: with level
    // 4 saved and level 3 received, the saved error is put back.
    Bytes work;
    // A received error telegram, checked and reported; false when none
    // came.
    auto receive = [&](std::int16_t wait) {
        link::Block block;
        if (!edv_recv_check(links, block, wait, -1)) return false;
        work = takeOut(links, block);
        // Still true for a bad size, because something did come; the length error stays in tel.
        if (badSize(run, "edv_recv_check", work, kAnswerHead)) return true;
        tel.dataLength = static_cast<std::uint16_t>(work.size() - kAnswerHead);
        showField(run, 'I');
        if (tel._ablk != 1 && tel._IntAktHan == 0) {
            tel._E_level = 4;
            tel._Q_Nummer = kBlockNumberError;
        } else if (tel._FolgKenn != 0) {
            tel._E_level = 4;
            tel._Q_Nummer = kFollowUpError;
        } else if (mode == 2) {
            // Just in mode 2 do the scale's level, status and table become the result; in mode 1
            // the reply is reported with what tel holds.
            takeScaleError(run, work);
            tel.tableName = tableOf(work);
        }
        reportScaleText(run, work, kOutputBoth);
        return true;
    };

    if (mode == 2) {
        tel._ablk = 0;
        tel.maxrec = 1;
        // If no telegram came, the failed wait must not hide the error that led here.
        if (!receive(1)) restore();
    } else {
        const char letter = mode == 1 ? tel._AktIdent : 'e';
        std::string table = tel.tableName;
        // Without a handle the error belongs to no open action, so it goes out under the table
        // name ERROR with block number 1, which the receiving checks here demand as well.
        if (tel._IntAktHan == 0) {
            table = "ERROR ";
            tel._ablk = 1;
        }
        tel.maxrec = 1;
        tel._FolgKenn = 0;
        work = telegramHead(run, tel._ablk, tel._IntAktHan, letter, 0, table);
        put16(work, tel._Q_Nummer, run.conf.inmo);
        // 'E' carries the level and is 17 bytes long; the acknowledgement 'e' ends after the
        // status word at 16.
        if (letter == 'E') work.push_back(static_cast<std::uint8_t>(tel._E_level));
        if (run.conf.statusRow >= 0) {
            status_field(run, 'P');
            status_field(run, 'M');
        }
        // The error is reported before the sending, because put replaces the status in tel with
        // its own.
        if (mode == 1) {
            elog_from_tel(run.elog, tel);
            elog_show(run, kOutputBoth);
            tel.reported = 1;
        } else {
            tracePut(run, "edv_err");
        }
        // Passed as a copy, since work is still needed for the comparison of levels at the end.
        tel._Q_Nummer = put(links, work);
        if (edv_status_msg(links) && mode == 1) {
            if (tel._Q_Nummer != RET_OK) showField(run, 'E');
            tel._ablk = 0;
            tel.maxrec = 1;
            receive(kWaitForAnswer);
            // A reply without a new error leaves RET_OK from the sending, so the original error is
            // put back for the caller. A failed exchange keeps its own status.
            if (tel._Q_Nummer == RET_OK) restore();
        } else if (mode != 1) {
            // An acknowledgement does not change the result, even if sending it failed.
            restore();
        }
    }
    // The more severe error stays.
    if (work.size() > 16 && work[16] < savedLevel) restore();
    if (tel._Q_Nummer != RET_OK) showField(run, 'E');
    log_dbg(run, 9, "edv_err: g_tel._E_level=%hd, g_tel._Q_Nummer=%hu \n", static_cast<short>(tel._E_level),
            tel._Q_Nummer);
    return tel._Q_Nummer;
}

}  // namespace ovrix::control
