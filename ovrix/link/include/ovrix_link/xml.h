#pragma once
// The small XML library of the FTP transfer files. It writes a declaration,
// tags, elements and text lines at the end of a file, and it reads a file
// by searching for tags: the declaration, the positions of the root, header
// and data elements, single elements by name or path, and the record
// elements of the data element one after the other. It is no general XML
// parser: it knows no attributes (but the declaration's) and no nesting
// beyond what its callers ask for, and it never loads a whole file: every
// search has a bound and every record is read alone.
//
// Texts are the PC's scale texts (8-bit, one page of the character-code
// tables); the file holds them in its code kind:
//   0  8-bit file bytes (the 8-bit table)
//   1  UTF-8 behind the byte-order mark EF BB BF
//   2  UTF-16, least significant byte first, behind FF FE
//   3  UTF-16, most significant byte first, behind FE FF
// A character without a code there becomes a blank.
//
// Positions are byte offsets in the file. An element's content is the
// half-open range [begin, end): begin behind its start tag, end at the
// first byte of its end tag; -1 while it is not known.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ovrix_run/status.h"
#include "platform/file.h"

namespace ovrix::link {

// The small statuses of the XML routines.
inline constexpr Status kXmlOk = 0;
inline constexpr Status kXmlFileError = 1;  // seek, read, write or size failed; the file ended first
inline constexpr Status kXmlBadName = 2;    // tag or path name empty or too long
inline constexpr Status kXmlNotFound = 3;   // tag not found; declaration without version; text too long
inline constexpr Status kXmlNothing = 4;    // empty range, header not located, record search outside the data
inline constexpr Status kXmlTooSmall = 5;   // output capacity too small (text cut, escaping refused)
inline constexpr Status kXmlEmpty = 6;      // the element is empty
inline constexpr Status kXmlRefused = 7;    // declaration into a used file; text too long or empty; other length
inline constexpr Status kXmlNoMemory = 8;
inline constexpr Status kXmlNoRecord = 9;  // no further record in the data element

inline constexpr std::size_t kXmlMaxTagName = 26;  // a path name; a tag name of 27 or more is cut
inline constexpr std::size_t kXmlMaxElementText = 65000;
inline constexpr std::size_t kXmlMaxWriteText = 10000;
inline constexpr std::size_t kXmlTelegramStart = 11;  // table name, ESC, letter, two digits, ESC

enum XmlCodeKind : int { kXmlPlain = 0, kXmlUtf8 = 1, kXmlUtf16Le = 2, kXmlUtf16Be = 3 };

struct XmlRange {
    std::int64_t begin = -1;
    std::int64_t end = -1;
    bool known() const { return begin >= 0 && end >= 0; }
};

struct XmlElement {
    std::string name;
    XmlRange content;
};

// A text and the most it may hold (the capacity bounds every output).
struct XmlText {
    std::size_t capacity = 0;
    std::string text;
};

// xml_state: one per open file.
struct XmlState {
    std::string fileName;  // up to 19 characters, for traces
    platform::File* file = nullptr;
    int codeKind = kXmlPlain;
    XmlElement root, header, data;
    XmlRange record;       // the record element read last, its tags included
    std::string version;   // up to 19 characters
    std::string encoding;  // up to 29 characters
    int codePage = 0;
    bool standalone = true;
    // The telegram start of xml_next_record.
    std::string tableName;  // 6 characters
    char commandLetter = ' ';
    std::string scaleDigits = "00";
    // Reading: the file's size taken by xml_read_decl (an answer file does
    // not change while it is read), so a search does not ask for it again;
    // -1 until then and after a write.
    std::int64_t readSize = -1;
    // Writing: with `buffered`, the lines collect in `pending` and go to
    // the file a buffer at a time and at xml_flush; without it every line
    // goes out at once.
    bool buffered = false;
    std::string pending;
};

// Clears the state and sets the file, its name, the page and the element
// names ov_xmlfile, ov_header and ov_data; for writing (reading false) also
// the code kind, the version, the encoding "ISO-8859-1" and standalone.
void xml_init(XmlState& s, platform::File* file, std::string_view fileName, int codePage, bool reading, int codeKind,
              std::string_view version);

// Appends to the end of the file, by mode:
//   0  the byte-order mark and the declaration (only into an empty file)
//   1  the open tag of `name` and a line feed
//   2  the open tag, the text, the close tag and a line feed
//   3  the text and a line feed
//   4  the close tag and a line feed
// Texts are written as given: callers escape element texts first.
Status xml_write(XmlState& s, std::string_view name, int mode, std::string_view text = {});
// Writes the lines that xml_write collected at the end of the file.
Status xml_flush(XmlState& s);

// Reads the byte-order mark, the declaration and the element positions of
// a file opened for reading.
Status xml_read_decl(XmlState& s);
// The text of the element `name` inside the header element.
Status xml_read_header(XmlState& s, std::string_view name, XmlText& out);
// The content range of the element that a path of names separated by '/'
// names. start 0: from the beginning (the cached root, header and data
// ranges stand for the leading names); above 0: from that position; below
// 0: from the file's current position.
Status xml_locate(XmlState& s, std::string_view path, std::int64_t start, XmlRange& found);
Status xml_read_path(XmlState& s, std::string_view path, std::int64_t start, XmlText& out);
// Overwrites the located element's content with a text of exactly its
// length in file codes.
Status xml_replace_path(XmlState& s, std::string_view path, std::int64_t start, std::string_view text);

// The text of a record element ov_r of the data element: which 1 the first,
// 2 the one read last again, otherwise the next one. With the telegram
// start, the text follows the state's table name (6 characters), ESC, the
// command letter, the scale number in two digits and ESC.
Status xml_next_record(XmlState& s, bool telegramStart, int which, XmlText& out);

// Building blocks.
// "<name>" or "</name>"; 2 (and no tag) for an empty name, 2 with the name
// cut to 27 characters for a longer one.
Status xml_tag(std::string_view name, bool closing, std::string& tag);
// The first occurrence of `pattern` (a PC text, converted into file codes)
// that lies wholly inside [from, to): 1 when the file ends first, 3 when
// there is none.
Status xml_find(XmlState& s, std::string_view pattern, std::int64_t from, std::int64_t to, XmlRange& found);
// The content of the element between `startTag` and `endTag` within the
// range: its positions, and with `out` its text, converted and unescaped.
// An empty tag is skipped (the range's start or end stands).
Status xml_read_elem(XmlState& s, std::string_view startTag, std::string_view endTag, XmlRange range, XmlRange& content,
                     XmlText* out);
// PC text to file codes and back; 5 when the capacity is reached first.
Status xml_text_out(const XmlState& s, std::string_view text, std::string& codes, std::size_t capacity);
Status xml_text_in(const XmlState& s, std::string_view codes, std::string& text, std::size_t capacity);
// '&', '<' and '>' become entities in place; 5 (text unchanged) when the
// result would exceed the capacity.
Status xml_escape(XmlText& t);
// The five predefined entities and character references become their
// bytes in place.
void xml_unescape(std::string& text);

}  // namespace ovrix::link
