#include "records/vl2_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "compiled_layout.h"
#include "field_text.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "records/field_routines.h"
#include "records/text_utils.h"

namespace records {

namespace {

namespace ft = field_text;

constexpr std::size_t kHeaderLength = 16;
// Scratch size of one converted record: any layout's bytes fit with room,
// and the Telegram keeps the first 497 of them.
constexpr std::size_t kWorkSize = 1024;
// The characters of one field: the widest field (450) and the zero byte of
// a variable-width one fit.
constexpr std::size_t kFieldChars = 512;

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
bool blankBeforeSign(const char* text, std::size_t n, std::size_t i) {
    if (text[i] != ' ') return false;
    std::size_t next = i;
    while (next < n && text[next] == ' ') ++next;
    return next < n && (text[next] == '+' || text[next] == '-');
}

// The conversion filter: r/R keep digits and signs, v/z keep upper-case hex
// digits; every other character becomes '0'. Record 204's code field (z)
// keeps its letters. A double (kind d) keeps its decimal point as well, and
// the blanks in front of its sign: the writer puts them in (" -123456" is
// how -123456 fits its 8 characters), and a zero in their place would turn
// 1.95583 into 1095583 and -123456 into 0.
void filterField(char* text, std::size_t n, char kind, char conversion, int ken) {
    if (conversion == 'r' || conversion == 'R') {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = text[i];
            if (isDigit(c) || c == '+' || c == '-') continue;
            if (kind == 'd' && (c == '.' || blankBeforeSign(text, n, i))) continue;
            text[i] = '0';
        }
    } else if (conversion == 'v' || conversion == 'V' || ((conversion == 'z' || conversion == 'Z') && ken != 204)) {
        for (std::size_t i = 0; i < n; ++i)
            if (!isDigit(text[i]) && !(text[i] >= 'A' && text[i] <= 'F')) text[i] = '0';
    }
}

// The characters of a field at `pos`: the line's, and zero bytes past its
// end, as from a cleared buffer.
void fieldChars(std::string_view line, std::size_t pos, std::size_t width, char* out) {
    const std::size_t n = pos < line.size() ? std::min(width, line.size() - pos) : 0;
    if (n) std::memcpy(out, line.data() + pos, n);
    std::memset(out + n, 0, width - n);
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

std::uint32_t readHex(std::string_view text) { return platform::strtoul32(numberStart(text, true), 16); }

// A decimal field number, read as strtol and strtoul read it.
ft::DecimalScan scanField(std::string_view text) { return ft::scanDecimal(numberStart(text, false), 0); }

std::int32_t readDecimal(std::string_view text) { return scanField(text).asLong(); }

// Wider fields of conversion r or R: the magnitude may pass 32 bits and
// saturates.
std::int32_t wideNumericValue(const char* p, std::size_t i, std::size_t width, bool negative) {
    ft::DecimalScan r;
    r.negative = negative;
    for (; i < width; ++i) {
        const char c = p[i];
        if (c == '+' || c == '-') break;
        r.digit(isDigit(c) ? c - '0' : 0);
    }
    return r.asLong();
}

// The number of a field of conversion r or R: the filter turns every
// character but digits and signs into '0' (a zero byte past the line's end
// too), so nothing stands before the number and every such character is a
// digit 0. The same as filtering a copy of the field and reading that.
inline std::int32_t numericCharsValue(const char* p, std::size_t width) {
    if (width == 0) return 0;
    const bool negative = p[0] == '-';
    std::size_t i = (p[0] == '+' || p[0] == '-') ? 1 : 0;
    if (width > 9) return wideNumericValue(p, i, width, negative);
    // Nine digits cannot pass 32 bits: no saturation to watch.
    std::int32_t v = 0;
    for (; i < width; ++i) {
        const char c = p[i];
        if (c == '+' || c == '-') break;
        v = v * 10 + (isDigit(c) ? c - '0' : 0);
    }
    return negative ? -v : v;
}

inline std::int32_t numericFieldValue(std::string_view line, std::size_t at, std::size_t width) {
    if (at <= line.size() && width <= line.size() - at) return numericCharsValue(line.data() + at, width);
    char chars[kFieldChars];
    fieldChars(line, at, width, chars);
    return numericCharsValue(chars, width);
}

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

}  // namespace

int FormatDouble(double value, std::string& text) { return ft::formatDouble(value, text) ? 1 : 0; }

namespace {

// A field of another conversion: a copy of its characters, filtered, read.
std::int32_t filteredNumber(std::string_view line, std::size_t at, char conversion, std::size_t width, int ken) {
    char text[kFieldChars];
    fieldChars(line, at, width, text);
    filterField(text, width, 'b', conversion, ken);
    return readDecimal(std::string_view(text, width));
}

// The number of a field of kind b, w, i or l.
inline std::int32_t fieldNumber(std::string_view line, std::size_t at, const detail::FieldCode& f, std::size_t width,
                                int ken) {
    return f.numeric ? numericFieldValue(line, at, width) : filteredNumber(line, at, f.conversion, width, ken);
}

}  // namespace

int Vl2TextToRecord(std::string_view line, RecordData& record, Vl2Header& header, const Options& options) {
    int variableWidth = 0;
    const auto layout = FindRecordDef(line, header, variableWidth);
    if (!layout) return -1;
    const int ken = header.ken;

    // Only the bytes written are copied out; the buffer needs no clearing.
    std::array<std::uint8_t, kWorkSize> work;
    platform::ByteWriter out(work);
    std::size_t pos = kHeaderLength;
    std::uint16_t word = 0;
    bool wordPending = false;
    bool flagSwapped = false;  // the R rule applies to the first hit only

    char text[kFieldChars];
    for (const detail::FieldCode& f : layout->compiled()->codes) {
        const std::size_t width = f.variable ? static_cast<std::size_t>(variableWidth) : f.width;
        const std::size_t at = pos;
        pos += width;
        if (f.op == detail::FieldOp::Nibble) {
            // One hexadecimal digit, the field's last character; position 3
            // starts a new word.
            if (f.conversion == '3' && wordPending) {
                out.u16le(word);
                word = 0;
            }
            const char last = at + width - 1 < line.size() ? line[at + width - 1] : '\0';
            wordPending = true;
            word = static_cast<std::uint16_t>(word | (hexValue(last) << nibbleShift(f.conversion)));
            continue;
        }
        if (wordPending) {  // any other field closes a pending word
            out.u16le(word);
            word = 0;
            wordPending = false;
        }
        switch (f.op) {
            case detail::FieldOp::Character:
            case detail::FieldOp::SmallHex:
            case detail::FieldOp::Text:
                // The characters themselves, zero bytes past the line's end.
                for (std::size_t i = 0; i < width; ++i) {
                    const char c = at + i < line.size() ? line[at + i] : '\0';
                    out.u8(static_cast<std::uint8_t>(decodeTextByte(c, options.countryVariant)));
                }
                continue;
            case detail::FieldOp::Byte: {
                std::int32_t v = f.checked(std::max(fieldNumber(line, at, f, width, ken), 0) & 0xFF);
                if (f.ruleR && !flagSwapped && (v & 0x40)) {
                    v = (v & 0x1F) | 0x80;
                    flagSwapped = true;
                }
                out.u8(static_cast<std::uint8_t>(v));
                continue;
            }
            case detail::FieldOp::Word:
                out.u16le(static_cast<std::uint16_t>(
                    f.checked(static_cast<std::uint16_t>(fieldNumber(line, at, f, width, ken)))));
                continue;
            case detail::FieldOp::SignedWord:
                out.u16le(static_cast<std::uint16_t>(
                    f.checked(static_cast<std::int16_t>(fieldNumber(line, at, f, width, ken)))));
                continue;
            case detail::FieldOp::Long:
                out.u32le(static_cast<std::uint32_t>(f.checked(fieldNumber(line, at, f, width, ken))));
                continue;
            default: break;
        }
        fieldChars(line, at, width, text);
        const char raw0 = text[0];
        const char raw1 = width >= 2 ? text[1] : '\0';
        std::size_t n = width;
        // Field codes of width 3 are written as two characters and a blank
        // of padding ("01 ", "SB "); the hex filter would turn that blank
        // into a digit and read 0x010, and the letters of a code name into
        // zeros. The padding is dropped and the names are read before the
        // filter, so that a listed record writes back unchanged.
        std::optional<int> codeByName;
        if (f.op == detail::FieldOp::Code) {
            while (n > 0 && text[n - 1] == ' ') --n;
            codeByName = ft::namedCode(std::string_view(text, n));
        }
        const char kind = f.op == detail::FieldOp::Double ? 'd' : 'x';
        filterField(text, n, kind, f.conversion, ken);
        const std::string_view view(text, n);

        switch (f.op) {
            case detail::FieldOp::Hex32: out.u32le(readHex(view)); break;
            case detail::FieldOp::Hex16: out.u16le(static_cast<std::uint16_t>(readHex(view))); break;
            case detail::FieldOp::Double: {
                const auto bits = std::bit_cast<std::uint64_t>(readDouble(view));
                out.u32le(static_cast<std::uint32_t>(bits));
                out.u32le(static_cast<std::uint32_t>(bits >> 32));
                break;
            }
            case detail::FieldOp::Code: {
                std::int32_t v;
                if (codeByName)
                    v = *codeByName;
                else if (options.vxMode == 0) {
                    v = static_cast<std::int32_t>(readHex(view));
                    if (!((v >= 1 && v <= 99) || (v > ft::kCodeIN && v <= ft::kCodeMax))) v = 1;
                } else {
                    v = readDecimal(view);
                    if (v < 1 || v > 99) v = 1;
                }
                out.u8(static_cast<std::uint8_t>(v));
                break;
            }
            case detail::FieldOp::CodeWord: {
                std::int32_t v;
                const auto code = static_cast<std::uint8_t>(raw1);
                if (width >= 2 && raw0 == '0' && code > f.maximum) {
                    v = (code >= ft::kCodeSB && code <= ft::kCodeIN) || code > ft::kCodeMax ? f.defaultValue : code;
                } else {
                    v = f.checked(static_cast<std::int32_t>(scanField(view).asUnsignedLong() & 0xFFFF));
                }
                out.u16le(static_cast<std::uint16_t>(v));
                break;
            }
            default: break;
        }
    }
    if (wordPending) out.u16le(word);  // the end record closes a pending word too
    if (!out.ok()) return -1;

    const std::size_t produced = std::min(out.position(), kTelegramDataSize);
    std::copy_n(work.begin(), produced, record.begin());
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(produced), record.end(), std::uint8_t{0});
    return static_cast<int>(produced);
}

namespace {

// The pairs of decimal digits 00 to 99.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The characters of one line, written into a buffer that every layout's
// line fits (the longest has 799 characters) and handed over at the end.
class LineWriter {
public:
    void put(char c) {
        if (m_size < m_chars.size()) m_chars[m_size++] = c;
    }
    void put(std::string_view text) {
        for (char c : text) put(c);
    }
    void repeat(char c, std::size_t n) {
        for (; n > 0; --n) put(c);
    }
    // The text in exactly `width` characters, as ft::fitField gives it.
    void fitted(std::string_view text, std::size_t width, char conversion) {
        if (text.size() >= width) {
            put(text.substr(0, width));
        } else if (conversion == 'r' || conversion == 'R') {
            // Zeros go after a leading minus sign.
            const std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
            put(text.substr(0, sign));
            repeat('0', width - text.size());
            put(text.substr(sign));
        } else {
            put(text);
            repeat(' ', width - text.size());
        }
    }
    // Most fields: a number that fits, zero-padded, written from its end,
    // two digits at a time; anything else the long way.
    [[gnu::always_inline]] void number(std::int64_t v, std::size_t width, char conversion) {
        if (v >= 0 && v <= 0xFFFFFFFF && (conversion == 'r' || conversion == 'R') && width <= m_chars.size() - m_size) {
            char* begin = m_chars.data() + m_size;
            char* at = begin + width;
            auto u = static_cast<std::uint32_t>(v);
            while (at - begin >= 2) {
                const std::uint32_t pair = u % 100;
                u /= 100;
                at -= 2;
                at[0] = kDigitPairs[2 * pair];
                at[1] = kDigitPairs[2 * pair + 1];
            }
            if (at > begin) {
                *--at = static_cast<char>('0' + u % 10);
                u /= 10;
            }
            if (u == 0) {
                m_size += width;
                return;
            }
            // Too many digits: the field keeps the first ones.
        }
        anyNumber(v, width, conversion);
    }
    void anyNumber(std::int64_t v, std::size_t width, char conversion) {
        char digits[24];
        fitted(std::string_view(digits, ft::decimalChars(digits, v)), width, conversion);
    }
    void hex(std::uint32_t v, int digits, std::size_t width, char conversion, bool upper = true) {
        char chars[24];
        fitted(std::string_view(chars, ft::hexChars(chars, v, digits, upper)), width, conversion);
    }
    std::string_view text() const { return {m_chars.data(), m_size}; }

private:
    std::array<char, 2 * kWorkSize> m_chars;
    std::size_t m_size = 0;
};

}  // namespace

int RecordToVl2Text(std::span<const std::uint8_t> data, const Vl2Header& header, std::string& line,
                    const Options& options) {
    const auto layout = FindRecordDef(header, data);
    if (!layout) return -1;
    const int ken = header.ken;

    LineWriter text;
    text.put(static_cast<char>(header.type + 48));
    text.number(header.ken, 5, 'r');
    text.hex(static_cast<std::uint16_t>(header.steu), 4, 4, ' ');
    text.number(header.abt, 4, 'r');
    text.number(header.ger, 2, 'r');

    platform::ByteReader in(data);
    std::size_t rCounter = 0;
    std::uint16_t word = 0;
    bool wordLoaded = false;
    bool zeroEnded = false;
    for (const detail::FieldCode& f : layout->compiled()->codes) {
        if (f.op != detail::FieldOp::Nibble) wordLoaded = false;
        auto rMask = [&](std::uint32_t v) {
            if (!f.ruleR) return v;
            if (rCounter < std::size(kRMasks)) v &= kRMasks[rCounter];
            ++rCounter;
            return v;
        };
        switch (f.op) {
            case detail::FieldOp::Byte: {
                std::uint32_t v = in.u8();
                if (f.ruleR && rCounter == 0 && (v & 0x80)) {
                    v = (v & 0x1F) | 0x40;
                    rCounter = 1;
                } else {
                    v = rMask(v);
                }
                text.number(v, f.width, f.conversion);
                break;
            }
            case detail::FieldOp::Word: text.number(rMask(in.u16le()), f.width, f.conversion); break;
            case detail::FieldOp::SignedWord: {
                const std::uint32_t v = rMask(static_cast<std::uint16_t>(in.i16le()));
                text.number(static_cast<std::int16_t>(v), f.width, f.conversion);
                break;
            }
            case detail::FieldOp::Long: text.number(in.i32le(), f.width, f.conversion); break;
            case detail::FieldOp::Hex32: text.hex(in.u32le(), 8, f.width, f.conversion); break;
            case detail::FieldOp::Hex16: text.hex(in.u16le(), 4, f.width, f.conversion); break;
            case detail::FieldOp::SmallHex: text.hex(in.u8(), 1, f.width, f.conversion, false); break;
            case detail::FieldOp::Double: {
                const std::uint64_t lo = in.u32le();
                const std::uint64_t hi = in.u32le();
                std::string value;
                ft::formatDouble(std::bit_cast<double>(lo | (hi << 32)), value);
                text.fitted(value, f.width, f.conversion);
                break;
            }
            case detail::FieldOp::Nibble:
                if (f.conversion == '3' || !wordLoaded) {
                    word = in.u16le();
                    wordLoaded = true;
                }
                // One character, whatever the width.
                text.put("0123456789ABCDEF"[(word >> nibbleShift(f.conversion)) & 0xF]);
                break;
            case detail::FieldOp::Code:
                text.fitted(ft::codeFieldText(in.u8(), static_cast<std::uint16_t>(ken), options.vxMode), f.width,
                            f.conversion);
                break;
            case detail::FieldOp::CodeWord:
                text.put(ft::wordFieldText(in.u16le(), f.width, f.defaultValue, f.maximum));
                break;
            case detail::FieldOp::Character: {
                const std::uint8_t b = in.u8();
                char shown[1];
                std::size_t n = 0;
                if (ken == 2 || ken == 200) shown[n++] = static_cast<char>("0123456789ABCDEF"[b & 0xF] + (b & 0x70));
                text.fitted(std::string_view(shown, n), f.width, f.conversion);
                break;
            }
            case detail::FieldOp::Text: {  // the bytes as characters
                const std::span<const std::uint8_t> bytes = in.bytes(std::min<std::size_t>(f.width, in.remaining()));
                for (std::uint8_t b : bytes) {
                    if (b == 0 && f.variable) {
                        zeroEnded = true;  // the first zero ends the field and the line
                        break;
                    }
                    text.put(encodeTextByte(static_cast<char>(b), options.countryVariant));
                }
                // Bytes past the record's end read as zeros: blanks here.
                if (!zeroEnded && !f.variable) text.repeat(' ', f.width - bytes.size());
                break;
            }
        }
        if (zeroEnded) break;
    }
    line.assign(text.text());
    return static_cast<int>(line.size()) + (zeroEnded ? 1 : 0);
}

int StmVl2ToBin(std::string& line, Telegram& t, const Options& options) {
    if (options.oemToAnsi == 1) AnsiToOemInPlace(line);
    RecordData record;
    Vl2Header header;
    const int length = Vl2TextToRecord(line, record, header, options);
    if (length < 0) return -1;
    t.Flag = static_cast<std::uint8_t>(header.type);
    t.Ken = static_cast<std::uint16_t>(header.ken);
    t.Steu = static_cast<std::uint16_t>(header.steu);
    t.Abt = static_cast<std::uint16_t>(header.abt);
    t.Ger = static_cast<std::uint8_t>(header.ger);
    t.Len = static_cast<std::uint16_t>(length);
    t.Data = record;
    return length;
}

int StmBinToVl2(std::string& line, const Telegram& t, const Options& options) {
    Vl2Header header;
    header.type = t.Flag;
    header.ken = static_cast<std::int16_t>(t.Ken);
    header.steu = static_cast<std::int16_t>(t.Steu);
    header.abt = static_cast<std::int16_t>(t.Abt);
    header.ger = t.Ger;
    switch (ClassifyKenID(t.Ken)) {
        case 1:
            header.abt = 0;
            header.ger = 0;
            break;
        case 2: header.ger = 0; break;
        default: break;
    }
    if (t.Ken == 200) header.ger = t.Ger;
    if (t.Ken == 206) header.abt = static_cast<std::int16_t>(t.Data[0] | (t.Data[1] << 8));
    if (t.Ken >= 500 && t.Ken <= 599) {
        header.abt = static_cast<std::int16_t>(t.Abt);
        header.ger = t.Ger;
    }
    // The line is written only when the record converts, so it goes straight
    // into the caller's text (and its room is used again, record after record).
    const int length = RecordToVl2Text(t.Data, header, line, options);
    if (length < 0) return -1;
    if (options.oemToAnsi == 1) OemToAnsiInPlace(line);
    return length;
}

namespace {

// A converted file replaces the old one whole; a failed write keeps the
// old bytes and is reported.
int writeWhole(const std::string& path, std::string_view bytes, bool text, WriteFailureReport* report) {
    const platform::WriteStatus status = platform::writeFile(path, bytes, text);
    if (status) return 0;
    if (report) report->cannotWrite(path, status.error);
    return -1;
}

}  // namespace

int Vl2FileToBin(const std::string& vl2Path, const std::string& recordPath, const Options& options,
                 WriteFailureReport* report) {
    platform::File in = platform::File::open(vl2Path, "rt");
    if (!in.isOpen()) return -1;
    const std::string content = in.readAll();
    std::string records;
    std::string_view rest(content);
    while (!rest.empty()) {  // the last line counts also without a line end
        const auto end = rest.find('\n');
        std::string line(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Text mode has already turned the CR LF line end into LF; a CR
        // still there belongs to the last field (country variant 370 keeps
        // CR as itself in text fields).
        Telegram t;
        if (StmVl2ToBin(line, t, options) < 0) continue;
        const TelegramBytes bytes = toBytes(t);
        records.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return writeWhole(recordPath, records, false, report);
}

int BinFileToVl2(const std::string& recordPath, const std::string& vl2Path, const Options& options,
                 WriteFailureReport* report) {
    platform::File in = platform::File::open(recordPath, "rb");
    if (!in.isOpen()) return -1;
    const std::string content = in.readAll();
    const auto bytes = platform::asBytes(content);
    std::string text;
    std::string line;
    // A trailing piece shorter than a Telegram is not a record.
    for (std::size_t at = 0; at + kTelegramSize <= bytes.size(); at += kTelegramSize) {
        Telegram t;
        fromBytes(bytes.subspan(at, kTelegramSize), t);
        if (StmBinToVl2(line, t, options) < 0) continue;
        text += line;
        text += '\n';
    }
    return writeWhole(vl2Path, text, true, report);
}

std::string Vl2HeaderLine(int ken, std::string_view fieldList) {
    char head[32];
    std::snprintf(head, sizeof head, (ken >= 500 && ken <= 599) ? "0%05d0006000000" : "0%05d0007000000", ken);
    std::string line = head;
    const int items = CountCsvFields(fieldList, ';');
    for (int i = 1; i <= items; ++i) {
        const std::string item = GetCsvField(fieldList, i, ';');
        if (item.empty()) continue;
        const std::int32_t width = platform::atoi32(std::string_view(item).substr(1));
        if (width <= 0) continue;
        switch (item.front()) {
            case 'A':
            case 'B':
            case 'F':
            case 'I':
            case 'L':
            case 'V':
            case 'W':
            case 'Z': line.append(static_cast<std::size_t>(width), '0'); break;
            case 'C': line.append(static_cast<std::size_t>(width), ken == 533 ? '0' : ' '); break;
            default: break;
        }
    }
    return line;
}

std::string BuildListRequestLine(int ken) {
    const int choice = (ken >= 400 && ken <= 599) ? 0 : 1;
    std::string list = RecordDefText(choice, 0, ken);
    list.erase(0, std::min<std::size_t>(12, list.size()));
    for (char& c : list)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Vl2HeaderLine(ken, list);
}

}  // namespace records
