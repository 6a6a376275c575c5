/*
 * Turns a CSV file into XML, with the header row giving the element names and each later row
 * becoming one record element. The conversion routine drives a writer object, which cleans names,
 * escapes values and gathers finished lines in a buffer that goes to the file in blocks. Opening
 * and closing tags also move the indent that element lines use. Nothing is final until the writer
 * is closed: that hands over the last partial block, commits the file and passes a failure to the
 * optional report.
 */
#include "records/xml_writer.h"

#include <cstdint>
#include <vector>

#include "platform/paths.h"
#include "records/field_routines.h"
#include "records/text_utils.h"

namespace records {

namespace {

constexpr std::string_view kIndentStep = "   ";
constexpr std::string_view kRootTag = "kQXmlData";
constexpr char kLineEnd = '\r';
// Lines are collected and handed to the file in blocks of about this size.
constexpr std::size_t kFlushSize = 64 * 1024;

bool isNameStart(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameChar(std::uint8_t c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

// Both the XML output and the CSV input resolve their paths here, so they follow the same rule: a
// name that starts with the path separator is absolute and stays as it is, as does any name when
// there is no work folder.
std::string xmlWorkPath(const std::string& fileName, const std::string& work) {
    if (work.empty() || (!fileName.empty() && fileName.front() == platform::kPathSeparator)) return fileName;
    return platform::joinPath(work, fileName);
}

// Works byte by byte and yields plain ASCII: a byte from 0x80 up becomes a decimal reference made
// from its own value, so 0xE4 is written as &#228;.
std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (c) {
            case '<': out += "&lt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&#34;"; break;
            case '\n': out += "&#xA;"; break;
            case '\r': out += "&#xd;"; break;
            // The test looks at the output rather than the input, so a dropped control byte
            // between two brackets cannot hide the sequence.
            case '>':
                // ">" stays itself, except where it would close "]]>", which
                // element text may not hold.
                out += out.ends_with("]]") ? "&gt;" : ">";
                break;
            case '\t': out += ch; break;
            default:
                if (c >= 0x80) {
                    out += "&#";
                    out += std::to_string(c);
                    out += ';';
                } else if (c >= 0x20) {
                    out += ch;
                }
                // Other control bytes are not XML characters at all: dropped.
        }
    }
    return out;
}

// Replaces one byte by one byte, so the length stays the same: "1st Name" becomes "_st_Name", as a
// digit may not come first. Different names can end up equal, "a b" and "a:b" both giving "a_b".
std::string XmlName(std::string_view name) {
    if (name.empty()) return "_";
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(out[i]);
        // Bytes from 0x80 are code page 1252 here, never valid UTF-8 name
        // characters; ':' would need a namespace declaration.
        if (!(i == 0 ? isNameStart(c) : isNameChar(c))) out[i] = '_';
    }
    return out;
}

// The file is opened with m_path, so the class must declare m_path before m_file; members are
// initialised in declaration order, not in the order of this list.
kqXmlW::kqXmlW(const std::string& fileName, const std::string& workFolder, WriteFailureReport* report)
    : m_workFolder(workFolder),
      m_path(xmlWorkPath(fileName, workFolder)),
      m_report(report),
      m_file(m_path, /*text=*/true) {
    writeLine("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    writeLine("<!--kQXmlW cpp embedded V100R001 dvn 2011.08.04 FMode-->");
}

// The result is lost here. A caller who needs the error code calls close() first; otherwise a
// failure shows only through the report, which therefore has to outlive the writer.
kqXmlW::~kqXmlW() { close(); }

int kqXmlW::close() {
    if (m_closed) return m_file.error();
    // Must come before the commit, or the lines still below the flush size would be missing from
    // the file.
    flush();
    m_closed = true;
    const int error = m_file.commit();
    if (error != 0 && m_report) m_report->cannotWrite(m_path, error);
    return error;
}

void kqXmlW::flush() {
    if (!m_pending.empty() && isOpen()) m_file.write(std::string_view(m_pending));
    // Cleared even when nothing could be written, so the buffer never carries old lines over.
    m_pending.clear();
}

void kqXmlW::writeLine(std::string_view line) {
    if (!isOpen()) return;
    m_pending += line;
    m_pending += kLineEnd;
    // Checked after the whole line is added, so a block may exceed the limit but never ends inside
    // a line.
    if (m_pending.size() >= kFlushSize) flush();
}

void kqXmlW::XmlOpenTag(std::string_view tag) {
    writeLine("<" + XmlName(tag) + ">");
    // Tag lines themselves start at column 0; the indent only shows on element lines. Inside root
    // and record it is two steps, six blanks.
    m_indent += kIndentStep;
}

void kqXmlW::XmlCloseTag(std::string_view tag) {
    writeLine("</" + XmlName(tag) + ">");
    // Stops at zero when there are more closing than opening calls. No stack of open tags is kept,
    // so the caller must pass matching names in the right order.
    m_indent.resize(m_indent.size() >= kIndentStep.size() ? m_indent.size() - kIndentStep.size() : 0);
}

void kqXmlW::XmlElement(std::string_view name, std::string_view value) {
    if (!isOpen()) return;
    const std::string tag = XmlName(name);
    std::string line;
    line.reserve(m_indent.size() + 2 * tag.size() + value.size() + 8);
    line += m_indent;
    line += '<';
    line += tag;
    line += '>';
    line += XmlEscape(value);
    line += "</";
    line += tag;
    line += '>';
    writeLine(line);
}

int kQXmlData(kqXmlW& writer, const std::string& csvFile, std::string_view recordName, const Options& options) {
    const auto content = platform::readFile(xmlWorkPath(csvFile, writer.workFolder()), true);
    // An unreadable CSV file also gives 0 and adds nothing to the writer, not even the root tag.
    if (!content) return 0;

    // Rows are read whole: a row longer than any fixed buffer stays one record.
    std::string_view rest(*content);
    // Hands out views into content, which must stay alive and unchanged while they are used. The
    // last line needs no line feed, and a closing one adds no empty row: "a\nb" and "a\nb\n" both
    // give two lines.
    auto nextLine = [&rest](std::string_view& line) {
        if (rest.empty()) return false;
        const auto end = rest.find('\n');
        line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return true;
    };

    std::string_view header;
    // An empty file leaves the header empty and the loop below without rows, so just the root tags
    // are written.
    nextLine(header);
    const char sep = options.separator;
    const int columns = CountCsvFields(header, sep);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(columns));
    for (int n = 1; n <= columns; ++n) names.push_back(StripQuotes(GetCsvField(header, n, sep)));

    writer.XmlOpenTag(kRootTag);
    std::string_view row;
    while (nextLine(row)) {
        writer.XmlOpenTag(recordName);
        // The header fixes the number of columns: surplus fields in a row are ignored. Field
        // numbers count from 1, the names vector from 0.
        for (int n = 1; n <= columns; ++n)
            writer.XmlElement(names[static_cast<std::size_t>(n - 1)], StripQuotes(GetCsvField(row, n, sep)));
        writer.XmlCloseTag(recordName);
    }
    writer.XmlCloseTag(kRootTag);
    return 0;
}

}  // namespace records
