/*
 * Translates the text notation of record layouts into packed 9-byte records and reports a notation
 * error by throwing std::invalid_argument. parseRecordDict splits the text into lines,
 * parseEntryLine cuts a line into ID, description, layouts and CSV header, and parseLayout turns
 * each layout into a head record, its field and group records and an end record. The parsing
 * helpers share a cursor, pos, that each one leaves behind what it has read, so the caller checks
 * what follows. Output is only appended, apart from repeat counts, which are filled in afterwards.
 */
#include "layout_parser.h"

#include <array>
#include <stdexcept>

#include "platform/bytes.h"
#include "records/record_dict.h"

namespace records::detail {

namespace {

using Record = std::array<std::uint8_t, kLayoutRecordSize>;

// Never returns, so the checks below need no else branch. The text is copied into the message and
// does not depend on the parsed line.
[[noreturn]] void fail(std::string_view what, std::string_view text) {
    throw std::invalid_argument(std::string(what) + ": " + std::string(text));
}

void append(std::vector<std::uint8_t>& out, const Record& r) { out.insert(out.end(), r.begin(), r.end()); }

// The record kinds share one shape: a 2-byte word, three single bytes and a 4-byte number, all
// little-endian. The first word is a marker, or the width in a field record.
Record headRecord(std::uint16_t marker, int g, int G, int a, std::int32_t A) {
    Record r{};
    platform::ByteWriter w(r);
    w.u16le(marker);
    w.u8(static_cast<std::uint8_t>(g));
    w.u8(static_cast<std::uint8_t>(G));
    w.u8(static_cast<std::uint8_t>(a));
    w.u32le(static_cast<std::uint32_t>(A));
    return r;
}

Record fieldRecord(int width, char kind, char conversion, char defaultChar, std::int32_t maximum) {
    Record r{};
    platform::ByteWriter w(r);
    w.u16le(static_cast<std::uint16_t>(width));
    w.u8(static_cast<std::uint8_t>(kind));
    w.u8(static_cast<std::uint8_t>(conversion));
    w.u8(static_cast<std::uint8_t>(defaultChar));
    w.u32le(static_cast<std::uint32_t>(maximum));
    return r;
}

// The count lies at offset 5, after the marker and three filler bytes; appendFields relies on that
// when it patches the value.
Record groupStartRecord(std::int32_t count) {
    Record r{};
    platform::ByteWriter w(r);
    w.u16le(kMarkerGroupStart);
    w.fill(3);
    w.u32le(static_cast<std::uint32_t>(count));
    return r;
}

Record groupEndRecord() {
    Record r{};
    platform::ByteWriter w(r);
    w.u16le(kMarkerGroupEnd);
    w.fill(7);
    return r;
}

Record endRecord() {
    Record r{};
    platform::ByteWriter w(r);
    w.u16le(kMarkerEnd);
    w.text("xx0", 3);
    w.u32le(0);
    return r;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A signed decimal number at pos; fails when there is no digit.
std::int64_t readSigned(std::string_view s, std::size_t& pos, std::string_view context) {
    bool negative = false;
    if (pos < s.size() && s[pos] == '-') {
        negative = true;
        ++pos;
    }
    if (pos >= s.size() || !isDigit(s[pos])) fail("number expected", context);
    std::int64_t v = 0;
    while (pos < s.size() && isDigit(s[pos])) {
        v = v * 10 + (s[pos++] - '0');
        // Tested after each digit, so v cannot overflow however long the number is. The bound is
        // wider than int32, so callers with a smaller target check the range themselves.
        if (v > 0xFFFFFFFFLL) fail("number too large", context);
    }
    return negative ? -v : v;
}

// The views point into s, which must outlive them. Runs of blanks give no empty tokens, and
// appendFields depends on that when it calls front().
std::vector<std::string_view> splitBlanks(std::string_view s) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        std::size_t start = pos;
        while (pos < s.size() && s[pos] != ' ') ++pos;
        if (pos > start) tokens.push_back(s.substr(start, pos - start));
    }
    return tokens;
}

// "w4.r1/9999": kind, width, '.', conversion ('_' blank), default value,
// optionally '/' and the maximum ('*' the variable width, -1).
void appendField(std::vector<std::uint8_t>& out, std::string_view token) {
    // For "w4.r1/9999" this gives kind w, width 4, conversion r, default character '1' and maximum
    // 9999. Without the slash part the maximum is 0.
    std::size_t pos = 0;
    if (token.empty()) fail("empty field", token);
    const char kind = token[pos++];
    const std::int64_t width = readSigned(token, pos, token);
    // The upper bound also keeps field records distinct from markers: 450 is 0x01C2, so the second
    // byte never reaches the 0xFF that the search for a group start looks for.
    if (width < 1 || width > 450) fail("field width", token);
    // Asks for one character beyond the dot as well, so the conversion can be read without another
    // check.
    if (pos + 1 >= token.size() || token[pos] != '.') fail("'.' expected", token);
    ++pos;
    char conversion = token[pos++];
    if (conversion == '_') conversion = ' ';
    const std::int64_t defaultValue = readSigned(token, pos, token);
    // The default is written as its distance from '0' (48): 1 stands for '1', and -16 gives 32, a
    // blank. The sum has to fit one byte.
    if (defaultValue + 48 < 0 || defaultValue + 48 > 255) fail("default", token);
    std::int64_t maximum = 0;
    if (pos < token.size()) {
        if (token[pos] != '/') fail("'/' expected", token);
        ++pos;
        if (pos < token.size() && token[pos] == '*') {
            maximum = -1;
            ++pos;
        } else {
            maximum = readSigned(token, pos, token);
        }
    }
    if (pos != token.size()) fail("trailing characters", token);
    if (maximum < INT32_MIN || maximum > INT32_MAX) fail("maximum", token);
    append(out, fieldRecord(static_cast<int>(width), kind, conversion,
                            static_cast<char>(static_cast<std::uint8_t>(defaultValue + 48)),
                            static_cast<std::int32_t>(maximum)));
}

// The fields of one (sub-)layout, groups written "(a b)*N".
void appendFields(std::vector<std::uint8_t>& out, const std::vector<std::string_view>& tokens, std::size_t first) {
    bool inGroup = false;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        std::string_view token = tokens[i];
        // The bracket is attached to the first field of the group, so after its removal the rest
        // of the token is parsed as an ordinary field.
        if (token.front() == '(') {
            if (inGroup) fail("nested group", token);
            inGroup = true;
            // The repeat count is only known at the group's end: patch it.
            append(out, groupStartRecord(0));
            token.remove_prefix(1);
        }
        std::size_t close = token.find(")*");
        // No ")*" means a plain field, inside or outside a group. The closing bracket and count
        // must be attached to the last field: "(w4.r1 c20.i-16)*3" gives a group start with count
        // 3, two field records and a group end.
        if (close == std::string_view::npos) {
            appendField(out, token);
            continue;
        }
        if (!inGroup) fail("group end without start", token);
        appendField(out, token.substr(0, close));
        std::size_t pos = close + 2;
        const std::int64_t count = readSigned(token, pos, token);
        if (pos != token.size() || count < 2 || count > 200) fail("repeat count", token);
        // Find the open group start and set its count.
        for (std::size_t at = out.size(); at >= kLayoutRecordSize; at -= kLayoutRecordSize) {
            std::size_t rec = at - kLayoutRecordSize;
            // These bytes are the group start marker in little-endian order. Walking back in whole
            // records works because out holds nothing else, and as groups do not nest, the first
            // hit is the open one.
            if (out[rec] == 0xFE && out[rec + 1] == 0xFF) {
                platform::ByteWriter w(std::span<std::uint8_t>(out).subspan(rec + 5, 4));
                w.u32le(static_cast<std::uint32_t>(count));
                break;
            }
        }
        append(out, groupEndRecord());
        inGroup = false;
    }
    if (inGroup) fail("group without end", tokens.back());
    // Written for each sub-layout too, so every field list has its own end. A layout without
    // fields consists of head and end only.
    append(out, endRecord());
}

// "g-G/a-A"
void readRanges(std::string_view token, int& g, int& G, int& a, std::int32_t& A) {
    std::size_t pos = 0;
    // Reads one number and the separator after it; 0 means that none follows. A hyphen directly
    // after digits is the separator, while one at the start of a number is its sign.
    auto next = [&](char separator) {
        std::int64_t v = readSigned(token, pos, token);
        if (separator) {
            if (pos >= token.size() || token[pos] != separator) fail("ranges", token);
            ++pos;
        }
        return v;
    };
    g = static_cast<int>(next('-'));
    G = static_cast<int>(next('/'));
    a = static_cast<int>(next('-'));
    A = static_cast<std::int32_t>(next(0));
    // Characters left over after the last number are refused here, since that number is read
    // without a separator.
    if (pos != token.size() || g > 255 || G > 255 || a > 255) fail("ranges", token);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> parseLayout(std::string_view notation) {
    // An absent layout is a valid result, unlike an empty text, which fails further down.
    if (notation == "none") return std::nullopt;
    std::vector<std::uint8_t> out;
    if (notation.starts_with("S ")) {
        // Sub-layouts "k: fields | k: fields"; heads carry no ranges.
        std::size_t pos = 2;
        // Starting at -1 lets type 0 pass the test for rising types and marks the first sub-layout
        // for the check that it is 0.
        int previous = -1;
        // The comparison includes the end, so a '|' as last character leads to an empty part and
        // is refused instead of ignored.
        while (pos <= notation.size()) {
            std::size_t bar = notation.find('|', pos);
            std::string_view part =
                notation.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
            auto tokens = splitBlanks(part);
            if (tokens.empty() || tokens[0].empty() || tokens[0].back() != ':') fail("sub-layout", part);
            std::size_t p = 0;
            std::string_view kText = tokens[0].substr(0, tokens[0].size() - 1);
            const std::int64_t k = readSigned(kText, p, part);
            if (p != kText.size() || k < 0 || k > 255 || k <= previous) fail("sub-layout type", part);
            if (previous < 0 && k != 0) fail("sub-layout list must start with 0", part);
            previous = static_cast<int>(k);
            // The type is coded in the marker: type 0 gives -10, stored as 0xFFF6, and type 255
            // gives -265, stored as 0xFEF7. None of these values equals the group start marker.
            append(out, headRecord(static_cast<std::uint16_t>(-10 - k), 0, 0, 0, 0));
            appendFields(out, tokens, 1);
            if (bar == std::string_view::npos) break;
            pos = bar + 1;
        }
        // Types may skip numbers but must rise from 0 to 255, so a list holding type 0 alone fails
        // here.
        if (previous != 255) fail("sub-layout list must end with 255", notation);
        return out;
    }
    auto tokens = splitBlanks(notation);
    if (tokens.size() < 2 || tokens[0].size() != 1) fail("layout head", notation);
    std::uint16_t marker = 0;
    switch (tokens[0][0]) {
        case 'D': marker = kMarkerOrdinary; break;
        case 'C': marker = kMarkerParams; break;
        case 'B': marker = kMarkerTurnover; break;
        default: fail("layout marker", notation);
    }
    int g, G, a;
    std::int32_t A;
    readRanges(tokens[1], g, G, a, A);
    append(out, headRecord(marker, g, G, a, A));
    appendFields(out, tokens, 2);
    return out;
}

ParsedEntry parseEntryLine(std::string_view line) {
    ParsedEntry e;
    if (!line.starts_with("- ")) fail("entry line", line);
    std::size_t pos = 2;
    const std::int64_t ken = readSigned(line, pos, line);
    if (ken < 1 || ken > 65535) fail("record ID", line);
    e.ken = static_cast<std::uint16_t>(ken);
    // These stand unless the line brings its own texts; the description and the header are both
    // optional.
    e.description = "not defined";
    e.csvHeader = "not defined";
    if (line.substr(pos).starts_with(" \"")) {
        // The description ends at the next quote, so it cannot contain one. Skipping it as a whole
        // keeps its text from being taken for the layout marks searched below.
        std::size_t end = line.find('"', pos + 2);
        if (end == std::string_view::npos) fail("description", line);
        e.description = std::string(line.substr(pos + 2, end - pos - 2));
        pos = end + 1;
    }
    constexpr std::string_view kWrite = ". W: ";
    constexpr std::string_view kRead = ". R: ";
    constexpr std::string_view kHeader = " Header \"";
    if (!line.substr(pos).starts_with(kWrite)) fail("write layout", line);
    pos += kWrite.size();
    // Layouts contain dots themselves, as in "w4.r1", so the end of the write layout is found by
    // the whole mark and not by its dot.
    std::size_t readAt = line.find(kRead, pos);
    if (readAt == std::string_view::npos) fail("read layout", line);
    e.writeLayout = parseLayout(line.substr(pos, readAt - pos));
    pos = readAt + kRead.size();
    std::string_view readText;
    std::size_t headerAt = line.find(kHeader, pos);
    if (headerAt != std::string_view::npos) {
        readText = line.substr(pos, headerAt - pos);
        std::string_view rest = line.substr(headerAt + kHeader.size());
        // Only the end of the line is tested, so the header text may contain quotes; the closing
        // quote and dot are cut off below.
        if (!rest.ends_with("\".")) fail("CSV header", line);
        e.csvHeader = std::string(rest.substr(0, rest.size() - 2));
    } else {
        readText = line.substr(pos);
    }
    if (!readText.ends_with('.')) fail("'.' after the read layout", line);
    readText.remove_suffix(1);
    auto read = parseLayout(readText);
    // The write layout may be "none", but an entry without a read layout is refused.
    if (!read) fail("read layout absent", line);
    e.readLayout = std::move(*read);
    return e;
}

std::vector<ParsedEntry> parseRecordDict(std::string_view text) {
    std::vector<ParsedEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // Lets a last line without a line break count as a line; pos then passes the end and the
        // loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A line of blanks is not empty and makes parseEntryLine throw. An exception from any line
        // ends the whole parse, and the entries collected so far are lost.
        if (!line.empty()) entries.push_back(parseEntryLine(line));
        pos = end + 1;
    }
    return entries;
}

}  // namespace records::detail
