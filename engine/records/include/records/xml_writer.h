#pragma once
// The XML list writer: a plain line printer that keeps an indentation and
// writes each tag or element as one line. It builds no document in memory and
// does not check nesting.
//
// Every line ends with a lone CR (no LF): the list files have always been
// written so, and the tools that read them rely on it.
#include <string>
#include <string_view>

#include "platform/file.h"
#include "records/options.h"

namespace records {

class kqXmlW {
public:
    // Starts the file in text mode and writes the declaration and the comment
    // line. A bare name goes into the work folder when one is given; a full
    // path (starting with the separator) is used as given. The new text
    // replaces the old file only when close() has written all of it; a file
    // that cannot be written keeps its old bytes and goes to `report`, and
    // the writer then writes nothing more.
    explicit kqXmlW(const std::string& fileName, const std::string& workFolder = {},
                    WriteFailureReport* report = nullptr);
    ~kqXmlW();
    kqXmlW(const kqXmlW&) = delete;
    kqXmlW& operator=(const kqXmlW&) = delete;

    void XmlOpenTag(std::string_view tag);
    void XmlCloseTag(std::string_view tag);
    void XmlElement(std::string_view name, std::string_view value);

    // Writes the rest and puts the file in place; a second call does
    // nothing. 0, or the system's error number when the file could not be
    // written.
    int close();

    bool isOpen() const { return m_file.error() == 0 && !m_closed; }
    const std::string& path() const { return m_path; }
    const std::string& workFolder() const { return m_workFolder; }
    const std::string& indent() const { return m_indent; }

private:
    void writeLine(std::string_view line);
    void flush();

    std::string m_workFolder;
    std::string m_path;
    WriteFailureReport* m_report;
    platform::FileReplacement m_file;
    bool m_closed = false;
    std::string m_indent;
    std::string m_pending;  // lines not yet handed to the file
};

// The escaped copy of an element value: < & " LF CR and bytes 0x80..0xFF
// become references (bytes by their value, since the text stays 8-bit);
// control bytes other than tab, LF and CR are dropped, since no XML parser
// accepts them even as references. Everything else, > and ' included, stays.
std::string XmlEscape(std::string_view text);

// An element or tag name as the file can carry it: every byte that may not
// stand at its place in an XML name becomes "_", an empty name is "_".
// Names made of letters, digits, "_", "-" and "." (not leading) are unchanged.
std::string XmlName(std::string_view name);

// Writes the CSV list file `csvFile` (header line, then one row per line,
// fields at the options' separator; same folder rule as the writer) through
// `writer`: a root element "kQXmlData", one element `recordName` per row,
// one child per header column. Always 0; a CSV file that does not open
// writes nothing.
int kQXmlData(kqXmlW& writer, const std::string& csvFile, std::string_view recordName, const Options& options = {});

// The path rule shared by the writer and kQXmlData: a bare name inside the
// work folder (when there is one), a full path as given.
std::string xmlWorkPath(const std::string& fileName, const std::string& workFolder);

}  // namespace records
