// Field access of the table-file library: lookup, metadata, and reading and
// writing values of the current record by symbol.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "table_fields.h"

namespace tables {
namespace {

// Turns a four-byte symbol into a slot of the current record and codes values in place, in the
// record buffer the slot points into. A value call finds the slot through the handle's symbol
// table, tests its optional flag and type, then reads or writes its bytes. Puts only change memory
// and set recordChanged; the positioning, flushing and closing calls of the table file bring the
// record to disk. indexSymbols must have run before the first lookup, and a failed lookup or type
// test leaves its code through setError.
char g_optSymbol[5] = {};

bool isText(unsigned t) { return t == STRING || t == VARSTR; }
bool isVar(unsigned t) { return t == VARDATA || t == VARSTRUCT; }
// The integer types the value operations serve (DATUM apart).
bool isNumber(unsigned t) { return t == GEWICHT || t == GELD || t == INTEGER || t == INTBFEX || t == INTBFHX; }

// A field's bytes of fixed extent N (its width, checked by the caller).
// Writers take the slot's data pointer once: to the compiler a store into
// the record might change the slot, so every further use would read it
// again after the store.
template <std::size_t N>
std::span<std::uint8_t, N> bytesOf(std::uint8_t* data, std::size_t from = 0) {
    return std::span<std::uint8_t, N>(data + from, N);
}
template <std::size_t N>
std::span<const std::uint8_t, N> bytesOf(const FieldSlot& s, std::size_t from = 0) {
    return std::span<const std::uint8_t, N>(s.data + from, N);
}

// An 8-byte field is an int64_pair: high word, then low word.
void storePair(std::uint8_t* data, int64_pair p) {
    // Each word is little-endian but the high word comes first, so the eight bytes are no plain
    // 64-bit integer in either byte order: 5000000000 is high 1 and low 0x2A05F200, stored as 01
    // 00 00 00 00 F2 05 2A.
    platform::storeU32le(bytesOf<4>(data), static_cast<std::uint32_t>(p.high));
    platform::storeU32le(bytesOf<4>(data, 4), p.low);
}

// Numbers of a field are coded in place, with no reader per value.
inline bool storeInteger(const FieldSlot& s, std::int64_t v) {
    switch (s.width) {
        case 2:
            // A value outside the signed range of the width leaves the switch before a byte is
            // stored, so the old value survives the failure: 40000 is refused by a 2-byte field,
            // whose largest value is 32767.
            if (v < INT16_MIN || v > INT16_MAX) break;
            platform::storeU16le(bytesOf<2>(s.data), static_cast<std::uint16_t>(v));
            return true;
        case 4:
            if (v < INT32_MIN || v > INT32_MAX) break;
            platform::storeU32le(bytesOf<4>(s.data), static_cast<std::uint32_t>(v));
            return true;
        // Always the whole sign-extended pair, never a lone half.
        case 8: storePair(s.data, fromInt64(v)); return true;
        default: break;
    }
    setError(TBL_E_LENGTH);
    return false;
}

std::int64_t loadInteger(const FieldSlot& s) {
    switch (s.width) {
        // The cast to the signed type of the same width extends the sign on the way to 64 bits:
        // the bytes FF FF give -1, not 65535.
        case 2: return static_cast<std::int16_t>(platform::loadU16le(bytesOf<2>(s)));
        case 4: return static_cast<std::int32_t>(platform::loadU32le(bytesOf<4>(s)));
        case 8:
            return toInt64(
                {static_cast<std::int32_t>(platform::loadU32le(bytesOf<4>(s))), platform::loadU32le(bytesOf<4>(s, 4))});
        // A width storeInteger would refuse reads as 0 here, with no error set.
        default: return 0;
    }
}

// Whether any of the eight bytes is zero (the classic test: only a zero
// byte borrows from its top bit through the subtraction).
inline bool hasZeroByte(std::uint64_t v) { return ((v - 0x0101010101010101u) & ~v & 0x8080808080808080u) != 0; }

// The characters of `text` before its first zero byte, at most n of them,
// by a scan; out of line, so that a put that never needs it keeps no
// registers for it.
[[gnu::noinline]] std::size_t textLengthByScan(std::string_view text, std::size_t n) {
    // An empty string_view may carry a null pointer, which memchr must not be given even for a
    // length of zero.
    const void* end = n > 0 ? std::memchr(text.data(), '\0', n) : nullptr;
    return end == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(end) - text.data());
}

// The characters of `text` before its first zero byte, at most n of them.
// The 8 to 16 characters of most values are tested in two words, in line.
inline std::size_t textLength(std::string_view text, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t first = 0, last = 0;
        // For fewer than 16 characters the two words overlap, which does no harm to a test for
        // zero bytes: with n = 10 they cover bytes 0 to 7 and 2 to 9. A hit only tells that a zero
        // exists, so the scan below then finds where.
        std::memcpy(&first, text.data(), 8);
        std::memcpy(&last, text.data() + n - 8, 8);
        if (!hasZeroByte(first) && !hasZeroByte(last)) return n;
    }
    return textLengthByScan(text, n);
}

[[gnu::always_inline]] inline void writeText(tbl_handle* h, const FieldSlot& s, std::string_view text,
                                             bool fieldsRule) {
    // The room limits the characters taken, while zeroEnd says how far the field is cleared behind
    // them. Apart from the last-field case below, the room already leaves a byte for the
    // terminator and the whole width is cleared.
    std::size_t room = s.room;
    std::size_t zeroEnd = s.width;
    if (fieldsRule && s.last) [[unlikely]] {
        // The last field may use its whole declared length; its terminator
        // then lies in the buffer's spare byte, outside the stored record.
        const std::int64_t stored = std::int64_t{recordLengthWord(h)} - static_cast<std::int64_t>(s.offset) - 2;
        room = static_cast<std::size_t>(std::clamp<std::int64_t>(stored, 0, static_cast<std::int64_t>(s.width)));
        zeroEnd = room + 1;
    }
    // Up to the text's terminator or the room, without trailing blanks.
    std::size_t n = textLength(text, std::min(room, text.size()));
    while (n > 0 && text[n - 1] == ' ') --n;
    std::uint8_t* const data = s.data;
    copyBytes(data, text.data(), n);
    // These zeros both end the text and remove what a longer earlier value left behind; readText
    // stops at the first of them.
    zeroBytes(data + n, zeroEnd - n);
}

[[gnu::always_inline]] inline void writeVar(tbl_handle* h, const FieldSlot& s, std::span<const std::uint8_t> bytes) {
    if (s.width < 2) return;  // no room even for the count
    std::uint8_t* const data = s.data;
    // A VARSTRUCT count is little-endian, so three bytes of value are stored behind 03 00. What
    // lies past the value keeps its old bytes, and readVar leaves them out by the count.
    if (s.type == VARSTRUCT) {
        const std::size_t count = std::min(bytes.size(), s.room);
        copyBytes(data + 2, bytes.data(), count);
        platform::storeU16le(bytesOf<2>(data), static_cast<std::uint16_t>(count));
        return;
    }
    std::size_t limit = s.room;
    if (s.last) {
        // Four bytes are taken off here, two for the record's length word and two for the count: a
        // length word of 50 and an offset of 40 leave 6 bytes for the value.
        const std::int64_t stored = std::int64_t{recordLengthWord(h)} - static_cast<std::int64_t>(s.offset) - 4;
        limit = static_cast<std::size_t>(std::clamp<std::int64_t>(stored, 0, static_cast<std::int64_t>(s.width - 2)));
    }
    // The count has 16 bits, so the value is cut to what it can express as well as to the room. As
    // the limit takes part in the minimum, the subtraction for the zeros below cannot wrap.
    const std::size_t count = std::min<std::size_t>({bytes.size(), limit, 0xFFFF});
    // The count of a VARDATA value is big-endian.
    platform::storeU16be(bytesOf<2>(data), static_cast<std::uint16_t>(count));
    copyBytes(data + 2, bytes.data(), count);
    zeroBytes(data + 2 + count, limit - count);
}

}  // namespace

// Probing has no other bound than a free place: in a full table the search for an absent symbol
// would go round without end. A layout with more slots therefore needs a larger kSymbolBits.
static_assert(std::max({kOldLayout.slotCount, kHE922Layout.slotCount, kHE93Layout.slotCount}) <
                  std::size_t{1} << tbl_handle::kSymbolBits,
              "the symbol table always has a free place");

// Fills an open-addressed table with linear probing: a key whose place is taken by another key
// goes to the next free one, wrapping at the end. The table keeps the addresses of the slots, so
// the slot list must be complete before this runs and must not be moved afterwards.
void indexSymbols(tbl_handle* h) {
    h->symbols.fill({});
    for (const FieldSlot& slot : h->slots) {
        const std::uint32_t key = symbolKey(slot.field->symbolText());
        std::size_t i = symbolPlace(key);
        while (h->symbols[i].slot != nullptr && h->symbols[i].key != key) i = (i + 1) % h->symbols.size();
        // The probe also stops at an equal key, and that place is left alone, so of two fields
        // with the same symbol the first in field order is the one found.
        if (h->symbols[i].slot == nullptr) h->symbols[i] = {key, &slot};
    }
}

// Follows the same steps as indexSymbols, starting one past the place the caller has already
// looked at. A free place proves that the key was never put in, and its null slot is then the
// answer.
const FieldSlot* probeFurther(const tbl_handle* h, std::uint32_t key, std::size_t first) {
    for (std::size_t i = (first + 1) % h->symbols.size();; i = (i + 1) % h->symbols.size()) {
        const tbl_handle::SymbolPlace& place = h->symbols[i];
        if (place.slot == nullptr || place.key == key) return place.slot;
    }
}

std::size_t storedBytes(const tbl_handle* h, const FieldSlot& s) {
    const std::size_t length = recordLengthWord(h);
    // The subtraction below is unsigned: a length word of 30 with an offset of 40 would wrap to a
    // huge count instead of giving none.
    if (length < 2 + s.offset) return 0;
    // With a length word of 50, an offset of 40 and a width of 20, this gives the 8 bytes that are
    // stored.
    return std::min(s.width, length - 2 - s.offset);
}

std::string readText(const tbl_handle* h, const FieldSlot& s, bool trim) {
    // The stored bytes bound the scan because a last field may fill them all without a terminator
    // among them.
    const std::size_t n = storedBytes(h, s);
    const auto* p = reinterpret_cast<const char*>(s.data);
    std::size_t len = 0;
    while (len < n && p[len] != '\0') ++len;
    // Blanks are cut only after the terminator is found, so it is the blanks at the end of the
    // value that go and not those at the end of the field.
    if (trim)
        while (len > 0 && p[len - 1] == ' ') --len;
    return std::string(p, len);
}

std::vector<std::uint8_t> readVar(const tbl_handle* h, const FieldSlot& s) {
    const std::size_t n = storedBytes(h, s);
    if (n < 2) return {};
    platform::ByteReader r({s.data, n});
    // The two types keep their counts in opposite byte orders, as writeVar stores them: 00 03 is
    // three bytes in VARDATA and 03 00 is three in VARSTRUCT.
    std::size_t count = s.field->type == VARDATA ? r.u16be() : r.u16le();
    // The count comes from the record and may claim more than is there: with 8 stored bytes, a
    // count of 100 yields the 6 that follow it.
    count = std::min(count, n - 2);
    return std::vector<std::uint8_t>(s.data + 2, s.data + 2 + count);
}

// Evaluated for each field when a table is opened, and kept in its slot for the fast paths. It
// must accept the same types as the tests in getLong and integerField, or the fast and the general
// path would answer differently.
bool servesIntegers(unsigned type) { return isNumber(type) || type == DATUM; }

// How much of a value fits beside its overhead, one byte for a text's terminator or two for a
// count: a length of 20 in a width of 20 holds 19 characters or 18 bytes. The signed arithmetic
// lets a length of 0 clamp to 0 rather than wrap.
std::size_t valueRoom(const tbl_field& f, std::size_t width) {
    const std::int64_t L = f.length;
    const auto w = static_cast<std::int64_t>(width);
    if (f.type == STRING || f.type == VARSTR) return static_cast<std::size_t>(std::clamp<std::int64_t>(L - 1, 0, w));
    // A width below 2 is answered first, since std::clamp needs an upper bound no smaller than the
    // lower one.
    return w < 2 ? 0 : static_cast<std::size_t>(std::clamp<std::int64_t>(L - 2, 0, w - 2));
}

// ---- lookup and flags ------------------------------------------------------

const tbl_field* tbl_lookup(const tbl_handle* h, std::string_view symbol) {
    if (!validHandle(h)) return nullptr;
    auto s = findField(h, symbol, false);
    // The pointer leads into the handle's own field list and must not be used after the handle is
    // closed.
    return s ? s->field : nullptr;
}

int tbl_has_field(const tbl_handle* h, std::string_view symbol) {
    if (!validHandle(h)) return 0;
    const std::array<char, 4> key = symbolBytes(symbol);
    // Searching the list instead of calling findField lets a caller ask about an absent symbol
    // without leaving TBL_E_FIELD behind.
    return std::any_of(h->fields.begin(), h->fields.end(), [&](const tbl_field& f) { return f.symbol == key; }) ? 1 : 0;
}

int tbl_field_optional(const tbl_handle* h, std::string_view symbol) {
    const tbl_field* f = tbl_lookup(h, symbol);
    // A result of 0 also stands for a symbol that was not found; the error code tells the two
    // apart.
    return f && f->optional ? 1 : 0;
}

int tbl_field_key(const tbl_handle* h, std::string_view symbol) {
    const tbl_field* f = tbl_lookup(h, symbol);
    return f && f->key ? 1 : 0;
}

int tbl_set_optional(tbl_handle* h, std::string_view symbol, int flag) {
    if (!validHandle(h)) return -1;
    auto s = findField(h, symbol, false);
    if (!s) return -1;
    // Only the lowest bit counts, so a flag of 2 clears the mark.
    s->field->optional = (flag & 1) != 0;
    // The flag lives in the field and again in its slot, where the lookups test it, and the two
    // must stay equal. findField hands out a const slot, so its index is used to reach the
    // writable one.
    h->slots[static_cast<std::size_t>(s - h->slots.data())].optional = s->field->optional;
    // The length of an empty record depends on whether the last field is optional, so it is worked
    // out again before another record is cleared or appended.
    h->emptyLength = emptyRecordLength(h);
    // writeBack returns at once while the record is unchanged, so the new flag goes to the file
    // together with the next changed record. A header of kind Old does not get it written.
    h->fieldsChanged = true;
    return 0;
}

std::int32_t tbl_field_offset(const tbl_handle* h, std::string_view symbol) {
    if (!validHandle(h)) return -1;
    auto s = findField(h, symbol, false);
    // The offset counts from the byte after the record's length word, so offset 0 is byte 2 of the
    // record buffer.
    return s ? static_cast<std::int32_t>(s->offset) : -1;
}

// ---- metadata --------------------------------------------------------------

namespace {

// The flag is the whole difference between the tbl_opt_ calls and their tbl_field_ twins: the
// former treat a field without the optional mark as if it were absent.
const FieldSlot* metaField(const tbl_handle* h, std::string_view symbol, bool optionalOnly) {
    if (!validHandle(h)) return nullptr;
    return findField(h, symbol, optionalOnly);
}

[[gnu::cold]] int attrFailure() {
    setError(TBL_E_ATTR);
    return -1;
}

int classOf(const tbl_field& f) {
    if (isText(f.type)) return 1;
    if (f.type == DATUM) return 4;
    if (isNumber(f.type)) return 5;
    if (f.type == VARDATA) return 2;
    if (f.type == VARSTRUCT) return 3;
    return attrFailure();
}

// Gives the usable size, without a text's terminator or the two bytes of a count: a declared
// length of 20 gives 19 or 18. A DATUM gives 10 whatever its length.
int widthOf(const tbl_field& f) {
    if (isText(f.type)) return f.length - 1;
    if (f.type == DATUM) return 10;
    if (isNumber(f.type)) return f.length;
    if (isVar(f.type)) return f.length - 2;
    return attrFailure();
}

// The count is optional and stays untouched on failure. For text it includes the terminator, so a
// length of 20 gives a count of 20 where widthOf gives 19.
int kindOf(const tbl_field& f, std::int16_t* count) {
    auto set = [&](int c) {
        if (count) *count = static_cast<std::int16_t>(c);
    };
    if (isText(f.type)) {
        set(f.length);
        return 3;
    }
    if (f.type == DATUM) {
        set(1);
        return 2;
    }
    if (isNumber(f.type)) {
        set(1);
        // The kind of a number follows from its length alone: 4 bytes give 1, 8 bytes give 2 and
        // 10 bytes give 5.
        return f.length <= 4 ? 1 : (f.length <= 9 ? 2 : 5);
    }
    if (isVar(f.type)) {
        set(f.length - 2);
        return 4;
    }
    return attrFailure();
}

}  // namespace

int tbl_opt_class(const tbl_handle* h, std::string_view symbol) {
    auto s = metaField(h, symbol, true);
    return s ? classOf(*s->field) : -1;
}
int tbl_field_class(const tbl_handle* h, std::string_view symbol) {
    auto s = metaField(h, symbol, false);
    return s ? classOf(*s->field) : -1;
}
int tbl_opt_width(const tbl_handle* h, std::string_view symbol) {
    auto s = metaField(h, symbol, true);
    return s ? widthOf(*s->field) : -1;
}
int tbl_field_width(const tbl_handle* h, std::string_view symbol) {
    auto s = metaField(h, symbol, false);
    return s ? widthOf(*s->field) : -1;
}
int tbl_opt_kind(const tbl_handle* h, std::string_view symbol, std::int16_t* count) {
    auto s = metaField(h, symbol, true);
    return s ? kindOf(*s->field, count) : -1;
}
int tbl_field_kind(const tbl_handle* h, std::string_view symbol, std::int16_t* count) {
    auto s = metaField(h, symbol, false);
    return s ? kindOf(*s->field, count) : -1;
}

int tbl_opt_type(const tbl_handle* h, std::string_view symbol) {
    auto s = metaField(h, symbol, true);
    if (!s) return -1;
    unsigned t = s->type;
    if (isText(t) || t == DATUM || isNumber(t) || isVar(t)) return static_cast<int>(t);
    return attrFailure();
}

std::int32_t tbl_opt_min(const tbl_handle* h, std::string_view symbol) {
    if (!validHandle(h)) return -1;
    auto s = findField(h, symbol, true);
    // An absent field gives 0 here, not the -1 of an invalid handle. As 0 is also a valid minimum,
    // the caller has to look at the error code.
    if (!s) return 0;
    unsigned t = s->type;
    // Only the low word is used: a minimum of -5 has the low word 0xFFFFFFFB, which the cast reads
    // as -5 again.
    if (isNumber(t)) return static_cast<std::int32_t>(s->field->min.low);
    if (isText(t) || t == DATUM || isVar(t)) return 0;
    setError(TBL_E_ATTR);
    return 0;
}

// The high word's sign bit is not counted: a negative maximum reads as a
// large positive number, as it always has.
double tbl_opt_max(const tbl_handle* h, std::string_view symbol) {
    auto s = metaField(h, symbol, true);
    if (!s) return -1;
    const tbl_field& f = *s->field;
    if (isText(f.type)) return f.length - 1;
    if (f.type == DATUM) return 4294967295.0;
    if (isVar(f.type)) return f.length - 2;
    if (!isNumber(f.type)) return attrFailure();
    double v = 0;
    // Bit i of the high word weighs 2 to the power 32 + i, so a maximum with high 1 and low 0
    // gives 4294967296. A stored maximum of -1 comes out as about 9.22e18.
    for (int i = 0; i <= 30; ++i)
        if ((static_cast<std::uint32_t>(f.max.high) >> i) & 1u) v += std::ldexp(1.0, 32 + i);
    return v + static_cast<double>(f.max.low);
}

int tbl_opt_count(const tbl_handle* h) {
    if (!validHandle(h)) return -1;
    // The test must stay the same as in tbl_opt_symbol, so that the numbers from 1 to this count
    // each name a field there.
    return static_cast<int>(std::count_if(h->fields.begin(), h->fields.end(),
                                          [](const tbl_field& f) { return f.optional && f.type != INTBFDB; }));
}

const char* tbl_opt_symbol(const tbl_handle* h, int n) {
    if (h == nullptr || h->magic != kOpenMagic) return nullptr;
    for (const tbl_field& f : h->fields) {
        // The order of the tests matters: n is counted down only for a field that passed the first
        // two, so n = 2 skips one such field and stops at the next. An n of 0 is already past the
        // mark after the first step and ends in null.
        if (!f.optional || f.type == INTBFDB || --n != 0) continue;
        std::memcpy(g_optSymbol, f.symbol.data(), 4);
        g_optSymbol[4] = '\0';
        // The buffer is shared by all handles and overwritten by the next successful call, so a
        // caller that needs the symbol longer has to copy it.
        return g_optSymbol;
    }
    return nullptr;
}

int64_pair tbl_double_to_pair(double value) {
    // NaN would pass through the clamps unchanged, and converting it to an integer is undefined.
    if (std::isnan(value)) return {};
    constexpr double k2p32 = 4294967296.0;
    // The clamp comes before the conversion because a double outside the range of the integer type
    // has no defined result. 5000000000 gives high 1 here and leaves 705032704 for the low word.
    double high = std::clamp(std::trunc(value / k2p32), -2147483648.0, 2147483647.0);
    double low = std::trunc(value - high * k2p32);
    // When the high word was cut, the remainder can be far larger than a word: 1e30 ends as the
    // largest pair, high 2147483647 and low 4294967295.
    low = std::clamp(low, -4294967295.0, 4294967295.0);
    return {static_cast<std::int32_t>(high), static_cast<std::uint32_t>(static_cast<std::int64_t>(low))};
}

int tbl_field_room(const tbl_handle* h, std::string_view symbol) {
    auto s = metaField(h, symbol, true);
    if (!s) return -1;
    const tbl_field& f = *s->field;
    const auto offset = static_cast<int>(s->offset);
    // For the last field the current record's length word decides instead of the declared length,
    // so the answer may change from record to record.
    if (isText(f.type)) return s->last ? recordLengthWord(h) - offset - 1 : f.length - 1;
    if (f.type == DATUM) return 0;
    if (isNumber(f.type)) return f.length;
    if (isVar(f.type)) return s->last ? recordLengthWord(h) - offset - 2 : f.length - 2;
    return attrFailure();
}

// ---- reading values ----------------------------------------------------------

namespace {

// Values are reached only in fields with the optional flag; without it the result is TBL_E_FIELD,
// as for an unknown symbol.
const FieldSlot* valueField(const tbl_handle* h, std::string_view symbol) {
    if (!validHandle(h)) return nullptr;
    return findField(h, symbol, true);
}

[[gnu::cold]] int typeFailure() {
    setError(TBL_E_TYPE);
    return -1;
}

[[gnu::cold]] int lengthFailure() {
    setError(TBL_E_LENGTH);
    return -1;
}

int getText(const tbl_handle* h, std::string_view symbol, std::string& out, bool trim) {
    auto s = valueField(h, symbol);
    if (!s) return -1;
    if (!isText(s->type)) return typeFailure();
    out = readText(h, *s, trim);
    return 0;
}

}  // namespace

int tbl_get_text(const tbl_handle* h, std::string_view symbol, std::string& out) {
    return getText(h, symbol, out, true);
}
int tbl_get_text_raw(const tbl_handle* h, std::string_view symbol, std::string& out) {
    return getText(h, symbol, out, false);
}

int tbl_get_short(const tbl_handle* h, std::string_view symbol, std::int16_t& out) {
    auto s = valueField(h, symbol);
    if (!s) return -1;
    // Tested before isNumber, which does not count DATUM: in the other order a DATUM would report
    // a wrong type instead of a wrong length.
    if (s->type == DATUM) return lengthFailure();
    if (!isNumber(s->type)) return typeFailure();
    if (s->width != 2) return lengthFailure();
    out = static_cast<std::int16_t>(loadInteger(*s));
    return 0;
}

namespace {

// The slot of a value field when the symbol is whole and found at its key's
// first place, else null: the lookup of the fast paths below, which serve
// the common case (a field of the type and width the call expects) with no
// more than a leaf function's work. Anything else, failures included, goes
// the general way and gets the same result as it always did.
inline const FieldSlot* valueAtFirstPlace(const tbl_handle* h, std::string_view symbol) {
    if (h == nullptr || h->magic != kOpenMagic || symbol.size() < 4) return nullptr;
    const std::uint32_t key = symbolKey(symbol);
    const tbl_handle::SymbolPlace& place = h->symbols[symbolPlace(key)];
    // A free place could match a symbol of four zero bytes, but its slot is null, so it still
    // counts as not found.
    const FieldSlot* s = place.key == key ? place.slot : nullptr;
    // No error is set here: the caller falls back to the general way, which repeats the lookup and
    // reports the missing flag.
    return s != nullptr && s->optional ? s : nullptr;
}

inline const FieldSlot* integerAtFirstPlace(const tbl_handle* h, std::string_view symbol) {
    const FieldSlot* s = valueAtFirstPlace(h, symbol);
    return s != nullptr && s->integer ? s : nullptr;
}

// An 8-byte field gives its value when it fits 32 bits, never its high word.
[[gnu::noinline]] int getLong(const tbl_handle* h, std::string_view symbol, std::int32_t& out) {
    auto s = valueField(h, symbol);
    if (!s) return -1;
    if (!isNumber(s->type) && s->type != DATUM) return typeFailure();
    std::int64_t v = loadInteger(*s);
    // The value decides and not the width: an 8-byte field holding 7 is read, one holding
    // 3000000000 fails and leaves the output as it was.
    if (v < INT32_MIN || v > INT32_MAX) return lengthFailure();
    out = static_cast<std::int32_t>(v);
    return 0;
}

}  // namespace

int tbl_get_long(const tbl_handle* h, std::string_view symbol, std::int32_t& out) {
    // Four bytes always fit the result, so this path needs neither loadInteger nor the range test.
    if (const FieldSlot* s = integerAtFirstPlace(h, symbol); s != nullptr && s->width == 4) [[likely]] {
        out = static_cast<std::int32_t>(platform::loadU32le(bytesOf<4>(*s)));
        return 0;
    }
    return getLong(h, symbol, out);
}

int tbl_get_i64(const tbl_handle* h, std::string_view symbol, int64_pair& out) {
    auto s = valueField(h, symbol);
    if (!s) return -1;
    if (!isNumber(s->type) && s->type != DATUM) return typeFailure();
    // Every served width gives a full pair with the sign extended: -1 in a 2-byte field becomes
    // high -1 and low 0xFFFFFFFF.
    out = fromInt64(loadInteger(*s));
    return 0;
}

int tbl_get_vardata(const tbl_handle* h, std::string_view symbol, std::vector<std::uint8_t>& out) {
    auto s = valueField(h, symbol);
    if (!s) return -1;
    if (!isVar(s->type)) return typeFailure();
    out = readVar(h, *s);
    return 0;
}

// ---- writing values ----------------------------------------------------------

namespace {

const FieldSlot* integerField(tbl_handle* h, std::string_view symbol) {
    auto s = valueField(h, symbol);
    if (!s) return nullptr;
    if (!isNumber(s->type) && s->type != DATUM) {
        setError(TBL_E_TYPE);
        return nullptr;
    }
    return s;
}

int stored(tbl_handle* h) {
    // Without this mark writeBack would take the record as unchanged, and the next positioning
    // would load another record over the new value.
    h->recordChanged = true;
    return 0;
}

}  // namespace

namespace {

[[gnu::noinline]] int putText(tbl_handle* h, std::string_view symbol, std::string_view text) {
    auto s = valueField(h, symbol);
    if (!s) return -1;
    if (!isText(s->type)) return typeFailure();
    // With fieldsRule false a last field is treated like any other and keeps a byte of its
    // declared length for the terminator; putOne passes true instead.
    writeText(h, *s, text, false);
    return stored(h);
}

[[gnu::noinline]] int putVar(tbl_handle* h, std::string_view symbol, std::span<const std::uint8_t> bytes) {
    auto s = valueField(h, symbol);
    if (!s) return -1;
    if (!isVar(s->type)) return typeFailure();
    writeVar(h, *s, bytes);
    return stored(h);
}

}  // namespace

int tbl_put_text(tbl_handle* h, std::string_view symbol, std::string_view text) {
    if (const FieldSlot* s = valueAtFirstPlace(h, symbol); s != nullptr && isText(s->type)) [[likely]] {
        writeText(h, *s, text, false);
        return stored(h);
    }
    return putText(h, symbol, text);
}

int tbl_put_short(tbl_handle* h, std::string_view symbol, std::int16_t value) {
    auto s = integerField(h, symbol);
    // Here the value is widened to whatever the field holds, so 4-byte and 8-byte fields are
    // accepted too, while tbl_get_short insists on a width of 2.
    if (!s || !storeInteger(*s, value)) return -1;
    return stored(h);
}

namespace {

[[gnu::noinline]] int putLong(tbl_handle* h, std::string_view symbol, std::int32_t value) {
    auto s = integerField(h, symbol);
    if (!s) return -1;
    // A 2-byte field is refused whatever the value, even a 5 that would fit; tbl_put_fields does
    // store such a value.
    if (s->width == 2) return lengthFailure();
    if (!storeInteger(*s, value)) return -1;
    return stored(h);
}

// Only an 8-byte field holds a pair; a 4-byte one would lose a word.
[[gnu::noinline]] int putPair(tbl_handle* h, std::string_view symbol, std::int32_t high, std::uint32_t low) {
    auto s = integerField(h, symbol);
    if (!s) return -1;
    if (s->width != 8) return lengthFailure();
    storePair(s->data, {high, low});
    return stored(h);
}

}  // namespace

int tbl_put_long(tbl_handle* h, std::string_view symbol, std::int32_t value) {
    if (const FieldSlot* s = integerAtFirstPlace(h, symbol); s != nullptr && s->width == 4) [[likely]] {
        platform::storeU32le(bytesOf<4>(s->data), static_cast<std::uint32_t>(value));
        return stored(h);
    }
    return putLong(h, symbol, value);
}

int tbl_put_i64(tbl_handle* h, std::string_view symbol, std::int32_t high, std::uint32_t low) {
    if (const FieldSlot* s = integerAtFirstPlace(h, symbol); s != nullptr && s->width == 8) [[likely]] {
        storePair(s->data, {high, low});
        return stored(h);
    }
    return putPair(h, symbol, high, low);
}

int tbl_put_vardata(tbl_handle* h, std::string_view symbol, std::span<const std::uint8_t> bytes) {
    if (const FieldSlot* s = valueAtFirstPlace(h, symbol); s != nullptr && isVar(s->type)) [[likely]] {
        writeVar(h, *s, bytes);
        return stored(h);
    }
    return putVar(h, symbol, bytes);
}

// ---- many fields -----------------------------------------------------------------

namespace {

bool failWith(int code) {
    setError(code);
    return false;
}

// A field the many-field calls serve: every type but INTBFDB (106).
const FieldSlot* multiField(const tbl_handle* h, std::string_view symbol) {
    // findField is called without a handle check because tbl_get_fields and tbl_put_fields have
    // made it once for the whole list.
    auto s = findField(h, symbol, true);
    if (!s) return nullptr;
    const unsigned t = s->type;
    if (t == INTBFDB || !(isText(t) || isVar(t) || isNumber(t) || t == DATUM)) {
        setError(TBL_E_ATTR);
        return nullptr;
    }
    return s;
}

bool getOne(const tbl_handle* h, const FieldGet& g) {
    auto s = multiField(h, g.symbol);
    if (!s) return false;
    const unsigned t = s->type;
    if (isText(t)) {
        auto* out = std::get_if<std::string*>(&g.target);
        // Both a target of another type and a null pointer of the right type count as a type
        // failure, before the field is read.
        if (!out || !*out) return failWith(TBL_E_TYPE);
        **out = readText(h, *s, true);
        return true;
    }
    if (isVar(t)) {
        auto* out = std::get_if<std::vector<std::uint8_t>*>(&g.target);
        if (!out || !*out) return failWith(TBL_E_TYPE);
        **out = readVar(h, *s);
        return true;
    }
    const std::int64_t v = loadInteger(*s);
    if (auto* out = std::get_if<std::int16_t*>(&g.target); out && *out) {
        // A 16-bit target needs a 2-byte field, as in tbl_get_short, even when the value in a
        // wider one would fit. The 32-bit target below goes by the value.
        if (s->width != 2) return failWith(TBL_E_LENGTH);
        **out = static_cast<std::int16_t>(v);
        return true;
    }
    if (auto* out = std::get_if<std::int32_t*>(&g.target); out && *out) {
        if (v < INT32_MIN || v > INT32_MAX) return failWith(TBL_E_LENGTH);
        **out = static_cast<std::int32_t>(v);
        return true;
    }
    if (auto* out = std::get_if<int64_pair*>(&g.target); out && *out) {
        **out = fromInt64(v);
        return true;
    }
    return failWith(TBL_E_TYPE);
}

bool putOne(tbl_handle* h, const FieldPut& p) {
    auto s = multiField(h, p.symbol);
    if (!s) return false;
    const unsigned t = s->type;
    if (isText(t)) {
        auto* text = std::get_if<std::string_view>(&p.value);
        if (!text) return failWith(TBL_E_TYPE);
        writeText(h, *s, *text, true);
        return true;
    }
    if (isVar(t)) {
        auto* bytes = std::get_if<std::span<const std::uint8_t>>(&p.value);
        if (!bytes) return failWith(TBL_E_TYPE);
        writeVar(h, *s, *bytes);
        return true;
    }
    std::optional<std::int64_t> v = integerValue(p.value);
    if (!v) return failWith(TBL_E_TYPE);
    // The field's width and the value decide, not the type the caller passed: a 32-bit 5 goes into
    // a 2-byte field, 70000 fails there with TBL_E_LENGTH.
    return storeInteger(*s, *v);
}

}  // namespace

std::optional<std::int64_t> integerValue(const FieldValue& value) {
    if (auto* v = std::get_if<std::int16_t>(&value)) return *v;
    if (auto* v = std::get_if<std::int32_t>(&value)) return *v;
    if (auto* v = std::get_if<int64_pair>(&value)) return toInt64(*v);
    // Text and bytes have no integer value; putOne turns this into TBL_E_TYPE.
    return std::nullopt;
}

int tbl_get_fields(const tbl_handle* h, std::span<const FieldGet> fields) {
    if (!validHandle(h)) return -1;
    // Stops at the first failure; the targets served before it keep their new values.
    for (const FieldGet& g : fields)
        if (!getOne(h, g)) return -1;
    return 0;
}

int tbl_put_fields(tbl_handle* h, std::span<const FieldPut> fields) {
    if (!validHandle(h)) return -1;
    for (const FieldPut& p : fields) {
        if (!putOne(h, p)) return -1;
        // Set after each field and not once at the end: when a later field fails, the ones already
        // stored stay in the record and must still be written back.
        h->recordChanged = true;
    }
    return 0;
}

}  // namespace tables
