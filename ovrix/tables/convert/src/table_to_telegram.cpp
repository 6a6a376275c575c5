/*
 * Reads records from an open table file and turns them into what goes to the scale: a binary block
 * that may hold several records, or a text of symbols and values for one. PCread makes a Reader
 * for the call; binary or text fetch records through readRecord into one shared buffer and convert
 * them field by field along the telegram's attributes. Errors collect in m_level and m_status,
 * where the most severe one stays, and the level decides when the field loops stop. In send mode
 * readRecord also writes status records, and finish moves the status stream back to the first of
 * them.
 */
#include "ovrix_convert/table_to_telegram.h"

#include <algorithm>
#include <array>
#include <string>

#include "ovrix_convert/field_lists.h"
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

constexpr std::size_t kRecordBuffer = tables::kRecordBufferSize;
// From this version on records start with their own length word; below it they have the caller's
// fixed length.
constexpr std::uint16_t kHeaderVersionWithLength = 100;
constexpr std::uint8_t ESC = 0x1B;
constexpr std::size_t kTableName = 6;
constexpr std::size_t kValueTextMax = 1024;
// The longest value text of one field: a whole record escaped.
constexpr std::size_t kValueScratch = 3 * kRecordBuffer;

// Bit fields are unsigned patterns; the other numbers carry a sign.
bool isBitField(unsigned type) { return type == tables::INTBFDB || type == tables::INTBFEX || type == tables::INTBFHX; }

std::uint16_t le16(std::span<const std::uint8_t> b) {
    // Less than two bytes read as 0, which textValue takes for an empty value.
    return b.size() >= 2 ? static_cast<std::uint16_t>(b[0] | b[1] << 8) : 0;
}

// A number of the file form (PC order, 8 bytes as int64_pair) of `width`
// bytes; a bit field widens without its sign.
std::int64_t fileNumber(std::span<const std::uint8_t> bytes, std::size_t width, bool unsignedPattern) {
    platform::ByteReader r(bytes);
    // The bytes FF FF give -1 as a signed number and 65535 as a bit field. Callers make sure that
    // the bytes of the width are there.
    switch (width) {
        case 2: return unsignedPattern ? std::int64_t{r.u16le()} : std::int64_t{r.i16le()};
        case 4: return unsignedPattern ? std::int64_t{r.u32le()} : std::int64_t{r.i32le()};
        default: return tables::toInt64(tables::readPair(r));
    }
}
// The file form of a number at `width` bytes.
std::array<std::uint8_t, 8> fileForm(std::int64_t value, std::size_t width) {
    std::array<std::uint8_t, 8> b{};
    platform::ByteWriter w(b);
    switch (width) {
        // A value too large for the width loses its upper bits: 70000 at two bytes becomes 4464.
        case 2: w.u16le(static_cast<std::uint16_t>(value)); break;
        case 4: w.u32le(static_cast<std::uint32_t>(value)); break;
        default: tables::writePair(w, tables::fromInt64(value)); break;
    }
    return b;
}
// The file form of a number into the scale's byte order.
void scaleForm(std::span<const std::uint8_t, 8> pc, std::size_t width, std::span<std::uint8_t> to, std::uint8_t inmo) {
    std::array<std::uint8_t, 8> out{};
    switch (width) {
        case 2: tables::bo_out16(pc.first<2>(), std::span(out).first<2>(), inmo); break;
        case 4: tables::bo_out32(pc.first<4>(), std::span(out).first<4>(), inmo); break;
        default: tables::bo_out64(pc, std::span(out), inmo); break;
    }
    // At the end of the block the target may be shorter than the number; the bytes that do not fit
    // are dropped.
    std::copy_n(out.begin(), std::min(to.size(), width), to.begin());
}

// The value text of a number as the scale reads it.
std::string numberText(std::int64_t value, std::size_t width, unsigned type) {
    // Two bytes FF FF become 65535 for INTBFHX but -1 for other types, the two other bit kinds
    // included; an 8-byte number is formatted without regard to the type.
    const bool hex = type == tables::INTBFHX;
    switch (width) {
        case 2: return hex ? strf("%hu", static_cast<unsigned short>(value)) : strf("%hd", static_cast<short>(value));
        case 4:
            return hex ? strf("%u", static_cast<unsigned>(static_cast<std::uint32_t>(value)))
                       : strf("%d", static_cast<int>(static_cast<std::int32_t>(value)));
        default: return tables::i64_format(tables::fromInt64(value));
    }
}

// The send buffer from its start; a piece that does not fit whole is not
// written and marks the text full.
class SendOut {
public:
    explicit SendOut(std::span<std::uint8_t> buffer) : m_buffer(buffer) {}
    void put(std::span<const std::uint8_t> bytes) {
        // m_pos stays within the buffer, so the subtraction cannot wrap. Once full, shorter pieces
        // are refused too, otherwise a field could go out with a gap in the middle.
        if (m_full || bytes.size() > m_buffer.size() - m_pos) {
            m_full = true;
            return;
        }
        std::copy(bytes.begin(), bytes.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_pos += bytes.size();
    }
    void put(std::string_view text) { put(platform::asBytes(text)); }
    void esc() { put(std::span(&ESC, 1)); }
    bool full() const { return m_full; }
    // Takes back what was written from `mark` on.
    void rollback(std::size_t mark) {
        // Clearing the bytes keeps the buffer zero behind the text, and dropping the full mark
        // allows writing again from the earlier position.
        std::fill(m_buffer.begin() + static_cast<std::ptrdiff_t>(mark),
                  m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos), 0);
        m_pos = mark;
        m_full = false;
    }
    std::size_t position() const { return m_pos; }

private:
    std::span<std::uint8_t> m_buffer;
    std::size_t m_pos = 0;
    bool m_full = false;
};

// One conversion call: the record buffer and what every record needs.
class Reader {
public:
    Reader(Run& run, platform::File& table, std::uint16_t recordLength, const tables::TBF& tbf,
           std::uint8_t fileListFlag, std::uint16_t headerVersion, int mode, int filterMode)
        : m_run(run),
          m_tel(run.tel),
          m_table(table),
          m_recordLength(recordLength),
          m_tbf(tbf),
          m_fileList(fileListFlag == 1),
          m_headerVersion(headerVersion),
          m_mode(mode),
          m_filterMode(filterMode),
          m_inmo(run.conf.inmo) {}

    void startValueText(const std::string& parameterFile) { m_valueText = strf("%s( ", parameterFile.c_str()); }
    std::uint16_t binary(std::span<std::uint8_t> block);
    std::uint16_t text(SendText& text);
    void finish();
    std::uint16_t level() const { return m_level; }

private:
    // End means there is no further record and nothing is reported yet; Failed means that fail has
    // already set status and level.
    enum class Read { Record, End, Failed };
    std::size_t fields() const { return std::min<std::size_t>(m_tel._Q_Feldanz, tables::kMaxFields); }
    // An error of the call; the most severe one stays.
    void fail(Status status, std::uint16_t level) {
        // The telegram shows the latest error, while m_status keeps the most severe and, at equal
        // level, the later one. finish puts m_status back into the telegram.
        m_tel._Q_Nummer = status;
        m_tel._E_level = level;
        if (level >= m_level) {
            m_level = level;
            m_status = status;
        }
    }
    void noRecord() {
        m_table.close();
        fail(kNoRecord, kLevelStop);
        log_dbg(m_run, 9, "PCread: g_tel._E_level=%hd, g_tel._Q_Nummer=%hu \n", static_cast<short>(m_level),
                static_cast<unsigned short>(m_status));
    }
    void refusedType(const tbl_field& f) {
        fail(EDV_ATRTYP, kLevelRefused);
        log_dbg(m_run, 9, "PCread: g_tel._Q_Nummer = EDV_ATRTYP, Typ=%c\n", static_cast<char>(f.type));
    }
    Read readRecord();
    void copyToStatusFile(std::uint16_t lengthWord);
    // The filter of a number of width 2 or 4 (PC order); false when the
    // record is left out.
    bool passes(std::span<const std::uint8_t> pc, std::size_t index, std::size_t width, std::uint32_t arec);
    void noteValue(const tbl_field& f, std::size_t width, std::int64_t value);
    // The progress line of a send's record.
    void showRecord(std::int32_t ablk, std::uint32_t arec) {
        if (m_mode == kReadSend) convert::showRecord(m_run, m_tel.maxrec, ablk, arec, m_keys);
    }

    std::size_t binaryRecord(std::span<std::uint8_t> block, std::size_t wpos, bool single, std::uint32_t k);
    void binaryText(const tbl_field& f, bool last, std::span<const std::uint8_t> value, std::span<std::uint8_t> to);
    // Where field `index` of the scale lives in the record under the file
    // list: its bytes, or none when the file lacks it or holds another kind.
    std::span<const std::uint8_t> fileField(std::size_t index, const tbl_field& f) const;
    void textField(SendOut& out, std::size_t index);
    void textValue(SendOut& out, const tbl_field& f, const TbfEntry& entry);

    Run& m_run;
    Tel& m_tel;
    platform::File& m_table;
    std::uint16_t m_recordLength;
    const tables::TBF& m_tbf;
    bool m_fileList;
    std::uint16_t m_headerVersion;
    int m_mode;
    int m_filterMode;
    std::uint8_t m_inmo;
    std::array<std::uint8_t, kRecordBuffer> m_record{};
    std::size_t m_dataLength = 0;
    KeyValues m_keys;
    std::string m_valueText;
    Status m_status = 0;
    std::uint16_t m_level = 0;
    // Status records of this block: where the first starts, and its length.
    std::int64_t m_statusStart = -1;
};

Reader::Read Reader::readRecord() {
    m_record.fill(0);
    m_keys = {};
    // The fixed length gets the two bytes of a length word added, so both kinds of file pass the
    // same checks below.
    std::uint16_t lengthWord = static_cast<std::uint16_t>(m_recordLength + 2);
    if (m_headerVersion >= kHeaderVersionWithLength) {
        std::array<std::uint8_t, 2> word{};
        if (!m_table.readExact(word)) return Read::End;
        lengthWord = le16(word);
    }
    // The upper bound keeps the read within m_record, and the lower one keeps the subtraction of 2
    // from wrapping.
    if (lengthWord > kRecordBuffer || lengthWord < 2) {
        // A length word below 2 cannot even count itself: the file is damaged there.
        log_dbg(m_run, 9, "PCread: EDV_BLKLEN slen=%d \n", static_cast<int>(lengthWord));
        m_table.close();
        fail(EDV_BLKLEN, kLevelStop);
        return Read::Failed;
    }
    m_dataLength = lengthWord - 2u;
    if (!m_table.readExact(std::span(m_record).first(m_dataLength))) {
        // Without a length word a record that is not there shows only here.
        if (m_headerVersion < kHeaderVersionWithLength) return Read::End;
        // Here the length word promised data that the file does not hold.
        noRecord();
        return Read::Failed;
    }
    if (m_mode == kReadSend) copyToStatusFile(lengthWord);
    return Read::Record;
}

// The status record of the record just read, written whole once its data
// is in; a block's records follow each other.
void Reader::copyToStatusFile(std::uint16_t lengthWord) {
    platform::File& status = m_run.files.status;
    if (!status.isOpen()) return;
    const std::int64_t start = status.tell();
    std::array<std::uint8_t, 10> head{};
    platform::ByteWriter w(head);
    // The record grows by two zero words in the places where qtr_fillstat writes status and level:
    // a length word of 50 becomes 58.
    w.u16le(static_cast<std::uint16_t>(lengthWord + 8));
    w.u32le(0);
    w.u32le(0);
    const bool written = status.write(head) && status.write(std::span(m_record).first(m_dataLength));
    if (!written) log_dbg(m_run, 9, "PCread: status file write failed\n");
    // Noted for the first record alone: finish returns the stream to this place, and
    // pendingStatusLength holds that first record's length.
    if (m_statusStart < 0) {
        m_statusStart = start;
        m_run.files.pendingStatusLength = static_cast<std::uint16_t>(lengthWord + 8);
    }
}

bool Reader::passes(std::span<const std::uint8_t> pc, std::size_t index, std::size_t width, std::uint32_t arec) {
    if (qtr_filter(m_run, pc.first(width), index, static_cast<std::uint16_t>(width), m_filterMode) != kLevelFiltered)
        return true;
    // The status is the one the telegram holds after qtr_filter. fail must come before
    // elog_from_tel, so that the message is built with the new level.
    fail(m_tel._Q_Nummer, kLevelFiltered);
    elog_from_tel(m_run.elog, m_tel);
    m_run.elog.arec = arec;
    elog_show(m_run, kOutputBoth);
    m_tel.recordError = 1;
    return false;
}

void Reader::noteValue(const tbl_field& f, std::size_t width, std::int64_t value) {
    m_keys.note(f, width, value);
    if (m_mode != kReadParameterPass || value == 0 || (width != 2 && width != 4)) return;
    // Two-byte values pass through short, so a bit field of 65535 shows as -1 in this text.
    const int shown = width == 4 ? static_cast<int>(value) : static_cast<int>(static_cast<short>(value));
    // The symbol need not end in a zero; the precision in the format keeps the read to four
    // characters.
    const std::string piece = strf("%4.4s: %d ", f.symbol.data(), shown);
    // A piece that would pass the limit is left out whole; a shorter one after it may still fit.
    if (m_valueText.size() + piece.size() <= kValueTextMax) m_valueText += piece;
}

std::span<const std::uint8_t> Reader::fileField(std::size_t index, const tbl_field& f) const {
    const TbfEntry& entry = m_tbf.entries[index];
    if (entry.used == 0 || entry.selection == 0) return {};
    if (tables::isTextKind(static_cast<unsigned>(entry.type)) != tables::isTextKind(f.type)) return {};
    return slice(std::span(m_record).first(m_dataLength), entry.offset, entry.width);
}

void Reader::binaryText(const tbl_field& f, bool last, std::span<const std::uint8_t> value,
                        std::span<std::uint8_t> to) {
    if (f.type == tables::VARSTRUCT) {
        std::uint16_t status = 0;
        if (tables::array_conv(value, to, static_cast<std::uint16_t>(to.size()), tables::kToScale, m_inmo,
                               m_run.conf.scaleType, status) != 0)
            fail(status, kLevelRefused);
        return;
    }
    if (isEco1(m_run, f)) {
        std::uint16_t written = 0;
        tables::num_conv(m_headerVersion, m_run.conf.scaleVersion, value, to, static_cast<std::uint16_t>(value.size()),
                         tables::kToScale, written);
        return;
    }
    if (f.type == tables::VARDATA && last) {
        std::array<std::uint8_t, 2> raw{}, word{};
        // A value of one byte or none counts as a length word filled up with zeros.
        std::copy_n(value.begin(), std::min<std::size_t>(value.size(), 2), raw.begin());
        tables::bo_in16(raw, word, m_inmo);
        // The length word inside the value must not exceed the field: 120 in a field of 100 stops
        // the call before bytes are copied.
        if (le16(word) > f.length) {
            fail(kVardataTooLong, kLevelStop);
            return;
        }
    }
    std::copy_n(value.begin(), std::min(value.size(), to.size()), to.begin());
}

// One record of the binary form from `wpos` on; returns the position behind
// it. `single`: the block holds this record alone.
std::size_t Reader::binaryRecord(std::span<std::uint8_t> block, std::size_t wpos, bool single, std::uint32_t k) {
    const bool padded = m_mode != kReadParameterRecords;
    const std::span<const std::uint8_t> data = std::span(m_record).first(m_dataLength);
    std::size_t left = m_dataLength;
    // rpos moves through the file's record and wpos through the block. They drift apart, since pad
    // bytes exist in the block alone and a short record still gets its full layout there.
    std::size_t rpos = 0;
    const std::size_t count = fields();
    for (std::size_t i = 0; i < count; ++i) {
        const tbl_field& f = m_tel.attributes[i];
        const bool last = i + 1 == count;
        if (!tables::typeAccepted(f.type)) {
            refusedType(f);
            break;
        }
        if (tables::isTextKind(f.type)) {
            const std::size_t declared = f.length > 0 ? static_cast<std::size_t>(f.length) : 0;
            std::size_t taken = std::min(declared, left);
            // With the optional flag off the value is not written: the field keeps its place as
            // zeros, and as the last one of a single record it takes just two bytes.
            if (!f.optional && last) taken = std::min<std::size_t>(2, left);
            std::span<const std::uint8_t> value = slice(data, rpos, taken);
            if (m_fileList) {
                const std::span<const std::uint8_t> inFile = fileField(i, f);
                value = inFile.first(std::min(declared, inFile.size()));
            }
            if (f.optional && !value.empty()) binaryText(f, last, value, writable(block, wpos, declared));
            rpos += taken;
            // A single record ends behind the bytes its last text field takes;
            // in a block of several every record keeps its full length.
            if (last && single)
                wpos += f.optional ? (m_fileList ? value.size() : taken) : 2;
            else
                wpos += declared;
            // A text of 5 bytes at position 10 puts the next field at 16, while rpos moves by 5.
            // The position must step on even when the value is empty, so that later fields keep
            // their places.
            if (padded && (declared & 1) != 0) ++wpos;
            left -= taken;
        } else {
            const std::size_t w = tables::telegramWidth(f.type, f.length);
            const bool bits = isBitField(f.type);
            std::span<const std::uint8_t> source;
            std::size_t sourceWidth = w;
            if (m_fileList) {
                source = fileField(i, f);
                // A slice cut off by the record's end is shorter than the entry's width and would
                // read as another number, so it is dropped below, along with widths that no number
                // has.
                sourceWidth = source.size();
                // A file field of another width gives its number, not its bytes.
                if (sourceWidth != m_tbf.entries[i].width || (sourceWidth != 2 && sourceWidth != 4 && sourceWidth != 8))
                    source = {};
            } else if (left >= w) {
                source = slice(data, rpos, w);
            }
            if (f.optional && !source.empty()) {
                const std::int64_t number = fileNumber(source, sourceWidth, bits);
                // The number is brought to the scale's width first, so filter and message see what
                // will be sent. Eight-byte numbers skip both.
                const std::array<std::uint8_t, 8> pc = fileForm(number, w);
                if (w == 8 || passes(pc, i, w, k)) {
                    // This comes after the filter, so a refused value leaves the block's zeros in
                    // place.
                    scaleForm(pc, w, writable(block, wpos, w), m_inmo);
                    if (w != 8) noteValue(f, w, fileNumber(pc, w, bits));
                }
            }
            // A short record runs out here: left drops to 0, and the fields behind it stay zero in
            // the block.
            const std::size_t taken = std::min(w, left);
            rpos += taken;
            wpos += w;
            left -= taken;
        }
        // Lower levels let the remaining fields go on, so the record keeps its layout; a refused
        // type has left the loop before.
        if (m_level >= kLevelStop) break;
    }
    return wpos;
}

std::uint16_t Reader::binary(std::span<std::uint8_t> block) {
    std::size_t n = 1;
    const std::uint16_t blck = m_run.conf.blck;
    if (m_mode == kReadSend && m_recordLength > 0 && m_recordLength < blck) {
        // With blck 512 and records of 50 there is room for 10, and maxrec may lower that. Other
        // modes, and records not shorter than blck, take one record.
        n = blck / m_recordLength;
        if (m_tel.maxrec > 0) n = std::min(n, static_cast<std::size_t>(m_tel.maxrec));
        // No more records than the block data holds in the scale's layout.
        std::uint16_t padded = 0;
        std::size_t blockRecord = 0;
        for (std::size_t i = 0; i < fields(); ++i) {
            const tbl_field& f = m_tel.attributes[i];
            blockRecord += tables::telegramWidth(f.type, f.length);
            if (tables::isTextKind(f.type) && (f.length & 1) != 0) ++padded;
        }
        blockRecord += padded;
        // One text of odd length makes such a record 51 bytes in the block, so 500 bytes of block
        // data hold 9 and not 10.
        if (blockRecord > 0) n = std::min(n, std::max<std::size_t>(1, block.size() / blockRecord));
        n = std::max<std::size_t>(n, 1);
    }
    m_tel.recordsPerBlock = static_cast<std::uint16_t>(n);
    m_tel.dataLength = 0;

    std::size_t wpos = 0;
    std::uint32_t read = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Read got = readRecord();
        // dataLength is still 0 here, so a block broken off by a bad record has no length.
        if (got == Read::Failed) return m_level;
        if (got == Read::End) {
            // A block of several records ends with those read; with none
            // there is nothing to send.
            if (read == 0) {
                noRecord();
                return m_level;
            }
            m_tel.recordsPerBlock = static_cast<std::uint16_t>(read);
            break;
        }
        // n stays as planned even if the file runs out, so a lone record read into a block for
        // several still has its full length.
        wpos = binaryRecord(block, wpos, n == 1, static_cast<std::uint32_t>(k));
        ++read;
        showRecord(m_tel._ablk + 1, m_tel.arec + static_cast<std::uint32_t>(k));
    }
    // The position also counts bytes that writable cut off at the block's end.
    wpos = std::min(wpos, block.size());
    const char letter = m_tel._AktIdent;
    // Trailing zeros of a single record are not sent for the letters below: 40 bytes that end in
    // seven zeros go as 33. After a refusal dataLength stays 0.
    if (n == 1 && m_level < kLevelRefused) {
        std::size_t length = wpos;
        if (letter == 'S' || (letter == 'R' && m_mode == kReadSend))
            while (length > 0 && block[length - 1] == 0) --length;
        m_tel.dataLength = static_cast<std::uint16_t>(length);
    }
    // Raised after the loop, because the progress line there adds k to the old value.
    m_tel.arec += read;
    if (n > 1) m_tel.dataLength = static_cast<std::uint16_t>(wpos);
    return m_level;
}

void Reader::textValue(SendOut& out, const tbl_field& f, const TbfEntry& entry) {
    // A file field of a number kind holds no text: the value goes empty.
    const std::span<const std::uint8_t> field =
        tables::isTextKind(static_cast<unsigned>(entry.type))
            ? slice(std::span(m_record).first(m_dataLength), entry.offset, entry.width)
            : std::span<const std::uint8_t>{};
    const bool traced = m_filterMode != 1;
    std::array<std::uint8_t, kValueScratch> scratch{};
    std::uint16_t written = 0;
    const std::string symbol(entry.symbol.data(), entry.symbol.size());
    switch (f.type) {
        case tables::VARSTRUCT: {
            out.put(symbol);
            const std::uint16_t length = le16(field);
            // A length of 0 sends the symbol without a value.
            if (length != 0) {
                std::uint16_t status = 0;
                if (tables::qtr_lsvvst(field, length, scratch, written, tables::kToScale, m_inmo, status) != 0) {
                    log_dbg(m_run, 9, "PCread: VARSTRUCT error: ATTSYM = %4s \n", symbol.c_str());
                    // The refused level ends the field loop in text, so this symbol is the last
                    // one written.
                    fail(status, kLevelRefused);
                } else {
                    out.put(std::span(scratch).first(written));
                }
            }
            break;
        }
        case tables::VARDATA: {
            std::array<std::uint8_t, 2> raw{}, word{};
            std::copy_n(field.begin(), std::min<std::size_t>(field.size(), 2), raw.begin());
            // The length word inside the value is taken in the scale's byte order, unlike the
            // number fields of the record, so it is turned before use.
            tables::bo_in16(raw, word, m_inmo);
            const std::uint16_t length = le16(word);
            if (traced) log_dbg(m_run, 9, "PCread: VARDATA flen= %d \n", static_cast<int>(length));
            if (length != 0) {
                out.put(symbol);
                // A length word that claims more than the field holds takes the field.
                tables::vardata_conv(slice(field, 2, length), scratch, written, tables::kToScale);
                out.put(std::span(scratch).first(written));
            }
            break;
        }
        default: {
            // Zeros that fill up the field are not sent; a text as long as the field has none and
            // is taken whole.
            const auto zero = std::find(field.begin(), field.end(), 0);
            const std::span<const std::uint8_t> text = field.first(static_cast<std::size_t>(zero - field.begin()));
            out.put(symbol);
            if (isEco1(m_run, f))
                tables::num_conv(m_headerVersion, m_run.conf.scaleVersion, text, scratch,
                                 static_cast<std::uint16_t>(text.size()), tables::kToScale, written);
            else
                tables::vardata_conv(text, scratch, written, tables::kToScale);
            out.put(std::span(scratch).first(written));
            break;
        }
    }
    out.esc();
}

void Reader::textField(SendOut& out, std::size_t i) {
    const tbl_field& f = m_tel.attributes[i];
    const TbfEntry& entry = m_tbf.entries[i];
    if (m_filterMode != 1 && entry.symbol[0] != 0)
        log_dbg(m_run, 9, "PCread: symbol[%i] of typ[%d] = %4.4s\n", static_cast<int>(i), static_cast<int>(entry.type),
                entry.symbol.data());
    if (!tables::typeAccepted(f.type)) {
        refusedType(f);
        return;
    }
    if (tables::isTextKind(f.type)) {
        if (entry.selection == 0) return;
        if (m_filterMode != 1)
            log_dbg(m_run, 9, "PCread: Attribut %4s definiert \n",
                    std::string(entry.symbol.data(), entry.symbol.size()).c_str());
        textValue(out, f, entry);
        return;
    }
    const std::size_t w = tables::telegramWidth(f.type, f.length);
    if (entry.selection == 0) {
        // The scale needs every key: one the file lacks goes with its minimum.
        if (!f.key || !f.optional) return;
        out.put(std::string_view(f.symbol.data(), f.symbol.size()));
        // A minimum of less than eight bytes is the low word of the pair.
        out.put(w == 8 ? tables::i64_format(f.min) : strf("%d", static_cast<std::int32_t>(f.min.low)));
        out.esc();
        return;
    }
    if (!f.optional) return;
    // The symbol and the closing ESC go out even when the value is missing, because the record is
    // too short or the filter left it out.
    out.put(std::string_view(entry.symbol.data(), entry.symbol.size()));
    // The number as the file holds it, at the file's width where that is a
    // number's width, else at the scale's.
    std::size_t width = entry.width == 2 || entry.width == 4 || entry.width == 8 ? entry.width : w;
    const std::span<const std::uint8_t> source = slice(std::span(m_record).first(m_dataLength), entry.offset, width);
    if (source.size() == width && !tables::isTextKind(static_cast<unsigned>(entry.type))) {
        const bool bits = isBitField(f.type);
        // A 300 held in two bytes, for a scale field of four, is read at two bytes and goes on as
        // a four-byte 300.
        const std::array<std::uint8_t, 8> pc = fileForm(fileNumber(source, width, bits), w);
        if (w == 8 || passes(pc, i, w, m_tel.arec)) {
            const std::int64_t value = fileNumber(pc, w, bits);
            out.put(numberText(value, w, f.type));
            if (w != 8) noteValue(f, w, value);
        }
    }
    out.esc();
}

std::uint16_t Reader::text(SendText& text) {
    const Read got = readRecord();
    if (got == Read::End) noRecord();
    if (got != Read::Record) return m_level;

    const bool traced = m_filterMode != 1;
    text.s_widx = 0;
    if (traced) log_dbg(m_run, 9, "PCread: tel->TCPMSG.s_widx= %hd\n", static_cast<short>(text.s_widx));
    std::fill(text.send_buf.begin(), text.send_buf.end(), 0);
    SendOut out(text.send_buf);
    // The padding also serves the copy into s_D_Name below, which takes six characters.
    const std::string name = padTo(m_tel.tableName, kTableName);
    out.put(name);
    out.esc();
    // Letter S and scale number 7 give S07.
    out.put(strf("%c%02d", m_tel._AktIdent, static_cast<int>(m_tel.scaleNumber)));
    out.esc();
    text.s_AktIdent = m_tel._AktIdent;
    std::copy_n(name.begin(), kTableName, text.s_D_Name.begin());
    log_dbg(m_run, 9, "PCread: write table start \n");
    if (traced) log_dbg(m_run, 9, "PCread: tel->TCPMSG.s_widx= %hd\n", static_cast<short>(out.position()));
    log_dbg(m_run, 9, "PCread: g_tel._Q_Feldanz=%hd\n", static_cast<short>(m_tel._Q_Feldanz));

    for (std::size_t i = 0; i < fields() && m_level < kLevelRefused; ++i) {
        // Marks where the field starts, so a field that breaks off takes its symbol back with it;
        // the fields before it stay in the text.
        const std::size_t mark = out.position();
        textField(out, i);
        // A field that does not fit whole is not sent at all.
        if (out.full()) {
            out.rollback(mark);
            fail(kSendTextFull, kLevelRefused);
        }
    }
    text.s_widx = static_cast<std::uint16_t>(out.position());
    m_tel.arec = m_tel._ablk + 1u;
    showRecord(m_tel._ablk, m_tel.arec);
    return m_level;
}

void Reader::finish() {
    // The stream now stands at the block's first status record rather than behind the last one; a
    // negative start means there was none.
    if (m_statusStart >= 0) m_run.files.status.seek(m_statusStart);
    if (m_mode == kReadParameterPass) {
        m_valueText += " )";
        const char letter = m_tel._AktIdent;
        if (letter != 'S' && letter != 'R') elog_long_text(m_run, m_valueText);
    }
    // The telegram may hold a milder, later error; the caller gets the most severe.
    m_tel._Q_Nummer = m_status;
}

}  // namespace

std::uint16_t PCread(Run& run, platform::File& table, std::uint16_t recordLength, const SendData& msg,
                     const tables::TBF& tbf, std::uint8_t fileListFlag, std::uint16_t headerVersion, int mode,
                     int filterMode) {
    run.tel._Q_Nummer = 0;
    // Pad bytes, left-out fields and filtered values are not written later; they count on these
    // zeros.
    std::fill(msg.block.begin(), msg.block.end(), 0);
    Reader reader(run, table, recordLength, tbf, fileListFlag, headerVersion, mode, filterMode);
    if (mode == kReadParameterPass) reader.startValueText(run.cmdpar.parf);
    // Parameter records take the binary form whatever the protocol. Without a text target nothing
    // is read and the level stays 0.
    if (run.conf._prot == 2 || mode == kReadParameterRecords)
        reader.binary(msg.block);
    else if (msg.text != nullptr)
        reader.text(*msg.text);
    reader.finish();
    return reader.level();
}

}  // namespace ovrix::convert
