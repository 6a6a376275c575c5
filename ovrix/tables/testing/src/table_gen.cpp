/*
 * Turns a table description into the bytes of a table file, and reads such files back. tableBytes
 * joins the header from headerBytes with one recordBytes block per record, and writeTable passes
 * the result on to writeBytes. Both halves take field widths from storageWidth over descriptorOf,
 * so the header's record length matches the full-width record data unless an override is set.
 * Reading goes the other way: readTableFile has the header parsed first, then splits the rest at
 * the length word in front of each record.
 */
#include "tables_testing/table_gen.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/file.h"

namespace tables_testing {

using namespace tables;

GenTable makeTable(HeaderKind kind, std::vector<GenField> fields, std::vector<GenRecord> records) {
    GenTable t;
    t.kind = kind;
    t.fields = std::move(fields);
    t.records = std::move(records);
    return t;
}

tbl_field descriptorOf(const GenField& f) {
    tbl_field d;
    d.symbol = symbolBytes(f.symbol);
    d.length = f.length;
    d.type = f.type;
    d.key = f.key;
    d.optional = f.optional;
    d.slot = f.slot;
    d.min = f.min;
    d.max = f.max;
    return d;
}

// The writer moves through a zeroed buffer in file order, so the order and widths of the writes
// fix every offset up to the field list: 2 + 14 + 2 + 2 + 4 bytes put the ident at 24. Inserting
// or resizing one item shifts all that follow it.
Bytes headerBytes(const GenTable& t) {
    const HeaderLayout& layout = layoutOf(t.kind);
    Bytes b(layout.length, 0);
    platform::ByteWriter w(b);
    std::size_t recordLength = 0;
    // Sum of the full stored widths. The two bytes of the length word that recordBytes puts in
    // front are not counted here.
    for (const GenField& f : t.fields) recordLength += storageWidth(descriptorOf(f));

    w.u16le(layout.length);
    w.text(t.name, 14);
    w.u16le(t.scaleVersion);
    w.u16le(t.scaleRevision);
    w.u32le(20240131);  // scale program date
    // Cut to 11 characters so that at least one of the 12 bytes stays fill.
    w.text(t.ident.substr(0, 11), 12);
    w.text("Customer", 80);
    w.text("Special", 20);
    w.u16le(3);       // LDBV
    w.u16le(4);       // LDBR
    w.u32le(5);       // IBDT
    w.u16le(0xFFFF);  // COPG
    w.fill(10, ' ');
    w.u16le(t.writerVersion);
    w.u16le(t.writerRevision);
    w.u32le(0);  // writer file time
    w.text("QTR00000001", 12);
    w.text(t.parameter, 80, ' ');
    w.u16le(0);  // FLAG
    w.fill(78, ' ');
    w.u16le(t.scaleNumber);
    // An override changes just this number; the slots below are written from the fields all the
    // same, which gives a header that contradicts itself.
    w.u16le(t.fieldListLength.value_or(static_cast<std::uint16_t>(t.fields.size() * layout.slotSize)));
    // Slots are encoded by offset straight into the buffer, and the bound on slotCount keeps
    // surplus fields from running into what follows the list. The writer's own position does not
    // move here, hence the seek afterwards.
    for (std::size_t i = 0; i < t.fields.size() && i < layout.slotCount; ++i)
        encodeSlot(layout, descriptorOf(t.fields[i]),
                   std::span<std::uint8_t>(b).subspan(kSlotOffset + i * layout.slotSize, layout.slotSize));
    w.seek(layout.recordLengthAt);
    w.u16le(t.recordLength.value_or(static_cast<std::uint16_t>(recordLength)));
    w.u32le(t.recordCount.value_or(static_cast<std::uint32_t>(t.records.size())));
    return b;
}

// Starts from zeroed data at full width, so a missing value stays zero or empty, and fills each
// field at its running offset. `inUse` is the number of bytes a field really needs and matters
// just for the last field of a shortLast record. If that is a STRING at offset 4 holding "Pear",
// `used` becomes 4 + 5 = 9 and the length word 11.
Bytes recordBytes(const GenTable& t, const GenRecord& r) {
    std::vector<tbl_field> fields;
    std::size_t total = 0;
    for (const GenField& f : t.fields) {
        fields.push_back(descriptorOf(f));
        total += storageWidth(fields.back());
    }
    Bytes data(total, 0);
    std::size_t offset = 0;
    std::size_t used = total;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const tbl_field& f = fields[i];
        const std::size_t width = storageWidth(f);
        std::span<std::uint8_t> slot = std::span<std::uint8_t>(data).subspan(offset, width);
        std::size_t inUse = width;
        if (i < r.values.size()) {
            const GenValue& v = r.values[i];
            // The stored width, not the field type, picks the encoding. The casts keep the low
            // bits of a number too large for its field, and at any other width the slot stays
            // zero.
            if (const auto* n = std::get_if<std::int64_t>(&v)) {
                platform::ByteWriter w(slot);
                if (width == 2) w.u16le(static_cast<std::uint16_t>(*n));
                if (width == 4) w.u32le(static_cast<std::uint32_t>(*n));
                if (width == 8) writePair(w, fromInt64(*n));
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                std::size_t n = std::min(s->size(), width);
                std::copy_n(s->begin(), n, slot.begin());
                // Counts the zero byte after the text if there is room for one: "Apple" in 20
                // bytes uses 6, while a text of 20 characters uses all 20 and has no terminator.
                inUse = std::min(width, n + 1);
            } else if (const auto* bytes = std::get_if<Bytes>(&v); bytes && width >= 2) {
                std::size_t n = std::min(bytes->size(), width - 2);
                // The byte count in front is high byte first for VARDATA and low byte first
                // otherwise: 300 is stored as 01 2C or as 2C 01.
                if (f.type == VARDATA) {
                    slot[0] = static_cast<std::uint8_t>(n >> 8);
                    slot[1] = static_cast<std::uint8_t>(n);
                } else {
                    slot[0] = static_cast<std::uint8_t>(n);
                    slot[1] = static_cast<std::uint8_t>(n >> 8);
                }
                std::copy_n(bytes->begin(), n, slot.begin() + 2);
                inUse = n + 2;
            }
        } else if (f.type == STRING || f.type == VARSTR) {
            // An absent text still takes its terminator and an absent counted field its two-byte
            // zero count, as far as the width allows.
            inUse = std::min<std::size_t>(width, 1);
        } else if (f.type == VARDATA || f.type == VARSTRUCT) {
            inUse = std::min<std::size_t>(width, 2);
        }
        // Must come before `offset` moves on, as it needs the start of the last field.
        if (i + 1 == fields.size() && r.shortLast) used = offset + inUse;
        offset += width;
    }
    Bytes out(2, 0);
    // The length word counts itself, which is why readTableFile takes 2 off again.
    const std::size_t length = used + 2;
    out[0] = static_cast<std::uint8_t>(length);
    out[1] = static_cast<std::uint8_t>(length >> 8);
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(used));
    return out;
}

Bytes tableBytes(const GenTable& t) {
    Bytes out = headerBytes(t);
    for (const GenRecord& r : t.records) {
        Bytes rec = recordBytes(t, r);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
    return platform::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool writeTable(const std::string& path, const GenTable& t) { return writeBytes(path, tableBytes(t)); }

// An unreadable file and an empty one both give an empty result.
Bytes readBytes(const std::string& path) {
    auto text = platform::readFile(path);
    if (!text) return {};
    return Bytes(text->begin(), text->end());
}

std::uint16_t u16At(const Bytes& b, std::size_t offset) {
    platform::ByteReader r(b);
    r.seek(offset);
    return r.u16le();
}

std::uint32_t u32At(const Bytes& b, std::size_t offset) {
    platform::ByteReader r(b);
    r.seek(offset);
    return r.u32le();
}

// `out` is replaced only once the header has parsed; on failure it keeps its old content. A file
// that ends before the header's count is reached still succeeds, with the records found so far.
bool readTableFile(const std::string& path, TableContent& out, std::string& error) {
    const std::optional<std::string> bytes = platform::readFile(path);
    if (!bytes) {
        error = "cannot read " + path;
        return false;
    }
    const std::span<const std::uint8_t> all = platform::asBytes(*bytes);
    platform::ByteReader lengthReader(all);
    const std::uint16_t headerLength = lengthReader.u16le();
    tables::HeaderError headerError = tables::HeaderError::None;
    // The length comes from the file itself, so it is used only if it could be read and lies
    // within the data; span::first beyond the end is undefined.
    std::optional<tables::TableHeader> header = lengthReader.ok() && headerLength <= all.size()
                                                    ? tables::parseHeader(all.first(headerLength), headerError)
                                                    : std::nullopt;
    if (!header) {
        error = path + " is no table file";
        return false;
    }
    out = TableContent{};
    out.header = std::move(*header);
    platform::ByteReader records(all.subspan(headerLength));
    for (std::uint32_t n = 0; n < out.header.recordCount; ++n) {
        const std::uint16_t length = records.u16le();
        // A length below 2 would wrap in the unsigned subtraction below. Exactly 2 is accepted and
        // gives an empty record.
        if (!records.ok() || length < 2) break;
        const std::span<const std::uint8_t> data = records.bytes(length - 2u);
        // A record cut off by the end of the file is dropped whole, not kept in part.
        if (!records.ok()) break;
        out.records.emplace_back(data.begin(), data.end());
    }
    return true;
}

}  // namespace tables_testing
