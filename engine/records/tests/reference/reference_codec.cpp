#include "reference_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/bytes.h"
#include "platform/numconv.h"
#include "records/field_routines.h"
#include "records/text_utils.h"

namespace records::reference {

namespace {

// --- the packed layouts, walked record by record ---

std::uint16_t markerAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
    return static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
}

LayoutHead headOf(std::span<const std::uint8_t> bytes) {
    LayoutHead h;
    platform::ByteReader r(bytes);
    h.marker = r.u16le();
    h.g = r.u8();
    h.G = r.u8();
    h.a = r.u8();
    h.A = r.i32le();
    return h;
}

std::span<const std::uint8_t> subLayoutOf(std::span<const std::uint8_t> bytes, int k) {
    if (k < 0 || k > 255) return {};
    const auto wanted = static_cast<std::uint16_t>(-10 - k);
    for (std::size_t pos = 0; pos + kLayoutRecordSize <= bytes.size(); pos += kLayoutRecordSize) {
        if (markerAt(bytes, pos) == wanted) return bytes.subspan(pos);
    }
    return {};
}

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool next(FieldDesc& field) {
        while (m_pos + kLayoutRecordSize <= m_bytes.size()) {
            const std::uint16_t marker = markerAt(m_bytes, m_pos);
            if (marker == kMarkerGroupStart) {
                platform::ByteReader r(m_bytes.subspan(m_pos + 5, 4));
                m_groupLeft = r.i32le();
                if (m_groupLeft < 1) m_groupLeft = 1;
                m_pos += kLayoutRecordSize;
                m_groupStart = m_pos;
                continue;
            }
            if (marker == kMarkerGroupEnd) {
                if (--m_groupLeft > 0) {
                    m_pos = m_groupStart;
                } else {
                    m_pos += kLayoutRecordSize;
                }
                continue;
            }
            if (marker >= 0xFE00) return false;
            platform::ByteReader r(m_bytes.subspan(m_pos, kLayoutRecordSize));
            field.width = r.u16le();
            field.kind = static_cast<char>(r.u8());
            field.conversion = static_cast<char>(r.u8());
            field.defaultChar = static_cast<char>(r.u8());
            field.maximum = r.i32le();
            m_pos += kLayoutRecordSize;
            return true;
        }
        return false;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = kLayoutRecordSize;
    std::size_t m_groupStart = 0;
    std::int32_t m_groupLeft = 0;
};

const RecordDef* defOf(int ken) {
    for (const RecordDef& def : recordDefs()) {
        if (def.ken == ken) return &def;
    }
    return nullptr;
}

using Layout = std::optional<std::span<const std::uint8_t>>;

// Decimal up to the first non-digit after characters outside 0-9 and A-F
// have been turned into '0' (the header's number fields).
std::int32_t headerNumber(std::string_view field) {
    std::string filtered(field);
    for (char& c : filtered) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (!hex) c = '0';
    }
    std::int32_t v = 0;
    for (char c : filtered) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::int16_t vl2LineKen(std::string_view line) {
    return line.size() < 2 ? 0 : static_cast<std::int16_t>(headerNumber(line.substr(1, 5)));
}

void readHeader(std::string_view line, Vl2Header& h) {
    h.type = static_cast<std::int16_t>(headerNumber(line.substr(0, 1)));
    h.ken = vl2LineKen(line);
    h.steu = static_cast<std::int16_t>(platform::strtoul32(line.substr(6, 4), 16));
    h.abt = static_cast<std::int16_t>(headerNumber(line.substr(10, 4)));
    h.ger = static_cast<std::int16_t>(headerNumber(line.substr(14, 2)));
}

Layout pickLayout(const Vl2Header& h, int selector) {
    if (h.ken == 0) return std::nullopt;
    const RecordDef* def = defOf(h.ken);
    if (!def) return std::nullopt;
    const bool read = takesReadLayout(h.ken, h.type, h.steu & 0xF);
    Layout layout;
    if (read)
        layout = def->readLayout.bytes();
    else if (def->writeLayout)
        layout = def->writeLayout->bytes();
    if (!layout || layout->size() < kLayoutRecordSize) return std::nullopt;
    if (headOf(*layout).marker == kMarkerSubLayouts && selector != 0) {
        const auto sub = subLayoutOf(*layout, selector);
        if (sub.size() < kLayoutRecordSize) return std::nullopt;
        return sub;
    }
    return layout;
}

Layout findParse(std::string_view line, Vl2Header& header, int& variableWidth) {
    variableWidth = 0;
    const std::size_t length = line.size();
    if (length >= 16) readHeader(line, header);
    if (line.empty()) return std::nullopt;
    const int selector = static_cast<std::uint8_t>(line[0]);
    Layout layout = pickLayout(header, selector);
    if (!layout) return std::nullopt;

    const int type = header.type;
    const int mode = header.steu & 0xF;
    const bool answer = type == 1 || type == 3;
    if (length >= 16 && !answer) {
        const LayoutHead h = headOf(*layout);
        if (!CheckFieldRange(type, 0, 3)) return std::nullopt;
        if (mode == 0 || mode == 1) {
            if (!CheckFieldRange(header.abt, h.a, h.A)) return std::nullopt;
            if (!CheckFieldRange(header.ger, h.g, h.G)) return std::nullopt;
        }
    }

    std::size_t fixed = 16;
    std::size_t variableEnd = 0;
    bool hasVariable = false;
    Cursor cursor(*layout);
    FieldDesc f;
    while (cursor.next(f)) {
        if (f.isVariable()) {
            hasVariable = true;
            variableEnd = fixed + f.width;
        } else {
            fixed += f.width;
        }
    }
    if (hasVariable) {
        // The variable field is the last one, so its start is the fixed length.
        variableEnd = variableEnd > fixed ? variableEnd : fixed;
        if (length < fixed || length > variableEnd) return std::nullopt;
        variableWidth = static_cast<int>(length - fixed + 1);
    } else if (answer && (mode == 0 || mode == 1 || mode == 8)) {
        if (length < fixed) return std::nullopt;
    } else if (length != fixed) {
        return std::nullopt;
    }
    if (length < 16) return std::nullopt;
    return layout;
}

Layout findRecord(const Vl2Header& header, std::span<const std::uint8_t> data) {
    const int selector = data.empty() ? 0 : data[0];
    return pickLayout(header, selector);
}

// --- the field texts ---

namespace ft {

inline constexpr int kCodeSB = 100;
inline constexpr int kCodeIN = 102;
inline constexpr int kCodeMax = 200;

namespace {

std::string cutTo(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

std::string zeroPadded(std::uint32_t n, std::size_t width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*u", static_cast<int>(std::min<std::size_t>(width, 20)), n);
    return buf;
}

constexpr std::string_view kCodeNames[] = {"SB", "VV", "IN"};

}  // namespace

std::string_view codeName(int code) {
    return code >= kCodeSB && code <= kCodeIN ? kCodeNames[code - kCodeSB] : std::string_view{};
}

std::optional<int> namedCode(std::string_view text) {
    if (text.size() == 3 && text[0] == '0') text.remove_prefix(1);
    for (int code = kCodeSB; code <= kCodeIN; ++code)
        if (text == codeName(code)) return code;
    return std::nullopt;
}

std::string zeroPadNumber(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) {
        const std::size_t at = (!out.empty() && out[0] == '-') ? 1 : 0;
        out.insert(at, width - out.size(), '0');
    }
    return out;
}

std::string fitField(std::string_view text, std::size_t width, char conversion) {
    std::string out;
    if (conversion == 'r' || conversion == 'R') {
        out = zeroPadNumber(text, width);
    } else {
        out = std::string(text);
        if (out.size() < width) out.append(width - out.size(), ' ');
    }
    return cutTo(std::move(out), width);
}

std::string codeFieldText(int code, std::uint16_t ken, std::int32_t vxMode) {
    char buf[16];
    if (ken == 200) {
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(code) & 0xF);
        return buf;
    }
    const bool wide = ken == 204;
    if (const std::string_view name = codeName(code); !name.empty())
        return std::string(wide ? "0" : "") + std::string(name);
    if (vxMode == 0 && code >= 1 && code <= kCodeMax) {
        std::snprintf(buf, sizeof buf, wide ? "%03X" : "%02X", static_cast<unsigned>(code));
        return buf;
    }
    if (vxMode != 0 && code >= 1 && code <= 99) {
        std::snprintf(buf, sizeof buf, wide ? "%03d" : "%02d", code);
        return buf;
    }
    return {};
}

std::string wordFieldText(std::uint32_t value, std::size_t width, int defaultValue, std::int32_t maximum) {
    if (static_cast<std::int64_t>(value) <= maximum) return cutTo(zeroPadded(value, width), width);
    if (value >= kCodeSB && value <= kCodeIN)
        return cutTo(std::string(width == 2 ? "" : "0") + std::string(codeName(static_cast<int>(value))), width);
    if (value <= kCodeMax) {
        std::string text(width == 2 ? "0" : "00");
        text += static_cast<char>(value);
        return cutTo(std::move(text), width);
    }
    // No code above 200: the field's default keeps the line's length, so the
    // fields after this one are not lost.
    return cutTo(zeroPadded(static_cast<std::uint32_t>(std::max(defaultValue, 0)), width), width);
}

bool formatDouble(double value, std::string& text) {
    if (!std::isfinite(value)) return false;
    const double magnitude = std::fabs(value);
    int digits = 0;
    if (magnitude >= 1.0) {
        const double l = std::floor(std::log10(magnitude)) + 1;
        if (l > 6) return false;
        digits = static_cast<int>(l);
    }
    // to_chars, unlike printf, ignores the process locale: a host that sets a
    // locale with a decimal comma must not change the VL2 text.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6 - digits).ptr;
    text.assign(buf, end);
    if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
    return true;
}

std::string hexUpper(std::uint32_t value, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*X", std::clamp(digits, 0, 16), value);
    return buf;
}

}  // namespace ft

// --- the codec ---

constexpr std::size_t kHeaderLength = 16;
// Scratch size of one converted record: any layout's bytes fit with room,
// and the Telegram keeps the first 497 of them.
constexpr std::size_t kWorkSize = 1024;

// Bytes that stand for line ends inside text fields, so a record text with
// line breaks stays on one VL2 line.
constexpr char kLineFeedCode = static_cast<char>(0xD2);
constexpr char kCarriageReturnCode = static_cast<char>(0xD5);
// Country variant 370 uses its own code for LF and leaves CR alone.
constexpr int kCountryAltLineFeed = 370;
constexpr char kAltLineFeedCode = static_cast<char>(0xF0);

// Masks of the R-converted b/w/i fields, in order of appearance; the first
// one carries the 0x40 <-> 0x80 flag swap of the label layouts.
constexpr std::uint32_t kRMasks[] = {0x1F, 0x3FF, 0x3FF, 0x1};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// A blank that only blanks separate from a following sign.
bool blankBeforeSign(std::string_view text, std::size_t i) {
    const std::size_t next = text.find_first_not_of(' ', i);
    return text[i] == ' ' && next != std::string_view::npos && (text[next] == '+' || text[next] == '-');
}

// The conversion filter: r/R keep digits and signs, v/z keep upper-case hex
// digits; every other character becomes '0'. Record 204's code field (z)
// keeps its letters. A double (kind d) keeps its decimal point as well, and
// the blanks in front of its sign: the writer puts them in (" -123456" is
// how -123456 fits its 8 characters), and a zero in their place would turn
// 1.95583 into 1095583 and -123456 into 0.
void filterField(std::string& text, char kind, char conversion, int ken) {
    if (conversion == 'r' || conversion == 'R') {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (isDigit(c) || c == '+' || c == '-') continue;
            if (kind == 'd' && (c == '.' || blankBeforeSign(text, i))) continue;
            text[i] = '0';
        }
    } else if (conversion == 'v' || conversion == 'V' || ((conversion == 'z' || conversion == 'Z') && ken != 204)) {
        for (char& c : text)
            if (!isDigit(c) && !(c >= 'A' && c <= 'F')) c = '0';
    }
}

// Numbers are read after skipping whatever stands before them (blanks and
// other characters), with an optional sign, up to the first non-digit.
std::string_view numberStart(std::string_view text, bool hex) {
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\0' && text[i] != '+' && text[i] != '-' &&
           !(hex ? isHexDigit(text[i]) : isDigit(text[i])))
        ++i;
    const std::string_view rest = text.substr(i);
    return rest.substr(0, rest.find('\0'));
}

std::int32_t readDecimal(std::string_view text) { return platform::strtol32(numberStart(text, false), 10); }
std::uint32_t readHex(std::string_view text) { return platform::strtoul32(numberStart(text, true), 16); }

// Locale-independent, like the text it reads back (see formatDouble).
double readDouble(std::string_view text) {
    std::string_view number = numberStart(text, false);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double value = 0.0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

// Characters of a raw text field from the line into the record.
char decodeTextByte(char c, int country) {
    if (country == kCountryAltLineFeed) return c == kAltLineFeedCode ? '\n' : c;
    if (c == kLineFeedCode) return '\n';
    if (c == kCarriageReturnCode) return '\r';
    return c;
}

// ... and back; a zero byte shows as a blank.
char encodeTextByte(char c, int country) {
    if (c == '\0') return ' ';
    if (c == '\n') return country == kCountryAltLineFeed ? kAltLineFeedCode : kLineFeedCode;
    if (c == '\r' && country != kCountryAltLineFeed) return kCarriageReturnCode;
    return c;
}

// The f fields pack four-bit digits into one 16-bit word; the conversion
// character names the nibble (3 the highest, which also starts a new word).
int nibbleShift(char conversion) {
    const int position = (conversion >= '0' && conversion <= '3') ? conversion - '0' : 0;
    return position * 4;
}

// One signed number of the line head, zero-padded after its sign and cut.
std::string headNumber(std::int16_t v, std::size_t width) { return ft::fitField(std::to_string(v), width, 'r'); }

int vl2TextToRecord(std::string_view line, RecordData& record, Vl2Header& header, const Options& options) {
    int variableWidth = 0;
    const auto layout = findParse(line, header, variableWidth);
    if (!layout) return -1;
    const int ken = header.ken;

    std::array<std::uint8_t, kWorkSize> work{};
    platform::ByteWriter out(work);
    std::size_t pos = kHeaderLength;
    std::uint16_t word = 0;
    bool wordPending = false;
    bool flagSwapped = false;  // the R rule applies to the first hit only
    auto storeWord = [&] {
        if (wordPending) out.u16le(word);
        wordPending = false;
        word = 0;
    };

    Cursor cursor(*layout);
    FieldDesc f;
    std::string raw;
    while (cursor.next(f)) {
        const std::size_t width = f.isVariable() ? static_cast<std::size_t>(variableWidth) : f.width;
        if (f.kind != 'f' || f.conversion == '3') storeWord();
        // Characters beyond the line read as zero bytes, as from a cleared buffer.
        raw.assign(width, '\0');
        if (pos < line.size()) line.copy(raw.data(), std::min(width, line.size() - pos), pos);
        pos += width;
        std::string text = raw;
        // Field codes of width 3 are written as two characters and a blank
        // of padding ("01 ", "SB "); the hex filter would turn that blank
        // into a digit and read 0x010, and the letters of a code name into
        // zeros. The padding is dropped and the names are read before the
        // filter, so that a listed record writes back unchanged.
        std::optional<int> codeByName;
        if (f.kind == 'A') {
            const auto end = text.find_last_not_of(' ');
            text.erase(end == std::string::npos ? 0 : end + 1);
            codeByName = ft::namedCode(text);
        }
        filterField(text, f.kind, f.conversion, ken);
        const std::int32_t def = f.defaultValue();
        auto checked = [&](std::int32_t v) { return CheckFieldRange(v, def, f.maximum) ? v : def; };

        switch (f.kind) {
            case 'b': {
                std::int32_t v = readDecimal(text);
                if (v < 0) v = 0;
                v = checked(v & 0xFF);
                if (f.conversion == 'R' && !flagSwapped && (v & 0x40)) {
                    v = (v & 0x1F) | 0x80;
                    flagSwapped = true;
                }
                out.u8(static_cast<std::uint8_t>(v));
                break;
            }
            case 'w':
                out.u16le(static_cast<std::uint16_t>(checked(static_cast<std::uint16_t>(readDecimal(text)))));
                break;
            case 'i':
                out.u16le(static_cast<std::uint16_t>(checked(static_cast<std::int16_t>(readDecimal(text)))));
                break;
            case 'l': out.u32le(static_cast<std::uint32_t>(checked(readDecimal(text)))); break;
            case 'v': out.u32le(readHex(text)); break;
            case 'z': out.u16le(static_cast<std::uint16_t>(readHex(text))); break;
            case 'd': {
                const auto bits = std::bit_cast<std::uint64_t>(readDouble(text));
                out.u32le(static_cast<std::uint32_t>(bits));
                out.u32le(static_cast<std::uint32_t>(bits >> 32));
                break;
            }
            case 'f':
                if (!wordPending) word = 0;
                wordPending = true;
                word = static_cast<std::uint16_t>(
                    word | (hexValue(width ? raw[width - 1] : '0') << nibbleShift(f.conversion)));
                break;
            case 'A': {
                std::int32_t v;
                if (codeByName)
                    v = *codeByName;
                else if (options.vxMode == 0) {
                    v = static_cast<std::int32_t>(readHex(text));
                    if (!((v >= 1 && v <= 99) || (v > ft::kCodeIN && v <= ft::kCodeMax))) v = 1;
                } else {
                    v = readDecimal(text);
                    if (v < 1 || v > 99) v = 1;
                }
                out.u8(static_cast<std::uint8_t>(v));
                break;
            }
            case 'W': {
                std::int32_t v;
                const auto code = width >= 2 ? static_cast<std::uint8_t>(raw[1]) : 0;
                if (width >= 2 && raw[0] == '0' && code > f.maximum) {
                    v = (code >= ft::kCodeSB && code <= ft::kCodeIN) || code > ft::kCodeMax ? def : code;
                } else {
                    v = checked(static_cast<std::int32_t>(platform::strtoul32(numberStart(text, false), 10) & 0xFFFF));
                }
                out.u16le(static_cast<std::uint16_t>(v));
                break;
            }
            default:  // c, B, y and unknown kinds: the characters themselves
                for (char& c : raw) c = decodeTextByte(c, options.countryVariant);
                out.bytes(platform::asBytes(raw));
                break;
        }
    }
    storeWord();  // the end record closes a pending word too
    if (!out.ok()) return -1;

    const std::size_t produced = std::min(out.position(), kTelegramDataSize);
    std::copy_n(work.begin(), kTelegramDataSize, record.begin());
    return static_cast<int>(produced);
}

int recordToVl2Text(std::span<const std::uint8_t> data, const Vl2Header& header, std::string& line,
                    const Options& options) {
    const auto layout = findRecord(header, data);
    if (!layout) return -1;
    const int ken = header.ken;

    std::string text;
    text.reserve(kWorkSize);
    text += static_cast<char>(header.type + 48);
    text += headNumber(header.ken, 5);
    text += ft::hexUpper(static_cast<std::uint16_t>(header.steu), 4);
    text += headNumber(header.abt, 4);
    text += headNumber(header.ger, 2);

    platform::ByteReader in(data);
    std::size_t rCounter = 0;
    std::uint16_t word = 0;
    bool wordLoaded = false;
    bool zeroEnded = false;
    Cursor cursor(*layout);
    FieldDesc f;
    std::string value;
    while (cursor.next(f) && !zeroEnded) {
        if (f.kind != 'f') wordLoaded = false;
        auto rMask = [&](std::uint32_t v) {
            if (f.conversion != 'R') return v;
            if (rCounter < std::size(kRMasks)) v &= kRMasks[rCounter];
            ++rCounter;
            return v;
        };
        value.clear();
        switch (f.kind) {
            case 'b': {
                std::uint32_t v = in.u8();
                if (f.conversion == 'R' && rCounter == 0 && (v & 0x80)) {
                    v = (v & 0x1F) | 0x40;
                    rCounter = 1;
                } else {
                    v = rMask(v);
                }
                value = std::to_string(v);
                break;
            }
            case 'w': value = std::to_string(rMask(in.u16le())); break;
            case 'i': {
                const std::uint32_t v = rMask(static_cast<std::uint16_t>(in.i16le()));
                value = std::to_string(static_cast<std::int16_t>(v));
                break;
            }
            case 'l': value = std::to_string(in.i32le()); break;
            case 'v': value = ft::hexUpper(in.u32le(), 8); break;
            case 'z': value = ft::hexUpper(in.u16le(), 4); break;
            case 'y': {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%x", in.u8());
                value = buf;
                break;
            }
            case 'd': {
                const std::uint64_t lo = in.u32le();
                const std::uint64_t hi = in.u32le();
                ft::formatDouble(std::bit_cast<double>(lo | (hi << 32)), value);
                break;
            }
            case 'f':
                if (f.conversion == '3' || !wordLoaded) {
                    word = in.u16le();
                    wordLoaded = true;
                }
                text += ft::hexUpper((word >> nibbleShift(f.conversion)) & 0xF, 1);
                continue;  // one character, whatever the width
            case 'A': value = ft::codeFieldText(in.u8(), static_cast<std::uint16_t>(ken), options.vxMode); break;
            case 'W': text += ft::wordFieldText(in.u16le(), f.width, f.defaultValue(), f.maximum); continue;
            case 'B': {
                const std::uint8_t b = in.u8();
                if (ken == 2 || ken == 200) value = static_cast<char>(ft::hexUpper(b & 0xF, 1)[0] + (b & 0x70));
                break;
            }
            default: {  // c and unknown kinds: the bytes as characters
                const std::span<const std::uint8_t> bytes = in.bytes(std::min<std::size_t>(f.width, in.remaining()));
                for (std::uint8_t b : bytes) {
                    if (b == 0 && f.isVariable()) {
                        zeroEnded = true;  // the first zero ends the field and the line
                        break;
                    }
                    text += encodeTextByte(static_cast<char>(b), options.countryVariant);
                }
                // Bytes past the record's end read as zeros: blanks here.
                if (!zeroEnded && !f.isVariable()) text.append(f.width - bytes.size(), ' ');
                continue;
            }
        }
        text += ft::fitField(value, f.width, f.conversion);
    }
    line = std::move(text);
    return static_cast<int>(line.size()) + (zeroEnded ? 1 : 0);
}

// --- the CSV row ---

// A VL2 line ends at its first zero byte (a variable-width text field's
// terminator travels with the line).
std::string_view untilZero(std::string_view line) {
    std::size_t zero = line.find('\0');
    return zero == std::string_view::npos ? line : line.substr(0, zero);
}

struct Item {
    char letter;
    std::size_t width;
};

// The items of a field list ("N5;S4;...;C20"), letters upper-cased. One
// pass over the list: the same items CountCsvFields and GetCsvField give
// with the separator ";", without rescanning the list for every item.
std::vector<Item> listItems(std::string_view fieldList) {
    std::vector<Item> items;
    items.reserve(fieldList.size() / 3 + 1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = fieldList.find(';', start);
        const std::string_view item =
            fieldList.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        char letter = item.empty() ? '\0' : item[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        const std::int32_t width = item.size() > 1 ? platform::atoi32(item.substr(1)) : 0;
        items.push_back({letter, static_cast<std::size_t>(width > 0 ? width : 0)});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return items;
}

std::string_view charsAt(std::string_view line, std::size_t pos, std::size_t width) {
    if (pos >= line.size()) return {};
    return line.substr(pos, width);
}

int CsvColumnCode(std::string_view text) {
    // A name keeps the blank that pads it to a field of width 3 ("SB ").
    if (auto code = ft::namedCode(text.substr(0, text.find_last_not_of(' ') + 1))) return *code;
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::int64_t v = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        v = v * 16 + digit;
        if (v > INT32_MAX) v = INT32_MAX;
    }
    return static_cast<int>(negative ? -v : v);
}

}  // namespace

int Vl2TextToRecord(std::string_view line, RecordData& record, Vl2Header& header, const Options& options) {
    return vl2TextToRecord(line, record, header, options);
}

int RecordToVl2Text(std::span<const std::uint8_t> data, const Vl2Header& header, std::string& line,
                    const Options& options) {
    return recordToVl2Text(data, header, line, options);
}

std::string Vl2ToCsvRow(std::string_view vl2Line, std::string_view fieldList, const Options& options) {
    const std::string_view line = untilZero(vl2Line);
    const char sep = options.separator;
    std::string row;
    std::size_t pos = 1;
    char buf[32];
    for (const Item& item : listItems(fieldList)) {
        const std::string_view chars = charsAt(line, pos, item.width);
        switch (item.letter) {
            case 'N':
            case 'B':
            case 'I':
            case 'L':
            case 'W':
                std::snprintf(buf, sizeof buf, "%d", platform::atoi32(chars));
                row += buf;
                row += sep;
                break;
            case 'C':
            case 'F':
            case 'V':
            case 'Z': {
                const std::string text = TrimBlanks(chars);
                // Quotes inside the text stay unescaped: the readers of these
                // lists split at ";" only.
                if (!text.empty()) row += "\"" + text + "\"";
                row += sep;
                break;
            }
            case 'A': {
                const int code = CsvColumnCode(chars);
                if (const std::string_view name = ft::codeName(code); !name.empty()) {
                    row += name;
                } else {
                    std::snprintf(buf, sizeof buf, "%d", code);
                    row += buf;
                }
                row += sep;
                break;
            }
            default: break;
        }
        pos += item.width;
    }
    if (!row.empty()) row.pop_back();
    return row;
}

int ClassifyKenID(int ken) {
    const RecordDef* def = defOf(ken);
    if (!def || ken >= 400 || !def->writeLayout) return 0;
    const LayoutHead h = headOf(def->writeLayout->bytes());
    if (h.marker != kMarkerOrdinary) return 0;
    const int shownG = h.G == 99 ? 63 : h.G;
    if (h.A == 0) return shownG == 0 ? 1 : 0;
    return shownG == 0 ? 2 : 3;
}

}  // namespace records::reference
