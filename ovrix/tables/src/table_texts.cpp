// Range checks, value formatting, field listings and the bit list of the
// table-file library. The listings' column words are code page 1252 bytes so
// that their fixed columns keep their widths.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "platform/bytes.h"
#include "platform/file.h"
#include "table_fields.h"

namespace tables {
namespace {

constexpr char kKeyWord[] = "Schl\xFCsselfeld";
constexpr char kLengthWord[] = "Feldl\xE4nge";
// Width and precision are equal in each column, so a text is both padded and cut to it. All eight
// arguments have to be C strings.
constexpr char kListFormat[] = "%-11.11s\t%13.13s\t%8.8s\t%21.21s\t%21.21s\t%6.6s\t%9.9s\t%11.11s\n";

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    // The first call only measures, the second writes. The extra character makes room for the
    // terminator, which pop_back then takes off. The arguments go through C varargs, so callers
    // pass c_str() and plain numbers.
    int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, args...);
    out.pop_back();
    return out;
}

// What fits a C buffer of bufferSize characters with its terminator.
std::string fit(std::string text, std::size_t bufferSize) {
    // Sizes 0 and 1 both leave an empty text; size 5 leaves at most 4 characters.
    text.resize(std::min(text.size(), bufferSize == 0 ? 0 : bufferSize - 1));
    return text;
}

const char* yesNo(bool flag) { return flag ? "Ja" : "Nein"; }

bool between(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// A number's bits read unsigned at the width it comes in; a negative pair
// lies beyond every bit field's range.
std::int64_t unsignedValue(const FieldValue& value) {
    // The cast to the unsigned type of the same width comes before the widening, so a 16-bit -1
    // becomes 65535 and not a negative number.
    if (auto* v = std::get_if<std::int16_t>(&value)) return static_cast<std::uint16_t>(*v);
    if (auto* v = std::get_if<std::int32_t>(&value)) return static_cast<std::uint32_t>(*v);
    if (auto* v = std::get_if<int64_pair>(&value)) return v->high < 0 ? INT64_MAX : toInt64(*v);
    // Any other kind of value yields -1, which lies below every lower bound of a hex bit field.
    return -1;
}

}  // namespace

// Returns 0 when the value may be stored and -1 otherwise. A number outside the range or a value
// too long gives -1 without setting an error here; a wrong kind of value or an unknown field type
// also sets one.
int tbl_check_range(const tbl_handle* h, std::string_view symbol, const FieldValue& value) {
    if (!validHandle(h)) return -1;
    auto s = findField(h, symbol, false);
    if (!s) return -1;
    const tbl_field& f = *s->field;
    auto fail = [](int code) {
        setError(code);
        return -1;
    };
    switch (f.type) {
        case STRING:
        case VARSTR:
        // Texts and dates pass without a look at the value, not even at its kind.
        case DATUM: return 0;
        case VARDATA:
        case VARSTRUCT: {
            auto* bytes = std::get_if<std::span<const std::uint8_t>>(&value);
            if (!bytes) return fail(TBL_E_TYPE);
            // Two bytes of the field are not available to the value, so length 10 takes at most 8.
            // The signed comparison makes a length below 2 refuse even an empty value.
            return std::int64_t(bytes->size()) <= f.length - 2 ? 0 : -1;
        }
        case GEWICHT:
        case GELD:
        case INTEGER:
        case INTBFDB:
        case INTBFEX:
        case INTBFHX: break;
        default: return fail(TBL_E_ATTR);
    }
    std::optional<std::int64_t> v = integerValue(value);
    if (!v) return fail(TBL_E_TYPE);
    if (f.type == INTBFHX) {
        // A hex bit field holds bits, not a signed number: the value is read
        // unsigned at the width it is given in (16-bit 0xFFFF is 65535, not
        // -1) and must lie between the minimum and the width's maximum.
        const bool narrow = f.length <= 4;
        // The minimum is read unsigned too: a stored low word of 0xFFFF8000 counts as 32768 in a
        // narrow field. The field's own maximum is not consulted.
        const std::int64_t lo = narrow ? (f.min.low & 0xFFFF) : f.min.low;
        return between(unsignedValue(value), lo, narrow ? 0xFFFF : 0xFFFFFFFF) ? 0 : -1;
    }
    // These two bit-field types have no 8-byte form, so any length above 4 is compared in 32 bits,
    // matching storageWidth.
    const bool numbers = f.type != INTBFDB && f.type != INTBFEX;
    // The bounds are cut to 16 bits and their sign restored, so a low word of 0xFFFF8000 is
    // -32768. The value itself is not cut: 40000 fails against a maximum of 32767 instead of
    // wrapping to a negative number.
    if (f.length <= 4)
        return between(*v, static_cast<std::int16_t>(f.min.low), static_cast<std::int16_t>(f.max.low)) ? 0 : -1;
    if (f.length <= 9 || !numbers)
        return between(*v, static_cast<std::int32_t>(f.min.low), static_cast<std::int32_t>(f.max.low)) ? 0 : -1;
    const int64_pair p = fromInt64(*v);
    return i64_le(p, f.max) == kI64Ok && i64_ge(p, f.min) == kI64Ok ? 0 : -1;
}

// Gives no value when the buffer is too small, without setting an error for it; a value of the
// wrong kind sets TBL_E_TYPE. An unknown field type gives an empty text, which is not a failure.
std::optional<std::string> tbl_format_value(const tbl_handle* h, std::string_view symbol, std::size_t bufferSize,
                                            const FieldValue& value) {
    if (!validHandle(h)) return std::nullopt;
    auto s = findField(h, symbol, false);
    if (!s) return std::nullopt;
    const tbl_field& f = *s->field;
    auto typeMismatch = [] {
        setError(TBL_E_TYPE);
        return std::nullopt;
    };
    switch (f.type) {
        case STRING:
        case VARSTR: {
            auto* text = std::get_if<std::string_view>(&value);
            if (!text) return typeMismatch();
            // The buffer is measured against the field, not the text: a field of length 10 needs
            // 11 characters even for a text of 3.
            if (std::int64_t(bufferSize) <= f.length) return std::nullopt;
            // The text ends at its first zero byte; without one, find returns npos and substr
            // takes it whole.
            return fit(std::string(text->substr(0, text->find('\0'))), bufferSize);
        }
        case VARDATA:
        case VARSTRUCT: {
            auto* bytes = std::get_if<std::span<const std::uint8_t>>(&value);
            if (!bytes) return typeMismatch();
            // Raw bytes get no terminator, so a buffer of exactly their size is enough, and zero
            // bytes inside them are kept.
            if (bufferSize < bytes->size()) return std::nullopt;
            return std::string(bytes->begin(), bytes->end());
        }
        case GEWICHT:
        case GELD:
        case INTEGER:
        case INTBFDB:
        case INTBFEX:
        case INTBFHX:
        case DATUM: break;
        default: return std::string();
    }
    std::optional<std::int64_t> v = integerValue(value);
    if (!v) return typeMismatch();
    std::string text;
    if (f.type == DATUM) {
        // A date value shows as its unsigned 32-bit number.
        text = format("%u", static_cast<unsigned>(static_cast<std::uint32_t>(*v)));
    } else if (f.type == INTBFDB || f.type == INTBFEX || f.type == INTBFHX) {
        // Bit fields print unsigned at their stored width: -1 shows as 65535 up to length 4 and as
        // 4294967295 above it.
        text = f.length <= 4 ? format("%hu", static_cast<unsigned short>(*v))
                             : format("%u", static_cast<unsigned>(static_cast<std::uint32_t>(*v)));
    } else if (f.length <= 4) {
        // The value is cut to the width without a range check, which is tbl_check_range's task:
        // 70000 prints as 4464 here.
        text = format("%hd", static_cast<short>(*v));
    } else if (f.length <= 9) {
        text = format("%d", static_cast<int>(static_cast<std::int32_t>(*v)));
    } else {
        // The widest numbers are set right-aligned in 21 columns, unlike the shorter ones, which
        // get no padding.
        text = format("%21.21s", i64_format(fromInt64(*v)).c_str());
    }
    // A number too long for the buffer is cut, not refused: 12345 with a buffer of 4 gives "123".
    return fit(std::move(text), bufferSize);
}

std::optional<std::string> tbl_field_describe(const tbl_field* field, std::size_t bufferSize) {
    if (field == nullptr) return std::nullopt;
    const tbl_field& f = *field;
    // The copy into a std::string supplies the terminator that %s relies on; the type name further
    // down needs it for the same reason.
    std::string text = format("Symbol: %4.4s\n", std::string(f.symbolText()).c_str());
    text += format("%s: %s\n", kKeyWord, yesNo(f.key));
    text += format("Optional: %s\n", yesNo(f.optional));
    text += format("Minimalwert: %s\n", i64_format(f.min).c_str());
    text += format("Maximalwert: %s\n", i64_format(f.max).c_str());
    // "Offset" has always shown the storage width.
    text += format("Offset: %s\n", std::to_string(storageWidth(f)).c_str());
    text += format("%s: %s\n", kLengthWord, std::to_string(f.length).c_str());
    text += format("Attributtyp: %s\n", std::string(attrTypeName(f.type)).c_str());
    return fit(std::move(text), bufferSize);
}

std::optional<std::string> tbl_field_list(const tbl_handle* h, std::size_t bufferSize) {
    if (!validHandle(h)) return std::nullopt;
    std::string text = format(kListFormat, "Bezeichnung", kKeyWord, "Optional", "Minimalwert", "Maximalwert", "Offset",
                              kLengthWord, "Attributtyp");
    std::size_t running = 0;
    for (std::size_t i = 0; i < h->fields.size(); ++i) {
        const tbl_field& f = h->fields[i];
        // The width is added before the row is written, so the Offset column shows where a field
        // ends: widths 4 and 2 give 4 and 6. This relies on slots and fields having the same
        // order.
        running += h->slots[i].width;
        std::string symbol = format("%4.4s", std::string(f.symbolText()).c_str());
        text += format(kListFormat, symbol.c_str(), yesNo(f.key), yesNo(f.optional), i64_format(f.min).c_str(),
                       i64_format(f.max).c_str(), std::to_string(running).c_str(), std::to_string(f.length).c_str(),
                       std::string(attrTypeName(f.type)).c_str());
    }
    return fit(std::move(text), bufferSize);
}

// The WEXT buffer holds 129 bytes, read from byte 1 on: at most 128 bits.
int tbl_bit_list(const std::string& fileName, std::int32_t& count, std::span<char> text) {
    std::string list;
    bool asTable = false;
    {
        platform::File f = platform::File::open(fileName, "rb");
        if (!f.isOpen()) return TBL_E_OPEN;
        // Pending appends of other handles have to reach the file before its size is read, or a
        // table just filled could look empty.
        if (!settleFile(fileName)) return TBL_E_WRITE;
        if (f.size() == 0) return TBL_E_EMPTY;
        std::array<std::uint8_t, 2> word{};
        if (!f.readExact(word)) return TBL_E_READ;
        // The header's first word is its own length and counts itself, so a value below 2 is
        // impossible. After the header is read from offset 0, the next two bytes are the first
        // record's length word.
        std::vector<std::uint8_t> header(platform::ByteReader(word).u16le());
        if (header.size() < 2 || !f.seek(0) || !f.readExact(header) || !f.readExact(word)) return TBL_E_READ;
        const int recordLength = platform::ByteReader(word).u16le();
        if (recordLength == 10) {
            std::array<std::uint8_t, 8> value{};
            if (!f.readExact(value)) return TBL_E_READ;
            platform::ByteReader r(value);
            const int64_pair pair = readPair(r);
            // A bit counts when it is set in either half of the pair. Number 1 is the lowest bit,
            // so the value 5 starts "1: 1, 2: 0, 3: 1".
            const std::uint32_t bits = static_cast<std::uint32_t>(pair.high) | pair.low;
            count = 32;
            for (int i = 0; i < 32; ++i) list += format("%d: %d, ", i + 1, (bits >> i) & 1u ? 1 : 0);
        } else if (recordLength == 132) {
            asTable = true;
        } else {
            return 0;
        }
    }
    if (asTable) {
        // The deleter closes the table on every return below.
        std::unique_ptr<tbl_handle, int (*)(tbl_handle*)> table(tbl_open(fileName), tbl_close);
        if (!table) return TBL_E_OPEN;
        std::int32_t wmax = 0;
        std::string extText;
        std::vector<std::uint8_t> extBytes;
        const tbl_field* ext = tbl_lookup(table.get(), "WEXT");
        FieldTarget extTarget = &extText;
        // The target has to suit the field's type, so it is chosen before the read: bytes for the
        // two raw types, text otherwise.
        if (ext && (ext->type == VARDATA || ext->type == VARSTRUCT)) extTarget = &extBytes;
        const FieldGet gets[] = {{"WMAX", &wmax}, {"WEXT", extTarget}};
        if (tbl_get_fields(table.get(), gets) != 0) return TBL_E_READ;
        std::array<std::uint8_t, 129> bits{};
        if (extBytes.empty()) extBytes.assign(extText.begin(), extText.end());
        // bits starts as zeros, so positions the field does not supply are listed as 00.
        std::copy_n(extBytes.begin(), std::min(extBytes.size(), bits.size()), bits.begin());
        // The clamp keeps the loop inside the 129 bytes: 200 becomes 128 and a negative count
        // becomes 0.
        count = std::clamp<std::int32_t>(wmax, 0, static_cast<std::int32_t>(bits.size()) - 1);
        for (int i = 1; i <= count; ++i)
            list += format("%d: %d: %2.2X, ", i, (bits[i] & 0x30) == 0x30 ? 1 : 0, unsigned{bits[i]});
    }
    // Takes off the last ", "; with a count of 0 there is nothing to take off.
    if (list.size() >= 2) list.resize(list.size() - 2);
    // The text is cut to the span and gets no terminator; what lies behind it in the span keeps
    // its content.
    std::copy_n(list.begin(), std::min(list.size(), text.size()), text.begin());
    return 0;
}

}  // namespace tables
