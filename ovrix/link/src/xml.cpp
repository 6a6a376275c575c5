/*
 * Reads and writes XML files by searching for literal tags in byte ranges, without building a
 * tree. A reader calls xml_init and then xml_read_decl, which detects the coding and stores the
 * positions of root, header and data in the shared XmlState; the header, path and record functions
 * search inside those ranges. Tags and texts pass through xml_text_out on their way to file bytes,
 * and content comes back through xml_text_in followed by xml_unescape. A writer calls xml_init and
 * then xml_write line by line; the lines collect in the state until xml_flush appends them to the
 * file.
 */
#include "ovrix_link/xml.h"

#include <algorithm>
#include <vector>

#include "ovrix_link/code_tables.h"

namespace ovrix::link {
namespace {

constexpr int kTable = 0;  // the XML files convert with table 0 only
constexpr char kBlank = ' ';
// Limits a tag in file bytes, so a 16-bit file allows tags of 250 characters; xml_replace_path
// applies it to characters of text.
constexpr std::size_t kMaxTagCodes = 500;
constexpr std::int64_t kFindChunk = 1 << 16;
constexpr std::size_t kWriteChunk = 1 << 16;
constexpr std::int64_t kFirstFindChunk = 256;

// Bounds of the searches of xml_read_decl.
constexpr std::int64_t kDeclStartWindow = 100;
// The windows count bytes, not characters: 200 bytes hold only 100 characters of a 16-bit file.
constexpr std::int64_t kDeclEndWindow = 200;
constexpr std::int64_t kRootWindow = 2000;
constexpr std::int64_t kHeaderWindow = 2000;
constexpr std::int64_t kHeaderEndWindow = 5000;
constexpr std::int64_t kDataWindow = 2000;
constexpr std::int64_t kTailWindow = 1000;

bool sixteenBit(int kind) { return kind == kXmlUtf16Le || kind == kXmlUtf16Be; }
// Bytes of one ASCII character (tags, blanks) in the file.
std::int64_t unit(const XmlState& s) { return sixteenBit(s.codeKind) ? 2 : 1; }

std::string_view byteOrderMark(int kind) {
    switch (kind) {
        case kXmlUtf8: return "\xEF\xBB\xBF";
        case kXmlUtf16Le: return "\xFF\xFE";
        case kXmlUtf16Be: return "\xFE\xFF";
        default: return {};
    }
}

// The size remembered by xml_read_decl spares a question to the file on each search; xml_write
// sets it back to -1 because the file grows.
std::int64_t fileSize(XmlState& s) { return s.readSize >= 0 ? s.readSize : s.file->size(); }

// A short read counts as failure, although `out` then holds the bytes that did arrive.
bool readAt(XmlState& s, std::int64_t pos, std::size_t n, std::string& out) {
    // The answer file is not written while it is read: a look back or ahead
    // within the read-ahead reads nothing again.
    if (!s.file || !s.file->seekInReadAhead(pos)) return false;
    out = s.file->read(n);
    return out.size() == n;
}

// A 16-bit code takes at most three bytes. Example: 0xE9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
void appendUtf8(std::string& out, std::uint16_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The next UTF-8 character at `i`: its code (0xFFFF when the bytes are no
// character of the 16-bit range) and how many bytes it takes.
std::uint32_t nextUtf8(std::string_view in, std::size_t i, std::size_t& used) {
    const auto b = static_cast<std::uint8_t>(in[i]);
    used = 1;
    if (b < 0x80) return b;
    // The lead byte tells the length; a continuation byte (80 to BF) in this place gives 0 and is
    // passed over alone.
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0) return 0xFFFF;
    // Strips the length bits of the lead byte: the mask is 1F for two bytes, 0F for three and 07
    // for four.
    std::uint32_t code = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= in.size()) return 0xFFFF;
        const auto c = static_cast<std::uint8_t>(in[i + k]);
        if ((c & 0xC0) != 0x80) return 0xFFFF;
        code = (code << 6) | (c & 0x3F);
        // Counts only bytes that belong to the character, so decoding resumes at the byte that
        // broke it: E2 82 41 uses two bytes, and 41 is read next as 'A'.
        used = k + 1;
    }
    // A valid four-byte character above the 16-bit range is consumed whole, so it ends up as one
    // blank and not four.
    return code > 0xFFFF ? 0xFFFF : code;
}

// Must agree with what xml_text_out appends for the same code, since the capacity is checked with
// this number beforehand.
std::size_t codeBytes(int kind, std::uint16_t code) {
    if (sixteenBit(kind)) return 2;
    if (kind == kXmlUtf8) return code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
    return 1;
}

// The content of element `name` inside [range): searched as its start and
// end tag.
Status findElement(XmlState& s, std::string_view name, XmlRange range, XmlRange& content) {
    std::string open, close;
    if (Status st = xml_tag(name, false, open); st != 0) return st;
    // The status can be ignored: the same name has just passed the check for the start tag.
    xml_tag(name, true, close);
    return xml_read_elem(s, open, close, range, content, nullptr);
}

// The 11 bytes that a record text follows on request.
std::string telegramStart(const XmlState& s) {
    std::string start;
    for (char c : s.tableName) {
        // The name ends at its first control character or after six characters; a shorter one is
        // filled with blanks, which keeps the start at 6 + 1 + 1 + 2 + 1 = 11 bytes.
        if (static_cast<unsigned char>(c) < 0x20 || start.size() == 6) break;
        start += c;
    }
    start.resize(6, kBlank);
    start += '\x1B';
    start += s.commandLetter;
    std::string digits = s.scaleDigits.substr(0, 2);
    // Keeps the field two digits wide: "7" becomes "07" and an empty string "00".
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    start += digits;
    start += '\x1B';
    return start;
}

// The value in double quotes behind `key` inside the declaration text.
bool declValue(std::string_view decl, std::string_view key, std::string& value) {
    const std::size_t at = decl.find(key);
    if (at == std::string_view::npos) return false;
    // The quote is searched from behind the key, so blanks around the equals sign do no harm.
    const std::size_t open = decl.find('"', at + key.size());
    if (open == std::string_view::npos) return false;
    const std::size_t close = decl.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    value = std::string(decl.substr(open + 1, close - open - 1));
    return true;
}

void clearPositions(XmlState& s) { s.root.content = s.header.content = s.data.content = s.record = XmlRange{}; }

// Locates the elements of an open file: root, header, data (bounded
// windows), and sets the current record to the data start.
void locateElements(XmlState& s, std::int64_t size, std::int64_t from) {
    // Serves as the cursor through the file: each match starts the next search. xml_find changes
    // it only on a match, so after a failed search it still holds the last tag found.
    XmlRange found;
    std::string tag;
    xml_tag(s.root.name, false, tag);
    if (xml_find(s, tag, from, std::min(size, kRootWindow), found) != 0) return;
    s.root.content.begin = found.end;
    // Stays negative until the header is found with both its tags; without that the end of the
    // root is not searched.
    std::int64_t rootEndFrom = -1;

    xml_tag(s.header.name, false, tag);
    if (xml_find(s, tag, found.end, found.end + kHeaderWindow, found) == 0) {
        s.header.content.begin = found.end;
        xml_tag(s.header.name, true, tag);
        if (xml_find(s, tag, found.end, found.end + kHeaderEndWindow, found) == 0) {
            s.header.content.end = found.begin;
            rootEndFrom = std::max(found.end, size - kTailWindow);
            xml_tag(s.data.name, false, tag);
            if (xml_find(s, tag, found.end, found.end + kDataWindow, found) == 0) {
                s.data.content.begin = found.end;
                // An empty range at the start of the data makes the first request for a next
                // record begin there, as that request starts at record.end.
                s.record = {found.end, found.end};
                xml_tag(s.data.name, true, tag);
                // The end tag is expected in the last 1000 bytes, so the records are not scanned:
                // in a file of 1000000 bytes the search starts at 999000, or behind the data start
                // tag if that lies later.
                if (xml_find(s, tag, std::max(found.end, size - kTailWindow), size, found) == 0) {
                    s.data.content.end = found.begin;
                    rootEndFrom = found.end;
                } else {
                    // Without an end tag the begin already stored must go too, or the readers
                    // would work on half a range. The root end is then searched from the place set
                    // after the header.
                    s.data.content = s.record = XmlRange{};
                }
            }
        } else {
            s.header.content = XmlRange{};
        }
    }
    if (rootEndFrom < 0) return;
    xml_tag(s.root.name, true, tag);
    if (xml_find(s, tag, rootEndFrom, size, found) == 0) s.root.content.end = found.begin;
}

}  // namespace

void xml_init(XmlState& s, platform::File* file, std::string_view fileName, int codePage, bool reading, int codeKind,
              std::string_view version) {
    // Resets everything, including pending text, so a writer must call xml_flush before the state
    // is used again.
    s = XmlState{};
    s.fileName = std::string(fileName.substr(0, 19));
    s.file = file;
    s.root.name = "ov_xmlfile";
    s.header.name = "ov_header";
    s.data.name = "ov_data";
    s.codePage = codePage;
    // When reading, the coding and the declaration values come from xml_read_decl instead.
    if (!reading) {
        s.codeKind = codeKind;
        s.version = std::string(version.substr(0, 19));
        s.encoding = "ISO-8859-1";
        s.standalone = true;
    }
}

// Converts program text to file bytes. `capacity` counts file bytes, and on kXmlTooSmall `codes`
// keeps the characters that fitted. Callers here pass four times the text length, which suffices
// because a character takes at most three bytes.
Status xml_text_out(const XmlState& s, std::string_view text, std::string& codes, std::size_t capacity) {
    codes.clear();
    for (char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        std::uint16_t code = c;
        std::uint8_t fileByte = c;
        if (s.codeKind == kXmlPlain) {
            if (Status st = cp_to8(c, kTable, s.codePage, fileByte); st != 0) return st;
            // A scale character without a file byte is a blank: 0x01 has no
            // place in an XML text.
            if (c >= 0x80 && fileByte == kNoFileByte) fileByte = kBlank;
            code = fileByte;
        } else {
            const Status st = cp_to16(c, kTable, s.codePage, &code);
            if (st == kCodeNoMapping)
                code = kBlank;
            else if (st != 0)
                return st;
        }
        // Checked before anything is appended, so a character is never cut in the middle.
        if (codes.size() + codeBytes(s.codeKind, code) > capacity) return kXmlTooSmall;
        switch (s.codeKind) {
            case kXmlPlain: codes += static_cast<char>(fileByte); break;
            case kXmlUtf8: appendUtf8(codes, code); break;
            case kXmlUtf16Le:
                codes += static_cast<char>(code & 0xFF);
                codes += static_cast<char>(code >> 8);
                break;
            default:
                codes += static_cast<char>(code >> 8);
                codes += static_cast<char>(code & 0xFF);
                break;
        }
    }
    return kXmlOk;
}

// The reverse of xml_text_out, but `capacity` counts characters of the resulting text. Characters
// without a mapping become blanks, while other conversion errors stop the loop and leave the part
// converted so far in `text`.
Status xml_text_in(const XmlState& s, std::string_view codes, std::string& text, std::size_t capacity) {
    text.clear();
    std::size_t i = 0;
    while (i < codes.size()) {
        std::uint8_t byte = 0;
        Status st = 0;
        if (s.codeKind == kXmlPlain) {
            st = cp_from8(static_cast<std::uint8_t>(codes[i]), kTable, s.codePage, byte);
            ++i;
        } else {
            std::uint32_t code = 0;
            if (sixteenBit(s.codeKind)) {
                if (i + 1 >= codes.size()) break;  // half a character at the end
                const auto a = static_cast<std::uint8_t>(codes[i]), b = static_cast<std::uint8_t>(codes[i + 1]);
                // The bytes 41 00 give 0x0041 in a little-endian file and 0x4100 in a big-endian
                // one.
                code = s.codeKind == kXmlUtf16Le ? (b << 8 | a) : (a << 8 | b);
                i += 2;
            } else {
                std::size_t used = 1;
                code = nextUtf8(codes, i, used);
                i += used;
            }
            // 0xFFFF marks bytes that nextUtf8 could not decode; they skip the table and end as a
            // blank.
            st =
                code == 0xFFFF ? kCodeNoMapping : cp_from16(static_cast<std::uint16_t>(code), kTable, s.codePage, byte);
        }
        if (st == kCodeNoMapping)
            byte = kBlank;
        else if (st != 0)
            return st;
        if (text.size() == capacity) return kXmlTooSmall;
        text += static_cast<char>(byte);
    }
    return kXmlOk;
}

// Computes the final size first, so a text that does not fit stays unchanged: "a<b" needs 1 + 4 +
// 1 = 6. An ampersand is always replaced, so escaping a text twice changes it twice.
Status xml_escape(XmlText& t) {
    std::size_t size = 0;
    for (char c : t.text) size += c == '&' ? 5 : (c == '<' || c == '>') ? 4 : 1;
    if (size > t.capacity) return kXmlTooSmall;
    if (size == t.text.size()) return kXmlOk;
    std::string out;
    out.reserve(size);
    for (char c : t.text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    t.text = std::move(out);
    return kXmlOk;
}

namespace {

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of a character reference "&#...;" whose text between "&#" and
// ';' is `body`: only the last three decimal or two hexadecimal digits
// count, modulo 256; -1 when it is none.
int referenceByte(std::string_view body) {
    const bool hex = !body.empty() && (body[0] == 'x' || body[0] == 'X');
    if (hex) body.remove_prefix(1);
    const std::size_t counted = hex ? 2 : 3;
    if (body.empty()) return -1;
    // Keeps the trailing digits: decimal 1065 is cut to 065 and gives 65, hexadecimal x141 is cut
    // to 41 and gives 0x41. Three decimal digits can exceed a byte, so 300 gives 300 - 256 = 44.
    if (body.size() > counted) body.remove_prefix(body.size() - counted);
    int value = 0;
    for (char c : body) {
        const int d = digitValue(c, hex);
        if (d < 0) return -1;
        value = value * (hex ? 16 : 10) + d;
    }
    return value % 256;
}

}  // namespace

// Works in a single pass and does not look at its own output again, so an escaped ampersand
// followed by "lt;" yields the literal text of an entity and not '<'.
void xml_unescape(std::string& text) {
    struct Entity {
        std::string_view name;
        char c;
    };
    constexpr Entity kEntities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    constexpr std::size_t kReferenceReach = 10;  // the ';' within 10 characters of the '&'
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::string_view rest = std::string_view(text).substr(i + 1);
        bool done = false;
        for (const Entity& e : kEntities) {
            if (rest.starts_with(e.name)) {
                out += e.c;
                i += 1 + e.name.size();
                done = true;
                break;
            }
        }
        if (!done && rest.starts_with('#')) {
            const std::size_t semi = rest.substr(0, kReferenceReach).find(';');
            if (semi != std::string_view::npos) {
                // `rest` starts with '#', so `semi` is at least 1 and the length cannot go below
                // zero.
                const int byte = referenceByte(rest.substr(1, semi - 1));
                if (byte >= 0) {
                    out += static_cast<char>(byte);
                    // Skips the '&' and the reference up to and including ';': for "&#65;" semi is
                    // 3 and i moves by 5.
                    i += 2 + semi;
                    done = true;
                }
            }
        }
        // An '&' that starts no known entity is kept as it stands.
        if (!done) out += text[i++];
    }
    text = std::move(out);
}

// An empty name leaves `tag` empty. A name that is too long returns kXmlBadName but still builds a
// tag from its shortened form, so callers that ignore the status must have checked the name
// before.
Status xml_tag(std::string_view name, bool closing, std::string& tag) {
    tag.clear();
    if (name.empty()) return kXmlBadName;
    const Status st = name.size() > kXmlMaxTagName ? kXmlBadName : kXmlOk;
    tag = closing ? "</" : "<";
    tag += name.substr(0, kXmlMaxTagName + 1);
    tag += '>';
    return st;
}

// Finds the first match that lies completely between `from` and `to`, both byte positions. The
// pattern is converted to the file's coding first, so codeKind must be set by then. `found` is
// left alone unless there is a match.
Status xml_find(XmlState& s, std::string_view pattern, std::int64_t from, std::int64_t to, XmlRange& found) {
    std::string codes;
    if (Status st = xml_text_out(s, pattern, codes, 4 * pattern.size()); st != 0) return st;
    if (codes.empty()) return kXmlNotFound;
    if (!s.file) return kXmlFileError;
    const std::int64_t size = fileSize(s);
    if (size < 0) return kXmlFileError;
    if (from < 0) from = 0;
    const std::int64_t step = unit(s);
    // 16-bit characters start at even positions, so an odd start moves up by one.
    if (from % step != 0) ++from;
    const std::int64_t limit = std::min(to, size);
    const auto n = static_cast<std::int64_t>(codes.size());
    std::string window;
    // The window starts small and grows: a record's tags lie close to where
    // the search starts, a header element may lie far.
    std::int64_t chunk = kFirstFindChunk;
    for (std::int64_t pos = from; pos + n <= limit; pos += chunk, chunk = std::min(2 * chunk, kFindChunk)) {
        // Reads n - 1 bytes more than the step, so a match across the border of two windows is not
        // missed: with n = 6 the first window takes 261 bytes and the next one starts 256 further
        // on.
        const std::int64_t length = std::min(chunk + n - 1, limit - pos);
        if (!readAt(s, pos, static_cast<std::size_t>(length), window)) return kXmlFileError;
        for (std::size_t i = window.find(codes); i != std::string::npos; i = window.find(codes, i + 1)) {
            if ((pos + static_cast<std::int64_t>(i)) % step != 0) continue;  // inside a 16-bit character
            found.begin = pos + static_cast<std::int64_t>(i);
            found.end = found.begin + n;
            return kXmlOk;
        }
    }
    // A search allowed to run beyond the end of the file reports a file error rather than a plain
    // miss.
    return to > size ? kXmlFileError : kXmlNotFound;
}

// An empty tag stands for the border of `range` on its side, and a null `out` asks for the
// position only. The content ends at the first end tag behind the start tag, so an inner element
// of the same name would end it early.
Status xml_read_elem(XmlState& s, std::string_view startTag, std::string_view endTag, XmlRange range, XmlRange& content,
                     XmlText* out) {
    for (std::string_view tag : {startTag, endTag}) {
        if (tag.size() >= kMaxTagCodes || static_cast<std::size_t>(unit(s)) * tag.size() > kMaxTagCodes)
            return kXmlTooSmall;
    }
    XmlRange found;
    content.begin = range.begin;
    if (!startTag.empty()) {
        if (Status st = xml_find(s, startTag, range.begin, range.end, found); st != 0) return st;
        content.begin = found.end;
    }
    content.end = range.end;
    if (!endTag.empty()) {
        if (Status st = xml_find(s, endTag, content.begin, range.end, found); st != 0) return st;
        content.end = found.begin;
    }
    if (!out) return kXmlOk;
    out->text.clear();
    const std::int64_t length = content.end - content.begin;
    if (length <= 0) return kXmlOk;
    if (length > static_cast<std::int64_t>(kXmlMaxElementText)) return kXmlNotFound;
    std::string codes;
    if (!readAt(s, content.begin, static_cast<std::size_t>(length), codes)) return kXmlFileError;
    // Conversion comes before unescaping, so the capacity must hold the entities in their written
    // length. After an error the part already converted is still unescaped.
    const Status st = xml_text_in(s, codes, out->text, out->capacity);
    xml_unescape(out->text);
    return st;
}

Status xml_read_decl(XmlState& s) {
    if (!s.file) return kXmlFileError;
    s.readSize = -1;
    const std::int64_t size = s.file->size();
    if (size < 0) return kXmlFileError;
    s.readSize = size;
    clearPositions(s);
    std::string head;
    readAt(s, 0, static_cast<std::size_t>(std::min<std::int64_t>(size, 3)), head);
    // Must be settled before the first xml_find, which converts its pattern with this coding. A
    // file without a byte order mark is taken as plain.
    s.codeKind = head.starts_with(byteOrderMark(kXmlUtf16Be))   ? kXmlUtf16Be
                 : head.starts_with(byteOrderMark(kXmlUtf16Le)) ? kXmlUtf16Le
                 : head.starts_with(byteOrderMark(kXmlUtf8))    ? kXmlUtf8
                                                                : kXmlPlain;

    XmlRange open, close;
    if (Status st = xml_find(s, "<?xml", 0, std::min(size, kDeclStartWindow), open); st != 0) return kXmlNotFound;
    if (Status st = xml_find(s, "?>", open.end, open.end + kDeclEndWindow, close); st != 0) return kXmlNotFound;
    std::string codes, decl;
    if (!readAt(s, open.end, static_cast<std::size_t>(close.begin - open.end), codes)) return kXmlFileError;
    // The byte count is enough as capacity, because each character takes at least one byte in the
    // file.
    xml_text_in(s, codes, decl, codes.size());

    std::string value;
    if (!declValue(decl, "version", value) || value.empty() || value.size() > 19) return kXmlNotFound;
    s.version = value;
    // An encoding name of unsuitable length is ignored. The name is only stored; conversion
    // follows the byte order mark.
    if (declValue(decl, "encoding", value) && value.size() >= 2 && value.size() <= 28) s.encoding = value;
    // A declaration without this entry counts as standalone.
    s.standalone = !declValue(decl, "standalone", value) || value.find("yes") != std::string::npos;

    // Elements that are not found do not fail the call; their positions just stay unset.
    locateElements(s, size, close.end);
    return kXmlOk;
}

Status xml_read_header(XmlState& s, std::string_view name, XmlText& out) {
    out.text.clear();
    if (!s.header.content.known()) return kXmlNothing;
    std::string open, close;
    if (Status st = xml_tag(name, false, open); st != 0) return st;
    xml_tag(name, true, close);
    XmlRange content;
    return xml_read_elem(s, open, close, s.header.content, content, &out);
}

// Walks a path such as "a/b/c", searching each name inside the content of the one before. A
// positive `start` is a file position, a negative one means the current position of the file, and
// 0 means the whole file, where the stored positions can be used.
Status xml_locate(XmlState& s, std::string_view path, std::int64_t start, XmlRange& found) {
    std::vector<std::string_view> names;
    for (std::size_t at = 0;;) {
        const std::size_t slash = path.find('/', at);
        const std::string_view name = path.substr(at, slash == std::string_view::npos ? slash : slash - at);
        // Refuses empty names, so a slash at either end or a doubled slash is an error.
        if (name.empty() || name.size() > kXmlMaxTagName) return kXmlBadName;
        names.push_back(name);
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    if (!s.file) return kXmlFileError;
    const std::int64_t size = fileSize(s);
    if (size < 0) return kXmlFileError;
    XmlRange range{start > 0 ? start : start < 0 ? s.file->tell() : 0, size};
    if (range.begin < 0) return kXmlFileError;

    std::size_t i = 0;
    if (start == 0 && s.root.content.known() && names[0] == s.root.name) {
        range = s.root.content;
        i = 1;
        // At most one stored element is taken below the root; if the path ends there, the loop
        // that follows does not search at all.
        for (const XmlElement* cached : {&s.header, &s.data}) {
            if (i < names.size() && names[i] == cached->name && cached->content.known()) {
                range = cached->content;
                ++i;
                break;
            }
        }
    }
    for (; i < names.size(); ++i) {
        if (range.begin >= range.end) return kXmlNothing;
        XmlRange content;
        Status st = 0;
        const XmlRange& data = s.data.content;
        if (start == 0 && data.known() && range.begin < data.begin && range.end > data.end) {
            // The records are not scanned: first the part before the data
            // element, then the part behind it.
            std::string tag;
            xml_tag(s.data.name, false, tag);
            // Steps back over the start tag: with data.begin at 700 and the 9 characters of
            // "<ov_data>" the first part ends at 691, or at 682 in a 16-bit file.
            const std::int64_t dataTag = data.begin - static_cast<std::int64_t>(tag.size()) * unit(s);
            xml_tag(s.data.name, true, tag);
            const std::int64_t behind = data.end + static_cast<std::int64_t>(tag.size()) * unit(s);
            st = findElement(s, names[i], {range.begin, dataTag}, content);
            if (st != 0) st = findElement(s, names[i], {behind, range.end}, content);
        } else {
            st = findElement(s, names[i], range, content);
        }
        if (st != 0) return st;
        range = content;
    }
    found = range;
    // `found` is set even for an empty element, but the status tells it apart from one with
    // content.
    return range.begin >= range.end ? kXmlEmpty : kXmlOk;
}

Status xml_read_path(XmlState& s, std::string_view path, std::int64_t start, XmlText& out) {
    out.text.clear();
    XmlRange range;
    if (Status st = xml_locate(s, path, start, range); st != 0) return st;
    XmlRange content;
    // With both tags empty, the located range itself is read as the content.
    return xml_read_elem(s, {}, {}, range, content, &out);
}

// Overwrites the content in place. The text is not escaped here, so the caller has to do that.
Status xml_replace_path(XmlState& s, std::string_view path, std::int64_t start, std::string_view text) {
    if (text.empty() || text.size() >= kMaxTagCodes) return kXmlTooSmall;
    XmlRange range;
    if (Status st = xml_locate(s, path, start, range); st != 0) return st;
    std::string codes;
    if (Status st = xml_text_out(s, text, codes, 4 * text.size()); st != 0) return st;
    // Only the same number of file bytes is accepted, since a different length would overwrite the
    // following tag or leave old bytes behind. It also keeps all stored positions valid.
    if (static_cast<std::int64_t>(codes.size()) != range.end - range.begin) return kXmlRefused;
    if (!s.file->seek(range.begin) || !s.file->write(codes)) return kXmlFileError;
    return kXmlOk;
}

// Reads one record: `which` 1 takes the first, 2 the current one again, and other values the next.
// The place is kept in s.record between calls.
Status xml_next_record(XmlState& s, bool withStart, int which, XmlText& out) {
    out.text.clear();
    if (out.capacity < (withStart ? kXmlTelegramStart + 2 : 2)) return kXmlTooSmall;
    const std::string start = withStart ? telegramStart(s) : std::string();
    const XmlRange& data = s.data.content;
    if (!data.known()) return kXmlNothing;
    const std::int64_t u = unit(s);
    const std::int64_t smallest = 13 * u;  // "<ov_r></ov_r>"
    const bool first = which == 1;
    // Asked for the first record together with the start, an empty data element still succeeds and
    // delivers the start alone. Moving the record to the data end makes later requests for a next
    // one report kXmlNoRecord.
    auto noRecord = [&](bool moveToEnd) {
        if (moveToEnd) s.record = {data.end, data.end};
        if (first && withStart) {
            out.text = start;
            return kXmlOk;
        }
        return kXmlNoRecord;
    };
    if (first && withStart && data.end - data.begin < smallest) return noRecord(false);

    std::int64_t from = first ? data.begin : which == 2 ? s.record.begin : s.record.end;
    if (!first && !s.record.known()) from = data.begin;
    if (from % u != 0) ++from;
    if (from < data.begin || from > data.end) return kXmlNothing;
    if (data.end - from < smallest) return kXmlNoRecord;

    const std::string open = "<ov_r>", close = "</ov_r>";
    for (;;) {
        XmlRange tag, content;
        if (xml_find(s, open, from, data.end, tag) != 0) return noRecord(true);
        content.begin = tag.end;
        if (xml_find(s, close, content.begin, data.end, tag) != 0) return noRecord(true);
        content.end = tag.begin;
        from = tag.end;
        if (content.end == content.begin) continue;  // an empty record is skipped
        // Covers both tags, so a repeat starts at the start tag and the next request behind the
        // end tag. It is set before the text is read, so a record that fails to convert does not
        // hold up the following ones.
        s.record = {content.begin - static_cast<std::int64_t>(open.size()) * u, tag.end};
        const std::int64_t length = std::min<std::int64_t>(content.end - content.begin, kXmlMaxElementText);
        std::string codes, text;
        if (!readAt(s, content.begin, static_cast<std::size_t>(length), codes)) return kXmlFileError;
        Status st = xml_text_in(s, codes, text, out.capacity - start.size());
        xml_unescape(text);
        // A record longer than the limit is delivered cut off, with kXmlTooSmall replacing the
        // status of the conversion.
        if (length < content.end - content.begin) st = kXmlTooSmall;
        out.text = start + text;
        return st;
    }
}

// Appends one line: mode 0 is the declaration, 1 a start tag, 4 an end tag, 2 a whole element and
// 3 the text as given. Text goes out unescaped, so xml_escape has to come first where it is
// needed.
Status xml_write(XmlState& s, std::string_view name, int mode, std::string_view text) {
    if (!s.file) return kXmlFileError;
    std::string line;
    std::string tag;
    switch (mode) {
        case 0: {
            // The declaration must be the very first output, so lines still waiting count as well
            // as the file's size.
            if (s.file->size() != 0 || !s.pending.empty()) return kXmlRefused;
            line = "<?xml version=\"" + s.version + "\" encoding=\"" + s.encoding + "\" ";
            if (s.standalone) line += "standalone=\"yes\"";
            line += "?>";
            break;
        }
        case 1:
        case 4:
            if (Status st = xml_tag(name, mode == 4, tag); st != 0) return st;
            line = tag;
            break;
        case 2:
            if (text.size() > kXmlMaxWriteText) return kXmlRefused;
            if (Status st = xml_tag(name, false, tag); st != 0) return st;
            line = tag;
            line += text;
            xml_tag(name, true, tag);
            line += tag;
            break;
        case 3:
            if (text.empty()) return kXmlRefused;
            line = text;
            break;
        default: return kXmlRefused;
    }
    line += '\n';
    // The byte order mark already consists of file bytes and must not pass through the conversion.
    std::string codes(mode == 0 ? byteOrderMark(s.codeKind) : std::string_view{});
    std::string converted;
    if (Status st = xml_text_out(s, line, converted, 4 * line.size()); st != 0) return st;
    codes += converted;
    if (mode == 0) clearPositions(s);
    s.readSize = -1;
    // Reached only after the whole line was converted, so a failed line leaves nothing behind in
    // the pending text.
    s.pending += codes;
    // Unbuffered lines go out at once; buffered ones wait for 65536 bytes, so the writer must
    // finish with xml_flush.
    return !s.buffered || s.pending.size() >= kWriteChunk ? xml_flush(s) : kXmlOk;
}

Status xml_flush(XmlState& s) {
    if (s.pending.empty()) return kXmlOk;
    if (!s.file) return kXmlFileError;
    // Moves to the end each time, because reading or replacing may have left the file position
    // elsewhere.
    const bool written = s.file->seekEnd() && s.file->write(s.pending);
    // What failed is not offered again: the file's caller gives it up.
    s.pending.clear();
    return written ? kXmlOk : kXmlFileError;
}

}  // namespace ovrix::link
