/*
 * Answers request blocks in the role of a scale holding loaded tables. loadBinaryTable turns a
 * table file into field attributes and records in the scale's byte order, and answer picks the
 * reply by the letter in byte 4. A send spans several calls: its opening block sets m_sendHandle,
 * m_sendTable and m_sendLetter, and later blocks with that handle go to takeSendBlock until the
 * send ends. Records sent land in m_received and are not added to the served ones. The helpers
 * take no lock and rely on answer holding m_mutex.
 */
#include "ovrixsim_hdlc/telegrams.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/file.h"
#include "tables/byte_order.h"
#include "tables/field_list.h"
#include "tables/int64_pair.h"
#include "tables/table_format.h"
#include "tables_testing/table_gen.h"

namespace ovrixsim::hdlc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Length of head plus a status: 2 block number, 2 handle, 1 letter, 1 follow-up, 2 scale number, 6
// table name, 2 status. An 'H' block of just this length counts as an acknowledgement.
constexpr std::size_t kAnswerHead = 16;
constexpr std::uint16_t kUnknownTable = 52010;

// Table names are map keys and telegram fields of six characters, so a shorter name gets blanks
// and a longer one is cut: "WARE" becomes "WARE  ".
std::string padded(std::string name) {
    name.resize(6, ' ');
    return name;
}

// A number of the file (little-endian; 8 bytes as the file's pair) in the
// scale's order.
void scaleNumber(std::span<const std::uint8_t> v, std::uint8_t inmo, Bytes& out) {
    // The size picks the conversion, so v must hold exactly 2, 4 or 8 bytes; the last branch takes
    // eight without looking.
    if (v.size() == 2) {
        std::array<std::uint8_t, 2> s{};
        tables::bo_out16(std::span<const std::uint8_t, 2>(v.data(), 2), s, inmo);
        out.insert(out.end(), s.begin(), s.end());
    } else if (v.size() == 4) {
        std::array<std::uint8_t, 4> s{};
        tables::bo_out32(std::span<const std::uint8_t, 4>(v.data(), 4), s, inmo);
        out.insert(out.end(), s.begin(), s.end());
    } else {
        std::array<std::uint8_t, 8> s{};
        tables::bo_out64(std::span<const std::uint8_t, 8>(v.data(), 8), s, inmo);
        out.insert(out.end(), s.begin(), s.end());
    }
}

// Writes the pair in its file form first, so that it can pass through the same eight-byte
// conversion as a stored number.
void pair64(const tables::int64_pair& p, std::uint8_t inmo, Bytes& out) {
    std::array<std::uint8_t, 8> pc{};
    platform::ByteWriter w(pc);
    tables::writePair(w, p);
    scaleNumber(pc, inmo, out);
}

}  // namespace

// On false, error holds the reason and out may be partly filled: it is reset only once the file
// was read, and fields are added until one is refused. Callers should drop it then.
bool loadBinaryTable(const std::string& path, std::uint8_t inmo, ServedRecords& out, std::string& error) {
    tables_testing::TableContent content;
    if (!tables_testing::readTableFile(path, content, error)) return false;
    const std::vector<tables::tbl_field>& fields = content.header.fields;
    out = ServedRecords{};
    std::vector<std::size_t> widths;
    std::size_t fileWidth = 0;
    for (const tables::tbl_field& f : fields) {
        const std::size_t width = tables::storageWidth(f);
        const bool text = tables::isTextKind(f.type);
        // Numbers are later copied at their file width, so a number whose telegram width differs
        // is refused. Texts are exempt because they are copied byte for byte and padded.
        if (f.type == tables::VARSTRUCT || !tables::typeAccepted(f.type) ||
            (!text && tables::telegramWidth(f.type, f.length) != width)) {
            error = "field " + std::string(f.symbolText()) + " has a type the scale does not send";
            return false;
        }
        widths.push_back(width);
        fileWidth += width;
        // A text of odd width takes one more byte in the telegram. A 5-byte text and a 2-byte
        // number fill 7 bytes in the file but 8 here. The record loop below adds the same byte,
        // and both must agree because takeSendBlock splits blocks by recordBytes.
        out.recordBytes += width + (text && (width & 1) != 0 ? 1 : 0);
        // symbol, length, minimum, maximum, type, key, optional, flag
        out.attributes.insert(out.attributes.end(), f.symbol.begin(), f.symbol.end());
        // Low byte first, as scaleNumber expects: a length of 300 gives 2C 01 before the
        // conversion.
        const std::array<std::uint8_t, 2> length{static_cast<std::uint8_t>(f.length),
                                                 static_cast<std::uint8_t>(static_cast<std::uint16_t>(f.length) >> 8)};
        scaleNumber(length, inmo, out.attributes);
        pair64(f.min, inmo, out.attributes);
        pair64(f.max, inmo, out.attributes);
        out.attributes.push_back(f.type);
        out.attributes.push_back(f.key ? 1 : 0);
        out.attributes.push_back(f.optional ? 1 : 0);
        out.attributes.push_back(0);
    }
    for (const tables_testing::Bytes& stored : content.records) {
        // A record may end early (behind its last text); the rest is zero.
        Bytes data(std::max(fileWidth, stored.size()), 0);
        std::copy(stored.begin(), stored.end(), data.begin());
        Bytes record;
        std::size_t at = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const tables::tbl_field& f = fields[i];
            // The offset runs over file widths, without the pad byte, so at and the size of record
            // drift apart after the first odd text.
            const std::span<const std::uint8_t> value = std::span<const std::uint8_t>(data).subspan(at, widths[i]);
            if (tables::isTextKind(f.type)) {
                record.insert(record.end(), value.begin(), value.end());
                if ((widths[i] & 1) != 0) record.push_back(0);
            } else {
                scaleNumber(value, inmo, record);
            }
            at += widths[i];
        }
        out.records.push_back(std::move(record));
    }
    return true;
}

// Reads into a local and locks only for the swap, so a failed load keeps the table held before and
// a slow file does not hold up answer. A second load under the same name replaces the first.
bool ScaleTelegrams::addTableFile(const std::string& path, const std::string& tableName, std::string& error) {
    ServedRecords served;
    if (!loadBinaryTable(path, m_options.inmo, served, error)) return false;
    const std::lock_guard lock(m_mutex);
    m_tables[padded(tableName)] = std::move(served);
    return true;
}

TelegramCounters ScaleTelegrams::counters() const {
    const std::lock_guard lock(m_mutex);
    return m_counters;
}

// Replaces an earlier setting. The next requests naming the table, as many as times says, are
// answered under scaleNumber; zero switches this off.
void ScaleTelegrams::answerUnderScale(const std::string& tableName, std::uint16_t scaleNumber, int times) {
    const std::lock_guard lock(m_mutex);
    m_otherScaleTable = padded(tableName);
    m_otherScale = scaleNumber;
    m_otherScaleTimes = times;
}

// Holds one answer at a time, used up by the block that contains the record it names; see
// takeSendBlock.
void ScaleTelegrams::answerRecord(const RecordAnswer& answer) {
    const std::lock_guard lock(m_mutex);
    m_recordAnswer = answer;
}

// Records of all sends to the table in order of arrival, each at full record width. Empty if none
// came or a DELALL cleared them.
std::vector<Bytes> ScaleTelegrams::receivedRecords(const std::string& tableName) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_received.find(padded(tableName));
    return found == m_received.end() ? std::vector<Bytes>{} : found->second;
}

// What followed the table name in the latest fetch of this table; each fetch overwrites it.
Bytes ScaleTelegrams::fetchData(const std::string& tableName) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_fetchData.find(padded(tableName));
    return found == m_fetchData.end() ? Bytes{} : found->second;
}

// Reads a number in the scale's order. Bytes behind the end of the block count as zero instead of
// being read.
std::uint16_t ScaleTelegrams::get16(const Bytes& in, std::size_t at) const {
    std::array<std::uint8_t, 2> raw{}, pc{};
    for (std::size_t i = 0; i < 2 && at + i < in.size(); ++i) raw[i] = in[at + i];
    tables::bo_in16(raw, pc, m_options.inmo);
    return static_cast<std::uint16_t>(pc[0] | pc[1] << 8);
}

// Takes one data block of the open send. Bytes 0 to 5 are number, handle, letter and follow-up,
// the rest is records; answer has checked that those six exist. A block with one record and more
// to follow gets an empty result unless a planned answer applies.
std::vector<Bytes> ScaleTelegrams::takeSendBlock(const Bytes& block) {
    const std::uint16_t number = get16(block, 0);
    const bool last = block[5] == 0;
    const char confirm = m_sendLetter == 'R' ? 'r' : 's';
    // At least 1, as a table without fields would otherwise lead to a division by zero.
    const std::size_t width = std::max<std::size_t>(m_tables[m_sendTable].recordBytes, 1);
    // Rounded up below, so a short last record still counts: 20 bytes at width 8 make 3 records. A
    // block without data makes none and can still close the send.
    const std::size_t data = block.size() - 6;
    // A single record ends behind its last text; several keep their width.
    const std::size_t count = (data + width - 1) / width;
    std::vector<Bytes>& into = m_received[m_sendTable];
    std::vector<Bytes> out;
    // The planned record number starts at 1 and counts all records stored for the table, earlier
    // sends included. With 4 stored and 3 in this block, it applies to 5, 6 and 7.
    if (m_recordAnswer && m_recordAnswer->record > into.size() && m_recordAnswer->record <= into.size() + count) {
        const RecordAnswer a = *m_recordAnswer;
        m_recordAnswer.reset();
        ++m_counters.recordAnswers;
        Bytes t = head(number, m_sendHandle, a.letter, a.letter == 'Q' ? 1 : 0, m_sendTable);
        put16(t, a.status);
        t.push_back(a.level);
        t.insert(t.end(), a.text.begin(), a.text.end());
        // Only 'Q' lets the block go on to be stored. Any other letter returns before the records
        // and sentBlocks are touched.
        if (a.letter != 'Q') {
            // The block is refused and the send ends.
            m_sendHandle = 0;
            return {t};
        }
        out.push_back(std::move(t));
    }
    ++m_counters.sentBlocks;
    for (std::size_t k = 0; k < count; ++k) {
        Bytes record(width, 0);
        const std::size_t from = 6 + k * width;
        // A record cut short keeps the zeros behind its end. In the 20-byte example the third
        // starts at byte 22 and has 4 bytes of data.
        std::copy(block.begin() + static_cast<std::ptrdiff_t>(from),
                  block.begin() + static_cast<std::ptrdiff_t>(std::min(block.size(), from + width)), record.begin());
        into.push_back(std::move(record));
        ++m_counters.recordsTaken;
        // Each record but the block's last gets a six-byte frame with follow-up 1, so 3 records
        // give 2 frames. The last is confirmed only by the closing telegram, if the block ends the
        // send.
        if (k + 1 < count) {
            Bytes dummy;
            put16(dummy, number);
            put16(dummy, m_sendHandle);
            dummy.push_back(static_cast<std::uint8_t>(confirm));
            dummy.push_back(1);
            out.push_back(std::move(dummy));
            ++m_counters.dummyFrames;
        }
    }
    if (last) {
        Bytes t = head(number, m_sendHandle, confirm, 0, m_sendTable);
        put16(t, 0);
        out.push_back(std::move(t));
        ++m_counters.sendsClosed;
        m_sendHandle = 0;
    }
    return out;
}

// Splits the value low byte first whatever the host's order, then lets scaleNumber bring it into
// the scale's order.
void ScaleTelegrams::put16(Bytes& out, std::uint16_t v) const {
    const std::array<std::uint8_t, 2> pc{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    scaleNumber(pc, m_options.inmo, out);
}

void ScaleTelegrams::put32(Bytes& out, std::uint32_t v) const {
    const std::array<std::uint8_t, 4> pc{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    scaleNumber(pc, m_options.inmo, out);
}

// Builds the first 14 bytes of a full telegram. m_scaleNumber is copied as it is, since it is
// already held in the scale's order.
Bytes ScaleTelegrams::head(std::uint16_t block, std::uint16_t handle, char letter, std::uint8_t followUp,
                           const std::string& table) const {
    Bytes t;
    put16(t, block);
    put16(t, handle);
    t.push_back(static_cast<std::uint8_t>(letter));
    t.push_back(followUp);
    t.insert(t.end(), m_scaleNumber.begin(), m_scaleNumber.end());
    const std::string name = padded(table);
    t.insert(t.end(), name.begin(), name.end());
    return t;
}

// Returns the reply blocks in sending order; an empty result means no reply. The lock is held
// throughout, so counters and send state change together.
std::vector<Bytes> ScaleTelegrams::answer(const Bytes& block) {
    const std::lock_guard lock(m_mutex);
    if (block.size() < 6) return {};
    const char letter = static_cast<char>(block[4]);
    ++m_counters.byLetter[letter];
    if (letter == 'S' || letter == 'R') {
        const std::uint16_t handle = get16(block, 2);
        // Handle 0 marks an opening block, and m_sendHandle is 0 while no send is open, hence the
        // test for nonzero before comparing.
        if (handle != 0 && handle == m_sendHandle) return takeSendBlock(block);
        // A block of a send that ended has no answer.
        if (handle != 0 || block.size() < 14) return {};
    }
    // The scale answers under the number it was asked by.
    if (block.size() >= 8) m_scaleNumber = {block[6], block[7]};
    // A shorter block leaves the name empty. That matches no six-character key in m_tables, so the
    // 'S', 'R' and 'H' cases leave with unknownTable before they reach for byte 14.
    const std::string table = block.size() >= 14 ? std::string(block.begin() + 8, block.begin() + 14) : std::string();
    ++m_counters.requestsByTable[table];
    // Must come after the asked number was stored, which would otherwise overwrite it. Data blocks
    // of a send return earlier, so their answers keep the number set here.
    if (m_otherScaleTimes > 0 && table == m_otherScaleTable) {
        --m_otherScaleTimes;
        Bytes number;
        put16(number, m_otherScale);
        m_scaleNumber = {number[0], number[1]};
    }
    const TelegramOptions& o = m_options;
    // Reads m_handle when called, so a case that opens a dialogue has to raise the handle first.
    auto answerHead = [&](char answerLetter, std::uint8_t followUp) {
        Bytes t = head(1, m_handle, answerLetter, followUp, table);
        put16(t, 0);
        return t;
    };
    // Carries handle 0, as no dialogue was opened, then status, level and text in the layout
    // takeSendBlock uses for a planned answer.
    auto unknownTable = [&] {
        Bytes t = head(1, 0, 'E', 0, table);
        put16(t, kUnknownTable);
        t.push_back(3);
        const std::string text = "table unknown";
        t.insert(t.end(), text.begin(), text.end());
        return t;
    };
    switch (letter) {
        case 'P':
        case 'N': {
            ++m_counters.requests;
            Bytes t = answerHead(letter == 'P' ? 'p' : 'n', 0);
            if (letter == 'P' || table == "PROG  ") {
                t.push_back(o.FLAG);
                t.push_back(o.VERS);
                put16(t, o.REV);
                put32(t, o.DATE);
                // An index, since growing the vector can invalidate iterators. The three texts
                // start at 0, 12 and 92 from here; longer ones are cut and shorter ones stay
                // zero-filled. With 24 bytes before and 10 after, the telegram has 146.
                const std::size_t at = t.size();
                t.resize(at + 12 + 80 + 20, 0);
                std::copy_n(o.PROG.begin(), std::min<std::size_t>(o.PROG.size(), 12),
                            t.begin() + static_cast<std::ptrdiff_t>(at));
                std::copy_n(o.KUND.begin(), std::min<std::size_t>(o.KUND.size(), 80),
                            t.begin() + static_cast<std::ptrdiff_t>(at + 12));
                std::copy_n(o.SOND.begin(), std::min<std::size_t>(o.SOND.size(), 20),
                            t.begin() + static_cast<std::ptrdiff_t>(at + 92));
                put16(t, 0);
                put16(t, 0);
                put32(t, 0);
                put16(t, 0);
            } else if (table == "WARE  ") {
                put32(t, 0);
                put32(t, 0);
            }
            return {t};
        }
        case 'S':
        case 'R': {
            const auto served = m_tables.find(table);
            if (served == m_tables.end()) return {unknownTable()};
            ++m_counters.requests;
            ++m_counters.sends;
            ++m_handle;
            // A new opening takes over from a send still open, whose further blocks then no longer
            // match and get no answer.
            m_sendHandle = m_handle;
            m_sendLetter = letter;
            m_sendTable = table;
            // Anything behind the 14-byte head of an 'S' makes it a parameter send; an 'R' never
            // is one.
            const bool parameter = letter == 'S' && block.size() > 14;
            Bytes t = answerHead(letter == 'R' ? 'r' : 's', parameter ? 1 : 0);
            t.insert(t.end(), served->second.attributes.begin(), served->second.attributes.end());
            if (!parameter) return {t};
            // Parameter data instead of records: taken, and the dialogue
            // closed with one block.
            ++m_counters.parameterSends;
            // Only the start of the data is compared. This empties the served records too, so a
            // later fetch finds none until the table is loaded again.
            if (std::string(block.begin() + 14, block.end()).rfind("DELALL", 0) == 0) {
                served->second.records.clear();
                m_received[table].clear();
            }
            m_sendHandle = 0;
            Bytes closing;
            put16(closing, 1);
            put16(closing, m_handle);
            closing.push_back('s');
            closing.push_back(0);
            return {t, closing};
        }
        case 'H': {
            if (block.size() == kAnswerHead) {
                // The program's end acknowledgement of a fetch's last block.
                ++m_counters.endAcknowledgements;
                return {};
            }
            const auto served = m_tables.find(table);
            if (served == m_tables.end()) return {unknownTable()};
            ++m_counters.requests;
            ++m_counters.fetches;
            ++m_handle;
            m_fetchData[table] = Bytes(block.begin() + 14, block.end());
            const ServedRecords& s = served->second;
            std::vector<Bytes> out;
            Bytes attributes = answerHead('h', 1);
            attributes.insert(attributes.end(), s.attributes.begin(), s.attributes.end());
            out.push_back(std::move(attributes));
            // Records of a table all have the same size, so the first speaks for all; the 1 keeps
            // the division below valid for an empty table.
            const std::size_t recordBytes = s.records.empty() ? 1 : std::max<std::size_t>(s.records.front().size(), 1);
            // A record larger than blockBytes still goes out, alone in its block. With 1000 bytes
            // and records of 300, a block takes 3.
            const std::size_t perBlock = std::max<std::size_t>(o.blockBytes / recordBytes, 1);
            std::uint16_t number = 0;
            // The second condition gives an empty table one block without data, whose follow-up 0
            // ends the fetch. 7 records at 3 per block go out as 3, 3 and 1, numbered 0 to 2.
            for (std::size_t first = 0; first < s.records.size() || first == 0; first += perBlock) {
                const std::size_t end = std::min(s.records.size(), first + perBlock);
                const bool last = end >= s.records.size();
                Bytes b;
                put16(b, number++);
                put16(b, m_handle);
                b.push_back('h');
                b.push_back(last ? 0 : 1);
                for (std::size_t r = first; r < end; ++r) b.insert(b.end(), s.records[r].begin(), s.records[r].end());
                m_counters.records += static_cast<int>(end - first);
                ++m_counters.blocks;
                out.push_back(std::move(b));
                if (last) break;
            }
            return out;
        }
        case 'E': {
            ++m_counters.errorsReported;
            return {answerHead('e', 0)};
        }
        default: return {};
    }
}

}  // namespace ovrixsim::hdlc
