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

constexpr std::size_t kAnswerHead = 16;
constexpr std::uint16_t kUnknownTable = 52010;

std::string padded(std::string name) {
    name.resize(6, ' ');
    return name;
}

// A number of the file (little-endian; 8 bytes as the file's pair) in the
// scale's order.
void scaleNumber(std::span<const std::uint8_t> v, std::uint8_t inmo, Bytes& out) {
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

void pair64(const tables::int64_pair& p, std::uint8_t inmo, Bytes& out) {
    std::array<std::uint8_t, 8> pc{};
    platform::ByteWriter w(pc);
    tables::writePair(w, p);
    scaleNumber(pc, inmo, out);
}

}  // namespace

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
        if (f.type == tables::VARSTRUCT || !tables::typeAccepted(f.type) ||
            (!text && tables::telegramWidth(f.type, f.length) != width)) {
            error = "field " + std::string(f.symbolText()) + " has a type the scale does not send";
            return false;
        }
        widths.push_back(width);
        fileWidth += width;
        // symbol, length, minimum, maximum, type, key, optional, flag
        out.attributes.insert(out.attributes.end(), f.symbol.begin(), f.symbol.end());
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

void ScaleTelegrams::put16(Bytes& out, std::uint16_t v) const {
    const std::array<std::uint8_t, 2> pc{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    scaleNumber(pc, m_options.inmo, out);
}

void ScaleTelegrams::put32(Bytes& out, std::uint32_t v) const {
    const std::array<std::uint8_t, 4> pc{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    scaleNumber(pc, m_options.inmo, out);
}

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

std::vector<Bytes> ScaleTelegrams::answer(const Bytes& block) {
    const std::lock_guard lock(m_mutex);
    if (block.size() < 6) return {};
    const char letter = static_cast<char>(block[4]);
    ++m_counters.byLetter[letter];
    // The scale answers under the number it was asked by.
    if (block.size() >= 8) m_scaleNumber = {block[6], block[7]};
    const std::string table = block.size() >= 14 ? std::string(block.begin() + 8, block.begin() + 14) : std::string();
    const TelegramOptions& o = m_options;
    auto answerHead = [&](char answerLetter, std::uint8_t followUp) {
        Bytes t = head(1, m_handle, answerLetter, followUp, table);
        put16(t, 0);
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
                const std::size_t at = t.size();
                t.resize(at + 12 + 80 + 20, 0);
                std::copy_n(o.PROG.begin(), std::min<std::size_t>(o.PROG.size(), 12), t.begin() + static_cast<std::ptrdiff_t>(at));
                std::copy_n(o.KUND.begin(), std::min<std::size_t>(o.KUND.size(), 80), t.begin() + static_cast<std::ptrdiff_t>(at + 12));
                std::copy_n(o.SOND.begin(), std::min<std::size_t>(o.SOND.size(), 20), t.begin() + static_cast<std::ptrdiff_t>(at + 92));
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
        case 'H': {
            if (block.size() == kAnswerHead) {
                // The program's end acknowledgement of a fetch's last block.
                ++m_counters.endAcknowledgements;
                return {};
            }
            const auto served = m_tables.find(table);
            if (served == m_tables.end()) {
                Bytes t = head(1, 0, 'E', 0, table);
                put16(t, kUnknownTable);
                t.push_back(3);
                const std::string text = "table unknown";
                t.insert(t.end(), text.begin(), text.end());
                return {t};
            }
            ++m_counters.requests;
            ++m_counters.fetches;
            ++m_handle;
            const ServedRecords& s = served->second;
            std::vector<Bytes> out;
            Bytes attributes = answerHead('h', 1);
            attributes.insert(attributes.end(), s.attributes.begin(), s.attributes.end());
            out.push_back(std::move(attributes));
            const std::size_t recordBytes = s.records.empty() ? 1 : std::max<std::size_t>(s.records.front().size(), 1);
            const std::size_t perBlock = std::max<std::size_t>(o.blockBytes / recordBytes, 1);
            std::uint16_t number = 0;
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
