/*
 * Turns data received from a scale into records appended to a table file, either from a binary
 * block or from text fields found by symbol. PCwrite builds one Writer per call and picks the form
 * by the protocol setting. For each record the Writer clears its buffer, fills the fields from
 * byte 2 on, stamps the total length into bytes 0 and 1 and appends the result. Failures go
 * through a shared status and level that also reach the telegram; a record loop ends after the
 * record that set them. The text form also moves the read index of the receive buffer and leaves
 * behind the block state that tells whether more must be read.
 */
#include "ovrix_convert/telegram_to_table.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "header_slots.h"
#include "ovrix_convert/statuses.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "record_parts.h"
#include "tables/byte_order.h"
#include "tables/int64_pair.h"
#include "tables/value_forms.h"

namespace ovrix::convert {
namespace {

using tables::TbfEntry;
using tables::tbl_field;

constexpr std::size_t kBuffer = tables::kRecordBufferSize;
constexpr std::size_t kI64Digits = 31;  // characters of a 64-bit value text looked at

// Puts the low byte first on any host: 0x0123 becomes 23 01. A target shorter than two bytes takes
// just what fits.
void put16(std::span<std::uint8_t> to, std::uint16_t v) {
    const std::array<std::uint8_t, 2> b{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    std::copy_n(b.begin(), std::min(to.size(), b.size()), to.begin());
}

// A number in the PC's byte order, as the file stores it at `width` bytes:
// 2 and 4 little-endian, 8 as int64_pair (high word, low word).
std::int64_t numberAt(std::span<const std::uint8_t> pc, std::size_t width) {
    platform::ByteReader r(pc);
    switch (width) {
        case 2: return r.i16le();
        case 4: return r.i32le();
        default: return tables::toInt64(tables::readPair(r));
    }
}
// A field too close to the end of the record buffer takes nothing.
void storeNumber(std::span<std::uint8_t> to, std::int64_t value, std::size_t width) {
    platform::ByteWriter w(to);
    switch (width) {
        // The cast keeps the low 16 bits, so 70000 is stored as 4464. Negative numbers keep their
        // two's complement pattern.
        case 2: w.u16le(static_cast<std::uint16_t>(value)); break;
        case 4: w.u32le(static_cast<std::uint32_t>(value)); break;
        default: tables::writePair(w, tables::fromInt64(value)); break;
    }
}

// The scale's number of `width` bytes into the PC's byte order.
std::array<std::uint8_t, 8> numberIn(std::span<const std::uint8_t> scale, std::size_t width, std::uint8_t inmo) {
    std::array<std::uint8_t, 8> raw{}, pc{};
    // The width must not exceed 8, the size of raw. Bytes the scale did not send stay zero.
    std::copy_n(scale.begin(), std::min(scale.size(), width), raw.begin());
    switch (width) {
        case 2: tables::bo_in16(std::span(raw).first<2>(), std::span(pc).first<2>(), inmo); break;
        case 4: tables::bo_in32(std::span(raw).first<4>(), std::span(pc).first<4>(), inmo); break;
        default: tables::bo_in64(std::span(raw).first<8>(), std::span(pc).first<8>(), inmo); break;
    }
    return pc;
}

// The C library's unsigned decimal conversion as a 32-bit run time does it:
// blanks, one sign (a minus negates modulo 2^32), digits; a magnitude beyond
// 32 bits gives 4294967295.
std::uint32_t unsignedDecimal(std::span<const std::uint8_t> text) {
    std::size_t i = 0;
    auto space = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && space(text[i])) ++i;
    bool negative = false;
    // One sign at most is consumed. For "+-5" the digit loop below stops at the minus at once and
    // the result is 0, as it is for an empty text.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each digit keeps the 64-bit value from wrapping on very long digit strings.
        // The flag is needed as well, because the clamped value alone looks like a valid
        // 4294967295.
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    // Tested before the sign: "-4294967296" gives 4294967295, whereas negating the clamped value
    // would give 1.
    if (overflow) return 0xFFFFFFFFu;
    const auto v = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - v) : v;
}

// One conversion call: the record buffer and what every record needs.
class Writer {
public:
    // Keeps references to the run, its telegram, the table and the TBF, so these must outlive the
    // Writer. Only a flag value of exactly 1 switches the file list on.
    Writer(Run& run, platform::File& table, std::uint16_t recordLength, const tables::TBF& tbf,
           std::uint8_t fileListFlag, std::uint16_t headerVersion)
        : m_run(run),
          m_tel(run.tel),
          m_table(table),
          m_recordLength(recordLength),
          m_tbf(tbf),
          m_fileList(fileListFlag == 1),
          m_headerVersion(headerVersion) {}

    std::uint16_t binary(std::span<const std::uint8_t> block);
    std::uint16_t text(ReceivedText& text);

private:
    // The telegram's field count is capped because it indexes both the attributes and the TBF
    // entries.
    std::size_t fields() const { return std::min<std::size_t>(m_tel._Q_Feldanz, tables::kMaxFields); }
    // Keeps the failure for the record loops and mirrors it into the telegram for the caller. A
    // later call replaces an earlier one, so a write error in append wins over a field error of
    // the same record.
    void fail(Status status, std::uint16_t level) {
        m_status = status;
        m_level = level;
        m_tel._Q_Nummer = status;
        m_tel._E_level = level;
    }
    // The zero fill matters: fields that are skipped or cut short are not written at all, and
    // would otherwise show bytes of the previous record. The telegram's own status is left alone
    // here.
    void startRecord() {
        m_record.fill(0);
        m_keys = {};
        m_status = 0;
        m_level = 0;
    }
    // Room for a value of `n` bytes at position `at` of the record buffer.
    std::span<std::uint8_t> room(std::size_t at, std::size_t n) { return writable(m_record, at, n); }
    // Each returns the record's write position: its length word to be.
    std::size_t binaryRecord(std::span<const std::uint8_t> data, std::size_t& rpos);
    void binaryText(const tbl_field& f, bool last, std::span<const std::uint8_t> value, std::span<std::uint8_t> to);
    std::size_t textRecord(ReceivedText& text, const tables::TBF& found);
    void textValue(ReceivedText& text, const tbl_field& f, const TbfEntry& entry, std::size_t wpos);
    // Sets the length word and appends the record; false when that failed.
    bool append(std::size_t wpos);
    void showRecord(std::uint32_t maxrec, std::uint32_t arec);
    void traceState(const char* name, std::uint16_t value) {
        log_dbg(m_run, 9, "PCwrite: tel->TCPMSG.%s=%hu\n", name, value);
    }
    // Sets the state and logs it. The log knows two names, so a state other than TCP_BUF_EMPTY
    // would be shown as TCP_BUF_DATMI.
    void setBlockState(ReceivedText& text, std::uint16_t state) {
        text.set_r_bstat(state);
        log_dbg(m_run, 9,
                state == TCP_BUF_EMPTY ? "PCwrite: tel->TCPMSG.r_bstat=TCP_BUF_EMPTY\n"
                                       : "PCwrite: tel->TCPMSG.r_bstat=TCP_BUF_DATMI\n");
    }
    void blockEnd(ReceivedText& text);

    Run& m_run;
    Tel& m_tel;
    platform::File& m_table;
    // Length without the two bytes of the length word; it decides the size written when conf.tco
    // is 0.
    std::uint16_t m_recordLength;
    // In the binary form this gives the field positions in the file under the file list. In the
    // text form it is the template copied for each record's search.
    const tables::TBF& m_tbf;
    bool m_fileList;
    std::uint16_t m_headerVersion;
    // Bytes 0 and 1 are reserved for the length word, which is filled in last by append; fields
    // start at byte 2.
    std::array<std::uint8_t, kBuffer> m_record{};
    // Collected while the fields are stored, then handed to showRecord.
    KeyValues m_keys;
    Status m_status = 0;
    std::uint16_t m_level = 0;
};

// Must run after the fields are filled, since the length is known only then. With conf.tco at 0
// all records get the same size whatever was filled: a record length of 40 writes 42 bytes, the
// rest being zeros from startRecord.
bool Writer::append(std::size_t wpos) {
    if (m_run.conf.tco == 0) wpos = std::size_t{m_recordLength} + 2;
    // A record never reaches past the one record buffer.
    wpos = std::min(wpos, kBuffer);
    // The length word counts itself, so it equals the number of bytes written next.
    put16(m_record, static_cast<std::uint16_t>(wpos));
    if (m_table.write(std::span<const std::uint8_t>(m_record.data(), wpos))) return true;
    // The table is closed on a failed write, so the callers must stop appending; the status set by
    // fail makes both loops do so.
    m_table.close();
    fail(kFileWriteError, kLevelStop);
    return false;
}

void Writer::showRecord(std::uint32_t maxrec, std::uint32_t arec) {
    // The namespace qualifier is required: without it the name would find this member instead of
    // the free function.
    convert::showRecord(m_run, static_cast<std::int32_t>(maxrec), m_tel._ablk + 1, arec, m_keys);
}

std::uint16_t Writer::binary(std::span<const std::uint8_t> block) {
    // Limited to the bytes really present, which block.first below depends on.
    const std::size_t dataLength = std::min<std::size_t>(m_tel.dataLength, block.size());
    const std::size_t recordLength = m_tel.recordLength;
    // A record length of 0 cannot divide a block either.
    if (recordLength < dataLength && (recordLength == 0 || dataLength % recordLength != 0)) {
        // Refused before the first record is built, so a block of uneven length adds nothing to
        // the file.
        fail(EDV_BLKLEN, kLevelRefused);
        elog_from_tel(m_run.elog, m_tel);
        m_run.elog.text =
            strf("PCwrite: Blklen=%d Reclen=%d", static_cast<int>(dataLength), static_cast<int>(recordLength));
        elog_show(m_run, kOutputBoth);
        m_tel.recordError = 1;
        return kLevelRefused;
    }
    // 120 bytes with a record length of 40 make 3 records. A record length equal to or above the
    // data length makes one, which may be cut short; an empty block also counts as one.
    const std::size_t n = recordLength < dataLength ? dataLength / recordLength : 1;
    m_run.duplicate.recordsInLastBlock = static_cast<std::uint16_t>(n);
    const std::span<const std::uint8_t> data = block.first(dataLength);
    std::size_t rpos = 0;
    std::uint32_t written = 0;
    for (std::size_t k = 0; k < n; ++k) {
        startRecord();
        // binaryRecord runs first and moves rpos on to the next record. A field failure does not
        // keep the record from being written; it is appended and counted, and the status check
        // below then ends the loop.
        if (!append(binaryRecord(data, rpos))) break;
        ++written;
        if (m_status != 0) break;
        showRecord(static_cast<std::uint32_t>(n), m_tel.arec + static_cast<std::uint32_t>(k));
    }
    // Only the records that reached the file are counted.
    m_tel.arec += written;
    return m_level;
}

// Stores one text-like value. VARSTRUCT is converted element by element through array_conv, a
// VARDATA in last place is checked for length first, and a code field under the file list may
// change its layout; the others are copied as bytes.
void Writer::binaryText(const tbl_field& f, bool last, std::span<const std::uint8_t> value,
                        std::span<std::uint8_t> to) {
    const std::uint8_t inmo = m_run.conf.inmo;
    if (f.type == tables::VARSTRUCT) {
        std::uint16_t status = 0;
        if (tables::array_conv(value, to, static_cast<std::uint16_t>(f.length), tables::QT2HOST, inmo,
                               m_run.conf.scaleType, status) != 0)
            fail(status, kLevelRefused);
        return;
    }
    if (f.type == tables::VARDATA && last) {
        std::array<std::uint8_t, 2> raw{}, word{};
        std::copy_n(value.begin(), std::min<std::size_t>(value.size(), 2), raw.begin());
        // The leading length word is turned round for the check alone. The value itself is copied
        // below with the word still in the scale's order.
        tables::bo_in16(raw, word, inmo);
        const std::uint16_t length = static_cast<std::uint16_t>(word[0] | word[1] << 8);
        log_dbg(m_run, 9, "PCwrite: check VARDATA size: rest=%hd, widx=%d \n", static_cast<short>(length),
                static_cast<int>(to.data() - m_record.data()));
        // With a declared length of 100, a length word of 101 stops the transfer and the field
        // stays zero.
        if (length > f.length) {
            fail(kVardataTooLong, kLevelStop);
            return;
        }
    } else if (m_fileList && isEco1(m_run, f)) {
        // The file may hold the code in the other generation's layout.
        std::uint16_t written = 0;
        tables::num_conv(m_headerVersion, m_run.conf.scaleVersion, value, to, static_cast<std::uint16_t>(value.size()),
                         tables::QT2HOST, written);
        return;
    }
    // The smaller size decides: a longer value is cut to the room, and a shorter one leaves the
    // zeros behind it.
    std::copy_n(value.begin(), std::min(value.size(), to.size()), to.begin());
}

// Binary form. `rpos` runs on through the records of the block; the bytes
// left start at the data length for every record, so only a block of one
// record can end inside a record.
std::size_t Writer::binaryRecord(std::span<const std::uint8_t> data, std::size_t& rpos) {
    const bool tco = m_run.conf.tco == 1;
    std::size_t left = data.size();
    std::size_t wpos = 2;
    std::size_t fileEnd = 2;  // under the file list: the end of the furthest field placed
    const std::size_t count = fields();
    for (std::size_t i = 0; i < count; ++i) {
        const tbl_field& f = m_tel.attributes[i];
        const bool last = i + 1 == count;
        if (!tables::typeAccepted(f.type)) {
            fail(EDV_ATRTYP, kLevelRefused);
            break;
        }
        const TbfEntry& entry = m_tbf.entries[i];
        const bool placed = !m_fileList || entry.used != 0;
        // File offsets count from behind the length word, so offset 0 is byte 2 of the buffer.
        // Without a file list the fields follow one another at wpos.
        const std::size_t at = m_fileList ? 2 + std::size_t{entry.offset} : wpos;
        if (tables::isTextKind(f.type)) {
            const std::size_t declared = f.length > 0 ? static_cast<std::size_t>(f.length) : 0;
            const std::size_t width = m_fileList ? entry.width : declared;
            std::size_t taken = std::min(declared, left);
            const std::span<const std::uint8_t> value = slice(data, rpos, taken);
            // Under the file list a text goes only into a file field of its own type.
            if (f.optional && placed && (!m_fileList || entry.type == f.type))
                binaryText(f, last, value, room(at, width));
            rpos += taken;
            // The pad byte follows the scale's layout, whatever the file holds.
            if ((declared & 1) != 0 && left > taken) {
                // A declared length of 5 with 9 bytes left uses up 6 bytes of the telegram.
                // Without this step the following fields would be read one byte too early.
                ++rpos;
                ++taken;
            }
            // Only a text in last place with conf.tco set shortens the record to what was
            // received; in other places a text takes its full width.
            const bool endsRecord = last && tco;
            if (m_fileList && placed)
                fileEnd = std::max(fileEnd, at + (endsRecord ? std::min(width, value.size()) : width));
            if (endsRecord) {
                // The record ends behind the bytes received and a zero byte.
                if (m_fileList)
                    wpos = fileEnd;
                else if (taken > 0)
                    wpos += f.optional ? taken : 2;
                // The position counts the zero byte even where the buffer has no room for it;
                // append trims the total. With wpos at 20 and 6 bytes taken, the zero goes to byte
                // 26 and the record ends at 27.
                if (wpos < kBuffer) m_record[wpos] = 0;
                ++wpos;
            } else {
                wpos += width;
            }
            left -= taken;
        } else {
            const std::size_t w = tables::telegramWidth(f.type, f.length);
            const std::size_t taken = std::min(w, left);
            std::int64_t number = 0;
            if (f.optional) {
                if (taken > 0) {
                    // A cut number is filled up with zero bytes before it is turned round.
                    const std::array<std::uint8_t, 8> pc = numberIn(slice(data, rpos, taken), w, m_run.conf.inmo);
                    number = numberAt(pc, w);
                    // A file field of another width takes the number, not its bytes.
                    const std::size_t width = m_fileList ? entry.width : w;
                    // The width is checked because storeNumber treats anything but 2 and 4 as 8
                    // bytes and would overrun a narrower field. A 2-byte 300 goes into a 4-byte
                    // file field as 2C 01 00 00.
                    if (placed && (width == 2 || width == 4 || width == 8)) storeNumber(room(at, width), number, width);
                }
                rpos += w;
            } else if (left >= w) {
                // A number that is not stored still occupies its bytes in the telegram, so they
                // are stepped over.
                rpos += w;
            }
            // Noted for each number field; the number is 0 when it was not stored or no bytes were
            // left.
            m_keys.note(f, w, number);
            if (m_fileList && placed) fileEnd = std::max(fileEnd, at + entry.width);
            wpos += m_fileList ? entry.width : w;
            left -= taken;
        }
        if (m_status != 0) break;
    }
    // File fields may lie in another order than in the telegram, or with gaps, so the last one
    // handled need not end furthest. Under the file list the larger position counts, which also
    // keeps the closing zero byte.
    return m_fileList && !(tco && wpos > fileEnd) ? std::max(wpos, fileEnd) : wpos;
}

// Converts one found value out of the receive buffer, where the entry gives its offset and width.
// Each branch then moves the read index to the entry's index, even after a failed conversion;
// blockEnd and the loop in text go by that index.
void Writer::textValue(ReceivedText& text, const tbl_field& f, const TbfEntry& entry, std::size_t wpos) {
    const std::span<const std::uint8_t> value = slice(text.recv_buf(), entry.offset, entry.width);
    const std::size_t declared = f.length > 0 ? static_cast<std::size_t>(f.length) : 0;
    const std::uint8_t inmo = m_run.conf.inmo;
    std::uint16_t written = 0;
    const auto ridx = static_cast<std::uint16_t>(entry.index);
    switch (f.type) {
        case tables::VARSTRUCT: {
            std::uint16_t status = 0;
            const tables::TraceLine trace = [this](const std::string& line) { log_dbg(m_run, 9, "%s", line.c_str()); };
            if (tables::qtr_lsvvst(value, static_cast<std::uint16_t>(value.size()), room(wpos, declared), written,
                                   tables::QT2HOST, inmo, status, trace) != 0)
                fail(status, kLevelRefused);
            text.set_r_ridx(ridx);
            return;
        }
        case tables::VARDATA: {
            // The content goes two bytes behind the field start, because its length word can be
            // written only once the conversion has told how much there is. A declared length of 2
            // or less leaves no room for content.
            tables::vardata_conv(value, room(wpos + 2, declared >= 2 ? declared - 2 : 0), written, tables::QT2HOST);
            std::array<std::uint8_t, 2> pc{static_cast<std::uint8_t>(written), static_cast<std::uint8_t>(written >> 8)};
            std::array<std::uint8_t, 2> scale{};
            // The word is stored in the scale's byte order, matching the binary form, which copies
            // it as received.
            tables::bo_out16(pc, scale, inmo);
            std::copy_n(scale.begin(), std::min<std::size_t>(2, room(wpos, declared).size()), room(wpos, 2).begin());
            log_dbg(m_run, 9, "PCwrite: check VARDATA size: wlen=%hd, widx=%d \n", static_cast<short>(written),
                    static_cast<int>(wpos));
            text.set_r_ridx(ridx);
            log_dbg(m_run, 9, "PCwrite: VARDATA: tel->TCPMSG.r_ridx=%hu\n", text.r_ridx());
            return;
        }
        default:
            if (isEco1(m_run, f))
                tables::num_conv(m_headerVersion, m_run.conf.scaleVersion, value, room(wpos, declared),
                                 static_cast<std::uint16_t>(value.size()), tables::QT2HOST, written);
            else
                tables::vardata_conv(value, room(wpos, declared), written, tables::QT2HOST);
            text.set_r_ridx(ridx);
            log_dbg(m_run, 9,
                    f.type == tables::VARSTR ? "PCwrite: VARSTR: tel->TCPMSG.r_ridx=%hu\n"
                                             : "PCwrite: STR: tel->TCPMSG.r_ridx=%hu\n",
                    text.r_ridx());
            return;
    }
}

// Text form: every value is found by its symbol, wherever the block holds it.
std::size_t Writer::textRecord(ReceivedText& text, const tables::TBF& found) {
    // Fields are placed one behind the other in the telegram's order, whatever order the block has
    // them in.
    std::size_t wpos = 2;
    for (std::size_t i = 0; i < fields(); ++i) {
        const tbl_field& f = m_tel.attributes[i];
        if (!tables::typeAccepted(f.type)) {
            fail(EDV_ATRTYP, kLevelRefused);
            break;
        }
        const TbfEntry& entry = found.entries[i];
        const bool stored = f.optional && entry.used != 0;
        if (tables::isTextKind(f.type)) {
            if (stored) textValue(text, f, entry, wpos);
            // Moves on by the declared length even if the value was shorter or absent, so the
            // fields behind it keep fixed positions.
            wpos += f.length > 0 ? static_cast<std::size_t>(f.length) : 0;
        } else {
            const std::size_t w = tables::telegramWidth(f.type, f.length);
            std::int64_t number = 0;
            if (stored) {
                const std::span<const std::uint8_t> value = slice(text.recv_buf(), entry.offset, entry.width);
                if (w == 8) {
                    tables::int64_pair pair;
                    tables::i64_parse(std::string_view(reinterpret_cast<const char*>(value.data()),
                                                       std::min(value.size(), kI64Digits)),
                                      pair);
                    number = tables::toInt64(pair);
                } else {
                    // Negative texts work through the wrap: "-5" gives 4294967291, whose low 16
                    // bits FFFB are -5 in a 2-byte field.
                    number = unsignedDecimal(value);
                }
                storeNumber(room(wpos, w), number, w);
                // Read back so that the key shows what the field can hold rather than what was
                // sent: 65537 in a 2-byte field is noted as 1.
                number = numberAt(room(wpos, w), w);
                text.set_r_ridx(static_cast<std::uint16_t>(entry.index));
                log_dbg(m_run, 9,
                        w == 8   ? "PCwrite: INT64: tel->TCPMSG.r_ridx=%hu\n"
                        : w == 4 ? "PCwrite: LONG: tel->TCPMSG.r_ridx=%hu\n"
                                 : "PCwrite: SHORT: tel->TCPMSG.r_ridx=%hu\n",
                        text.r_ridx());
            }
            m_keys.note(f, w, number);
            wpos += w;
        }
        if (m_status != 0) break;
    }
    return wpos;
}

// The current block ended at the last field read: skip its "BLK " field and
// tell the transfer whether the receive buffer is used up or more must be read.
void Writer::blockEnd(ReceivedText& text) {
    if (text.r_ridx() >= text.r_widx()) {
        setBlockState(text, TCP_BUF_EMPTY);
    } else if (!text.isBlk(text.deidx())) {
        // The field at the end index is not a block end, so the rest of the block has still to
        // come.
        log_dbg(m_run, 9, "PCwrite: data missing: tel->TCPMSG.r_ridx=%hu\n", text.r_ridx());
        setBlockState(text, TCP_BUF_DATMI);
    } else {
        text.set_r_ridx(text.pwesc(text.receidx()));
        log_dbg(m_run, 9, "PCwrite: skip to BLK end: tel->TCPMSG.r_ridx=%hu\n", text.r_ridx());
        if (text.r_ridx() < text.r_widx()) {
            const std::uint16_t diffidx = static_cast<std::uint16_t>(text.r_widx() - text.r_ridx());
            log_dbg(m_run, 9, "PCwrite: diffidx=%hu\n", diffidx);
            // With the read index at 100 after the skip, a write index of 101 leaves one byte,
            // which counts as empty. A write index of 120 moves the read index to 101 and asks for
            // more data.
            if (diffidx < 2) {
                setBlockState(text, TCP_BUF_EMPTY);
            } else {
                text.set_r_ridx(static_cast<std::uint16_t>(text.r_ridx() + 1));
                log_dbg(m_run, 9, "PCwrite: tel->TCPMSG.r_ridx++\n");
                setBlockState(text, TCP_BUF_DATMI);
            }
        } else {
            setBlockState(text, TCP_BUF_DATMI);
        }
    }
    traceState("receidx", text.receidx());
    traceState("deidx", text.deidx());
}

// Each pass handles one record or one dummy frame. The loop needs unread bytes, a field index not
// past the block's end and no pending request for more data; the result is the level of the last
// pass.
std::uint16_t Writer::text(ReceivedText& text) {
    log_dbg(m_run, 9, "PCwrite: read loop\n");
    traceState("r_ridx", text.r_ridx());
    traceState("r_widx", text.r_widx());
    traceState("receidx", text.receidx());
    traceState("deidx", text.deidx());
    traceState("r_bstat", text.r_bstat());
    std::uint16_t level = 0;
    while (text.r_ridx() < text.r_widx() && text.receidx() <= text.deidx() && text.r_bstat() != TCP_BUF_DATMI) {
        startRecord();
        // A fresh copy for each record, so that what the search enters for one record does not
        // carry over to the next and m_tbf stays as given.
        tables::TBF found = m_tbf;
        if (text.TCPReadData(found) == 1 && m_tel._Q_Nummer == kNoFieldInBlock) {
            // A dummy frame: the scale is still busy.
            m_tel._E_level = 0;
            // The missing field is no failure here, so the number and level are cleared before the
            // caller can see them.
            m_tel._Q_Nummer = 0;
            ++m_tel.dummyCount;
            ++m_tel.frameCount;
            log_dbg(m_run, 9, "PCwrite: dummy frame #:%d\n", m_tel.frameCount);
            if (m_run.conf.printLevel >= 1) {
                elog_from_tel(m_run.elog, m_tel);
                if (m_run.conf.printLevel == 2) m_run.elog.text = "Waiting for data ...";
                m_run.elog.outputMode = kOutputConsoleAndLogs;
                elog_console(m_run, m_run.elog);
            }
            if (m_tel.ulTCP_Blknr != 0) text.edv_re_quit();
            level = 0;
        } else {
            // Real data ends a run of dummy frames, so both counters start again.
            m_tel.dummyCount = 0;
            m_tel.frameCount = 0;
            const std::size_t wpos = textRecord(text, found);
            log_dbg(m_run, 9, "PCwrite: wlen=%hu\n",
                    static_cast<unsigned short>(m_run.conf.tco == 0 ? m_recordLength + 2 : wpos));
            // As in the binary form, a record with a failed field is still appended; arec counts
            // only records that were written.
            if (append(wpos)) {
                ++m_tel.arec;
                m_run.duplicate.recordsInLastBlock = 1;
                showRecord(0, m_tel.arec);
            }
            level = m_level;
            if (m_status != 0) break;
        }
        // The block's last field has been reached: blockEnd sets the state the caller needs to go
        // on, and the loop is left even if bytes remain.
        if (text.receidx() == text.deidx()) {
            blockEnd(text);
            return level;
        }
        text.TCPReadBlock();
        // Both conditions are needed: the fields of the block and the bytes of the buffer must be
        // used up before block and transfer state are set to empty.
        if (text.receidx() == text.deidx() && text.r_ridx() == text.r_widx()) {
            setBlockState(text, TCP_BUF_EMPTY);
            text.set_r_tstat(TCP_BUF_EMPTY);
            log_dbg(m_run, 9, "PCwrite: tel->TCPMSG.r_tstat=TCP_BUF_EMPTY\n");
        }
    }
    // Also reached after a break on failure. A read index standing exactly at the position pwesc
    // gives for the current field means that more data must be read.
    if (text.r_ridx() == text.pwesc(text.receidx())) setBlockState(text, TCP_BUF_DATMI);
    return level;
}

}  // namespace

// Returns the level of the last record handled, 0 when nothing went wrong. Without a text object
// in the text form it returns 0 and leaves the table untouched. Counters that must last beyond one
// call live in the run and its telegram, not in the Writer.
std::uint16_t PCwrite(Run& run, platform::File& table, std::uint16_t recordLength, const ReceivedData& msg,
                      const tables::TBF& tbf, std::uint8_t fileListFlag, std::uint16_t headerVersion) {
    Writer writer(run, table, recordLength, tbf, fileListFlag, headerVersion);
    if (run.conf._prot == 2) return writer.binary(msg.block);
    if (msg.text == nullptr) return 0;
    return writer.text(*msg.text);
}

}  // namespace ovrix::convert
