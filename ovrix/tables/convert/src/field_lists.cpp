/*
 * Matches the field list held in the attribute rows with the one in a table file's header, and
 * checks key values against limits. PCgetlen derives widths and the record length from the rows.
 * PCsetfbl compares rows and header slots position by position and, at a difference, calls PCfbl,
 * which works out where each field lies in a file record. qtr_filter judges one field value at a
 * time against the limits in its row and in the key ranges. They all work on run.tel, so the rows
 * and _Q_Feldanz must be filled before any of them runs.
 */
#include "ovrix_convert/field_lists.h"

#include <algorithm>

#include "header_slots.h"
#include "ovrix_convert/statuses.h"
#include "ovrix_run/trace.h"

namespace ovrix::convert {
namespace {

using tables::tbl_field;

constexpr std::uint16_t kLevelTooMany = 3;

// Capped at kMaxFields so that a larger _Q_Feldanz cannot carry a loop past the arrays indexed by
// field.
std::size_t fieldCount(const Tel& tel) { return std::min<std::size_t>(tel._Q_Feldanz, tables::kMaxFields); }

// The width a header field takes in the table file, and whether its symbol
// is renamed between scale generations.
struct FileWidth {
    bool accepted;
    std::uint16_t width;
    bool renamed;
};
// The header kind matters for two types: INTBFDB takes 2 bytes and keeps its symbol under HE922,
// and INTBFHX is accepted under HE93 alone. A refused type gets width 0, so it does not move the
// fields behind it.
FileWidth fileWidth(const tbl_field& f, bool he93) {
    const std::uint16_t byType = tables::telegramWidth(f.type, f.length);
    switch (f.type) {
        case tables::STRING:
        case tables::VARSTR:
        case tables::GELD:
        case tables::INTEGER:
        case tables::INTBFEX: return {true, byType, true};
        case tables::DATUM:
        case tables::VARDATA:
        case tables::VARSTRUCT: return {true, byType, false};
        case tables::INTBFDB: return he93 ? FileWidth{true, byType, true} : FileWidth{true, 2, false};
        case tables::INTBFHX: return {he93, he93 ? byType : std::uint16_t{0}, he93};
        default: return {false, 0, false};
    }
}

bool sameSymbol(const std::array<char, 4>& a, const std::array<char, 4>& b) { return a == b; }

// Reads the little-endian file form and extends the sign: the bytes FE FF at width 2 give -2. Any
// width other than 2 is read as 4 bytes, so callers must admit just these two.
std::int32_t signedValue(std::span<const std::uint8_t> value, std::uint16_t width) {
    if (width == 2) return static_cast<std::int16_t>(le16At(value, 0));
    return static_cast<std::int32_t>(le32At(value, 0));
}

// The low word of a limit, as a 16-bit value for 2-byte fields.
std::int32_t limitOf(const tables::int64_pair& p, std::uint16_t width) {
    // Cut to 16 bits and sign-extended like the value it is compared with: a low word of 0xFFFF
    // becomes -1, not 65535.
    if (width == 2) return static_cast<std::int16_t>(p.low);
    return static_cast<std::int32_t>(p.low);
}

// Type S filters from version 250, type A from 999; for every other scale qtr_filter lets all
// values pass.
bool scaleFilters(const Run& run) {
    const char type = run.conf.scaleType;
    return (type == 'S' && run.conf.scaleVersion >= 250) || (type == 'A' && run.conf.scaleVersion >= 999);
}

// A range counts as unset when its symbol starts with a zero byte or one above 127.
bool emptyKeyRange(const tables::KeyRange& r) {
    const auto first = static_cast<unsigned char>(r.symbol[0]);
    return first == 0 || first > 127;
}

std::uint16_t filtered(Run& run, Status status) {
    run.tel._Q_Nummer = status;
    log_dbg(run, 9, "qtr_filter: err_lev=%hd, g_tel._Q_Nummer=%hu \n", static_cast<short>(kLevelFiltered),
            static_cast<unsigned short>(status));
    return kLevelFiltered;
}

void traceValue(Run& run, const char* longFormat, const char* shortFormat, const tbl_field& f, std::int32_t value,
                std::uint16_t width) {
    if (width == 2)
        log_dbg(run, 9, shortFormat, f.symbol.data(), static_cast<short>(value));
    else
        log_dbg(run, 9, longFormat, f.symbol.data(), static_cast<int>(value));
}

}  // namespace

// Adds up the telegram widths of the rows and stores each in tel.widths. With padding, a text
// field of odd length counts one byte more, so a STRING of 5 takes 6. The first refused row ends
// the loop: its width becomes 0, the widths of later rows keep their old values, and recordLength
// holds the sum reached so far, so it is usable only at level 0.
std::uint16_t PCgetlen(Run& run, std::uint16_t& recordLength, bool padding) {
    Tel& tel = run.tel;
    tel._Q_Nummer = 0;
    std::size_t sum = 0;
    std::uint16_t level = 0;
    auto refuse = [&](std::size_t i) {
        tel.widths[i] = 0;
        tel._Q_Nummer = EDV_ATRTYP;
        level = kLevelRefused;
    };
    for (std::size_t i = 0; i < fieldCount(tel); ++i) {
        tbl_field& row = tel.attributes[i];
        if (!tables::typeAccepted(row.type)) {
            refuse(i);
            log_dbg(run, 9, "PCgetlen: g_tel._Q_Nummer = EDV_ATRTYP, Typ=%c\n", static_cast<char>(row.type));
            break;
        }
        // A length the type cannot hold would give the file a header that
        // disagrees with its records.
        if (!tables::lengthAccepted(row.type, row.length)) {
            refuse(i);
            log_dbg(run, 9, "PCgetlen: g_tel._Q_Nummer = EDV_ATRTYP, length=%d\n", static_cast<int>(row.length));
            break;
        }
        std::uint16_t width = tables::telegramWidth(row.type, row.length);
        if (padding && tables::isTextKind(row.type) && (row.length & 1) != 0) ++width;
        // Changes the row itself, so later readers of the attribute rows see the field as optional
        // too.
        if (row.type == tables::INTBFEX) row.optional = true;
        tel.widths[i] = width;
        sum += width;
        // Every record is built in one record buffer, its length word first.
        if (sum > tables::kRecordBufferSize - 2) {
            refuse(i);
            log_dbg(run, 9, "PCgetlen: g_tel._Q_Nummer = EDV_ATRTYP, record length=%d\n", static_cast<int>(sum));
            break;
        }
    }
    // The sum can be past the buffer limit here after a refusal, hence the cap before it is
    // narrowed to 16 bits.
    recordLength = static_cast<std::uint16_t>(std::min<std::size_t>(sum, 0xFFFF));
    return level;
}

// Lays the header's slots out one behind the other to find each field's offset, then orders the
// result either as the file has it or as the attribute rows have it. An unknown header gives a
// count of 0, an empty TBF and level 0.
std::uint16_t PCfbl(Run& run, tables::TBF& tbf, std::span<const std::uint8_t> header, Status& status) {
    status = 0;
    Tel& tel = run.tel;
    const std::optional<tables::HeaderLayout> layout = convertedLayout(header);
    std::size_t count = 0;
    if (!layout) {
        log_dbg(run, 9, "Unknown header size\n");
    } else {
        count = slotCount(*layout, header);
        log_dbg(run, 9,
                layout->kind == tables::HeaderKind::HE93 ? "PCfbl[HE93]: anzfb= %hd\n" : "PCfbl[HE922]: anzfb= %hd\n",
                static_cast<short>(count));
    }
    // Must come before the loop, whose arrays hold kMaxFields entries; tbf and the rows are still
    // untouched on this return.
    if (count > tables::kMaxFields) {
        status = kTooManyFields;
        return kLevelTooMany;
    }

    const bool he93 = layout && layout->kind == tables::HeaderKind::HE93;
    std::array<tables::TbfEntry, tables::kMaxFields> work{};
    std::array<tbl_field, tables::kMaxFields> fields{};
    std::uint16_t level = 0;
    std::uint16_t offset = 0;
    for (std::size_t k = 0; k < count; ++k) {
        tbl_field f = readSlot(*layout, header, k);
        log_dbg(run, 9,
                he93 ? "PCfbl: head->HE93._F_Feld[%hd].typ= %hd\n" : "PCfbl: head->HE922._F_Feld[%hd].typ= %hd\n",
                static_cast<short>(k), static_cast<short>(f.type));
        const FileWidth fw = fileWidth(f, he93);
        // A refused type does not end the loop: the remaining slots are still entered, while level
        // and status stay set for the caller.
        if (!fw.accepted) {
            status = EDV_ATRTYP;
            log_dbg(run, 9, "PCfbl: err = EDV_ATRTYP, Typ=%c\n", static_cast<char>(f.type));
            level = kLevelRefused;
        }
        // Renaming comes before the entry is stored because the search below compares these
        // symbols with those of the attribute rows.
        if (fw.renamed)
            f.symbol = tables::symbol_rename(f.symbol, tel.tableName, run.conf.scaleType, run.conf.scaleVersion);
        tables::TbfEntry& e = work[k];
        e.used = 1;
        e.index = static_cast<std::int16_t>(k);
        e.symbol = f.symbol;
        // Offsets count from the first data byte, without the record's length word. Behind INTEGER
        // fields of lengths 1, 9 and 9, with widths 2, 4 and 4, the next field starts at 10.
        e.offset = offset;
        e.width = fw.width;
        e.key = f.key;
        e.selection = f.optional;
        e.type = f.type;
        fields[k] = f;
        offset = static_cast<std::uint16_t>(offset + fw.width);
    }

    tbf = tables::TBF{};
    tbf.TBF_anz = static_cast<std::uint16_t>(count);
    if ((tel.optionFlags & 1) != 0) {
        // The table file dictates the field list.
        tel._Q_Feldanz = static_cast<std::uint16_t>(count);
        for (std::size_t k = 0; k < count; ++k) {
            tbf.entries[k] = work[k];
            tbl_field& row = tel.attributes[k];
            // The slot mark belongs to the row rather than to the header field, so it is carried
            // over the assignment.
            const bool slot = row.slot;
            row = fields[k];
            row.slot = slot;
        }
        return level;
    }
    // Entry n describes the file field for attribute row n. A row whose symbol the file lacks
    // keeps its default entry. TBF_anz remains the header's count, which can differ from the
    // number of rows.
    for (std::size_t n = 0; n < fieldCount(tel); ++n) {
        const std::array<char, 4>& symbol = tel.attributes[n].symbol;
        std::size_t match = count;
        // The same position is tried first, so with repeated symbols a field at its own place
        // wins; otherwise the first match in the file is taken.
        if (n < count && sameSymbol(work[n].symbol, symbol)) {
            match = n;
        } else {
            for (std::size_t k = 0; k < count && match == count; ++k)
                if (sameSymbol(work[k].symbol, symbol)) match = k;
        }
        if (match < count) tbf.entries[n] = work[match];
    }
    return level;
}

// Sets fileListFlag to 1 when the file's fields must be found through tbf, and to 0 when they
// already lie in the order of the rows. If PCfbl fails, the flag returns to 0 and the status and
// level go into file.
std::uint16_t PCsetfbl(Run& run, std::uint16_t headerVersion, std::uint8_t& fileListFlag,
                       std::span<const std::uint8_t> header, QtrFile& file, tables::TBF& tbf) {
    const Tel& tel = run.tel;
    const tables::HeaderLayout& layout =
        headerVersion == kHeaderVersionHE93 ? tables::kHE93Layout : tables::kHE922Layout;
    const std::size_t headerFields =
        headerVersion == kHeaderVersionHE93 || headerVersion == kHeaderVersionHE922 ? slotCount(layout, header) : 0;
    const std::size_t scaleFields = fieldCount(tel);
    // Counted in HE93 slots whatever the header version: two fields give 52 bytes.
    file.fieldListLength = static_cast<std::uint16_t>(scaleFields * tables::kHE93Layout.slotSize);
    file.fieldRows = tel.attributes;
    fileListFlag = 0;
    if (scaleFields == 0) return 0;

    const std::size_t compared = std::min({headerFields, scaleFields, tables::kMaxFields});
    for (std::size_t k = 0; k < compared && fileListFlag == 0; ++k) {
        const tbl_field h = readSlot(layout, header, k);
        const tbl_field& s = tel.attributes[k];
        // The header symbol is compared as stored, before any renaming, so a symbol that differs
        // between scale generations also leads to PCfbl.
        if (h.symbol != s.symbol || h.length != s.length || h.type != s.type || h.key != s.key) fileListFlag = 1;
    }
    // A shorter or unknown header always needs the mapping. A longer one does not if its leading
    // fields agree, since the extra fields lie behind them.
    if (headerFields < scaleFields) fileListFlag = 1;
    if (fileListFlag == 0) return 0;

    Status status = 0;
    const std::uint16_t level = PCfbl(run, tbf, header, status);
    if (level > 1) {
        file._E_Status = status;
        file._E_level = level;
        fileListFlag = 0;
        return level;
    }
    return 0;
}

// Returns 0 when the value passes, or level 2 with the reason in _Q_Nummer. The value must be in
// the little-endian file form. Fields that are not 2- or 4-byte GELD or INTEGER keys pass
// unchecked, as does a value shorter than its width.
std::uint16_t qtr_filter(Run& run, std::span<const std::uint8_t> value, std::size_t fieldIndex, std::uint16_t width,
                         int mode) {
    const Tel& tel = run.tel;
    if (fieldIndex >= fieldCount(tel) || value.size() < width) return 0;
    const tbl_field& f = tel.attributes[fieldIndex];
    const bool sending = tel._AktIdent == 'R' || tel._AktIdent == 'S';
    const bool number = f.type == tables::GELD || f.type == tables::INTEGER;
    if (!scaleFilters(run) || !f.key || !sending || !number || (width != 4 && width != 2)) return 0;

    const std::int32_t v = signedValue(value, width);
    // Both limits are inclusive: with 10 to 20, the value 20 passes and 21 gives kKeyAboveMaximum.
    if (mode == QTF_FILTER) {
        const std::int32_t low = limitOf(f.min, width);
        const std::int32_t high = limitOf(f.max, width);
        if (v > high || v < low) {
            traceValue(run, "qtr_filter: mode = QTF_FILTER (%4.4s) = %d\n",
                       "qtr_filter: mode = QTF_FILTER (%4.4s) = %hd\n", f, v, width);
            return filtered(run, v > high ? kKeyAboveMaximum : kKeyBelowMinimum);
        }
    }
    // The ranges of an 'R' command are checked in every mode, after the row's own limits. They are
    // found by field position, so a set range naming another symbol filters the record instead of
    // being applied to the wrong field.
    if (tel._AktIdent != 'R' || run.conf._prot != 2 || fieldIndex >= tables::kKeyRanges) return 0;
    const tables::KeyRange& range = tel.keyRanges[fieldIndex];
    if (emptyKeyRange(range)) return 0;
    if (range.symbol != f.symbol) {
        log_dbg(run, 9, "qtr_filter: AktIdent = R (%4.4s) EDV_KEYNID\n", f.symbol.data());
        return filtered(run, EDV_KEYNID);
    }
    if (v > range.upper || v < range.lower) {
        traceValue(run, "qtr_filter: AktIdent = R (%4.4s) = %d\n", "qtr_filter: AktIdent = R (%4.4s) = %hd\n", f, v,
                   width);
        return filtered(run, v > range.upper ? kKeyAboveRange : kKeyBelowRange);
    }
    return 0;
}

}  // namespace ovrix::convert
