/*
 * Translates the header of a table file between its stored bytes and TableHeader with its
 * tbl_field descriptors. parseHeader picks one of three layouts by the length word in the first
 * two bytes, reads the values at that layout's positions, then sends each descriptor through
 * decodeSlot and applyDefaults; encodeSlot writes one descriptor back in the same byte order.
 * storageWidth and applyDefaults both turn on the lengths 4 and 9, so those limits have to change
 * together. No state is kept between calls, and parse failures come back through the error
 * argument.
 */
#include "tables/table_format.h"

#include <algorithm>
#include <cstdint>

#include "platform/bytes.h"

namespace tables {

std::string_view attrTypeName(unsigned type) {
    static constexpr std::string_view kNames[] = {"",        "STRING",  "VARSTR",  "DATUM",   "GEWICHT", "GELD",
                                                  "INTEGER", "INTBFDB", "INTBFEX", "VARDATA", "INTBFHX", "VARSTRUCT"};
    // The type number is the index, so the order of the names is fixed. Type 0 and any number from
    // 12 up give an empty text.
    return type < std::size(kNames) ? kNames[type] : std::string_view{};
}

std::array<char, 4> symbolBytes(std::string_view symbol) {
    std::array<char, 4> s{};
    // A short symbol is filled up with zero bytes and a long one is cut: "AB" becomes 'A', 'B', 0,
    // 0.
    std::copy_n(symbol.begin(), std::min<std::size_t>(symbol.size(), 4), s.begin());
    return s;
}

std::optional<HeaderLayout> layoutFor(std::uint32_t headerLength) {
    // The header length alone identifies the layout, so no two layouts may share one.
    for (const HeaderLayout* l : {&kOldLayout, &kHE922Layout, &kHE93Layout})
        if (l->length == headerLength) return *l;
    return std::nullopt;
}

const HeaderLayout& layoutOf(HeaderKind kind) {
    switch (kind) {
        case HeaderKind::Old: return kOldLayout;
        case HeaderKind::HE922: return kHE922Layout;
        case HeaderKind::HE93: break;
    }
    return kHE93Layout;
}

std::size_t storageWidth(const tbl_field& f) {
    const int L = f.length;
    switch (f.type) {
        case STRING:
        case VARSTR:
        case VARDATA:
        // A negative length must not reach the cast, where it would become a huge size.
        case VARSTRUCT: return L > 0 ? static_cast<std::size_t>(L) : 0;
        case DATUM: return 4;
        case GEWICHT:
        case GELD:
        // Length 4 gives 2 bytes, 5 to 9 give 4, and 10 or more give 8. The bit-field types below
        // stop at 4 bytes.
        case INTEGER: return L <= 4 ? 2 : (L <= 9 ? 4 : 8);
        case INTBFDB:
        case INTBFEX:
        case INTBFHX: return L <= 4 ? 2 : 4;
        default: return 0;
    }
}

void applyDefaults(tbl_field& f) {
    // Without a length, the maximum decides it: 16 gives length 4 (2 bytes stored), 17 gives
    // length 9 (4 bytes). Minimum and maximum stay as they were read.
    if ((f.type == INTBFDB || f.type == INTBFHX) && f.length == 0) {
        f.length = f.max.low < 17 ? 4 : 9;
        return;
    }
    if (f.type == INTBFEX && f.length == 0) {
        // Here the maximum counts as a value, not as a number of bits: 32767 still fits length 4,
        // 32768 needs length 9.
        f.length = f.max.low < 32768 ? 4 : 9;
        return;
    }
    // Only a range with both ends zero counts as unset; one end that is not zero keeps both.
    if (f.min != int64_pair{} || f.max != int64_pair{}) return;
    switch (f.type) {
        case STRING:
        case VARSTR:
        case VARDATA: f.max = {0, static_cast<std::uint32_t>(static_cast<std::int32_t>(f.length))}; break;
        case GEWICHT:
        case GELD:
        case INTEGER:
        case INTBFEX:
            if (f.length <= 4) {
                f.min = fromInt64(-32768);
                f.max = fromInt64(32767);
            } else if (f.length <= 9) {
                f.min = fromInt64(INT32_MIN);
                f.max = fromInt64(INT32_MAX);
            } else {
                f.min = kI64Min;
                f.max = kI64Max;
            }
            break;
        default: break;
    }
}

// The reads follow the stored order of the descriptor, so encodeSlot has to write the same items
// in the same order.
tbl_field decodeSlot(const HeaderLayout& layout, std::span<const std::uint8_t> slot) {
    platform::ByteReader r(slot);
    tbl_field f;
    auto symbol = r.bytes(4);
    if (r.ok()) std::copy(symbol.begin(), symbol.end(), f.symbol.begin());
    f.length = r.i16le();
    if (layout.kind == HeaderKind::Old) {
        std::uint32_t flags = r.u32le();
        // The old layout packs everything into one word: type in bits 12 to 15, then key, optional
        // and slot in bits 11, 10 and 9. 0x6800 reads as type 6 with only key set.
        f.type = static_cast<std::uint8_t>((flags >> 12) & 0xF);
        f.key = (flags >> 11) & 1;
        f.optional = (flags >> 10) & 1;
        f.slot = (flags >> 9) & 1;
        return f;
    }
    if (layout.kind == HeaderKind::HE93) {
        f.min = readPair(r);
        f.max = readPair(r);
    }
    f.type = r.u8() & 0xF;  // the descriptor keeps four bits
    f.key = r.u8() != 0;
    f.optional = r.u8() != 0;
    f.slot = r.u8() != 0;
    return f;
}

void encodeSlot(const HeaderLayout& layout, const tbl_field& f, std::span<std::uint8_t> out) {
    // The writer is limited to one slot, so a descriptor cannot run into the one after it.
    platform::ByteWriter w(out.first(std::min(out.size(), layout.slotSize)));
    w.bytes({reinterpret_cast<const std::uint8_t*>(f.symbol.data()), 4});
    w.u16le(static_cast<std::uint16_t>(f.length));
    if (layout.kind == HeaderKind::Old) {
        std::uint32_t flags = (std::uint32_t{f.type} & 0xF) << 12;
        flags |= (f.key ? 1u : 0u) << 11 | (f.optional ? 1u : 0u) << 10 | (f.slot ? 1u : 0u) << 9;
        w.u32le(flags);
        return;
    }
    if (layout.kind == HeaderKind::HE93) {
        writePair(w, f.min);
        writePair(w, f.max);
    }
    w.u8(f.type & 0xF);
    w.u8(f.key ? 1 : 0);
    w.u8(f.optional ? 1 : 0);
    w.u8(f.slot ? 1 : 0);
}

std::optional<TableHeader> parseHeader(std::span<const std::uint8_t> bytes, HeaderError& error) {
    error = HeaderError::None;
    platform::ByteReader r(bytes);
    std::uint16_t length = r.u16le();
    if (!r.ok()) {
        error = HeaderError::Read;
        return std::nullopt;
    }
    auto layout = layoutFor(length);
    if (!layout) {
        error = HeaderError::NotATable;
        return std::nullopt;
    }
    // The caller must pass at least the whole header; bytes behind it are ignored.
    if (bytes.size() < layout->length) {
        error = HeaderError::Read;
        return std::nullopt;
    }
    TableHeader h;
    h.layout = *layout;
    r.seek(16);
    h.scaleVersion = r.u16le();
    h.scaleRevision = r.u16le();
    r.seek(24);
    auto ident = r.bytes(12);
    std::copy(ident.begin(), ident.end(), h.ident.begin());
    // The last of the 12 bytes gives way to the terminator, so at most 11 characters of the ident
    // survive.
    h.ident[11] = '\0';
    r.seek(156);
    h.writerVersion = r.u16le();
    h.writerRevision = r.u16le();
    r.seek(176);
    auto symbol = r.bytes(4);
    std::copy(symbol.begin(), symbol.end(), h.tableSymbol.begin());
    r.seek(336);
    h.scaleNumber = r.u16le();
    h.fieldListLength = r.u16le();
    r.seek(layout->recordLengthAt);
    h.recordLength = r.u16le();
    r.seek(layout->countAt);
    h.recordCount = r.u32le();
    if (!r.ok()) {
        error = HeaderError::Read;
        return std::nullopt;
    }
    // The library counts records in 32-bit signed numbers: a count of 2^31
    // or more would read as an empty table whose first append overwrites
    // record 1.
    if (h.recordCount > static_cast<std::uint32_t>(INT32_MAX)) {
        error = HeaderError::NotATable;
        return std::nullopt;
    }
    // The division drops a remainder smaller than one slot. The count is then held to the layout's
    // limit before it cuts subspans, which do no range check of their own.
    std::size_t fieldCount = h.fieldListLength / layout->slotSize;
    if (fieldCount > layout->slotCount) {
        error = HeaderError::NotATable;
        return std::nullopt;
    }
    h.fields.reserve(fieldCount);
    for (std::size_t i = 0; i < fieldCount; ++i) {
        tbl_field f = decodeSlot(*layout, bytes.subspan(kSlotOffset + i * layout->slotSize, layout->slotSize));
        // Defaults go in right after decoding, so callers see the filled-in lengths and ranges
        // rather than the stored zeros.
        applyDefaults(f);
        h.fields.push_back(f);
    }
    return h;
}

std::string indexFileName(std::string_view tableFile) {
    std::size_t base = tableFile.find_last_of("/\\");
    base = base == std::string_view::npos ? 0 : base + 1;
    std::size_t dot = tableFile.find_last_of('.');
    std::string name(tableFile);
    // A dot before the file name belongs to a directory: "a.b/items" becomes "a.b/items.idx".
    if (dot == std::string_view::npos || dot < base) return name + ".idx";
    std::string_view ext = tableFile.substr(dot + 1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (ext.size() == 3 && (ext[0] == 'W' || ext[0] == 'w') && digit(ext[1]) && digit(ext[2])) {
        // Only the letter changes, in its own case: "x.W05" becomes "x.I05" and "x.w05" becomes
        // "x.i05". Any other extension is replaced below, so "x.dat" becomes "x.###".
        name[dot + 1] = ext[0] == 'W' ? 'I' : 'i';
        return name;
    }
    return name.substr(0, dot + 1) + "###";
}

}  // namespace tables
