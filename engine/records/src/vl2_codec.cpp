#include "records/vl2_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <optional>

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
    } else if (conversion == 'v' || conversion == 'V' ||
               ((conversion == 'z' || conversion == 'Z') && ken != 204)) {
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

}  // namespace

int FormatDouble(double value, std::string& text) { return ft::formatDouble(value, text) ? 1 : 0; }

int Vl2TextToRecord(std::string_view line, RecordData& record, Vl2Header& header, const Options& options) {
    int variableWidth = 0;
    const auto layout = FindRecordDef(line, header, variableWidth);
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

    FieldCursor cursor(*layout);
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
            word = static_cast<std::uint16_t>(word | (hexValue(width ? raw[width - 1] : '0') << nibbleShift(f.conversion)));
            break;
        case 'A': {
            std::int32_t v;
            if (codeByName) v = *codeByName;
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

int RecordToVl2Text(std::span<const std::uint8_t> data, const Vl2Header& header, std::string& line,
                    const Options& options) {
    const auto layout = FindRecordDef(header, data);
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
    FieldCursor cursor(*layout);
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
        case 'W':
            text += ft::wordFieldText(in.u16le(), f.width, f.defaultValue(), f.maximum);
            continue;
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
    case 1: header.abt = 0; header.ger = 0; break;
    case 2: header.ger = 0; break;
    default: break;
    }
    if (t.Ken == 200) header.ger = t.Ger;
    if (t.Ken == 206) header.abt = static_cast<std::int16_t>(t.Data[0] | (t.Data[1] << 8));
    if (t.Ken >= 500 && t.Ken <= 599) {
        header.abt = static_cast<std::int16_t>(t.Abt);
        header.ger = t.Ger;
    }
    std::string text;
    const int length = RecordToVl2Text(t.Data, header, text, options);
    if (length < 0) return -1;
    if (options.oemToAnsi == 1) OemToAnsiInPlace(text);
    line = std::move(text);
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
        case 'A': case 'B': case 'F': case 'I': case 'L': case 'V': case 'W': case 'Z':
            line.append(static_cast<std::size_t>(width), '0');
            break;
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
