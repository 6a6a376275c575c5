#pragma once
// XML transfer files: on the FTP links every request and every answer is a
// file of this form, one element per line, each line ending with LF:
//
//   <?xml version="1.0" encoding="ISO-8859-1" standalone="yes"?>
//   <!-- Kommentar -->
//   <ov_xmlfile>
//   <ov_header>
//   <ovxml_vers>1.0</ovxml_vers>       transfer-file version
//   <ovrix_vers>9.62</ovrix_vers>      program version
//   <ov_table>WARE</ov_table>          first four characters of the table name
//   <ov_cmd>N</ov_cmd>                 command letter (the answer letter in answers)
//   <ov_id>3</ov_id>                   scale number, no leading zeros
//   </ov_header>
//   <ov_data>
//   <ov_r>...</ov_r>                   one telegram per record: fields closed by
//   ...                                the raw ESC byte, '&' '<' '>' as entities
//   </ov_data>
//   </ov_xmlfile>
//
// The files travel under the request file name (12 characters):
//   0-3   first four characters of the table name, lower case
//   4-5   "__"
//   6-7   scale number, two digits
//   8     "."
//   9     command letter; in the answer one of e E z Z q Q
//   10-11 sequence number, two digits
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ovrix_link/xml.h"
#include "ovrix_run/run.h"
#include "platform/file.h"

namespace ovrix::link {

inline constexpr Status kTransferFileError = 25133;  // the file cannot be created or opened
inline constexpr std::size_t kXmlSendBuffer = 6000;
inline constexpr std::size_t kXmlWorkBuffer = 4000;  // one record's escaped text
inline constexpr std::size_t kRequestNameLength = 12;
inline constexpr std::string_view kAnswerLetters = "eEzZqQ";

// The XML state of a request (the FTP view of the request layer's
// telegram record): what the writer and the answer header use.
struct XmlTransfer {
    platform::File stream;
    XmlState xml;
    std::string tableName;  // 6 characters; the first four go into the file
    std::string reqName;
    // Header values of a request file.
    std::int16_t fileVersion[2] = {1, 0};
    std::int16_t programVersion[2] = {9, 62};
    std::int16_t scaleNumber = 0;
    char commandLetter = ' ';
    // One record's telegram text and its length.
    std::string sendBuf;
    std::uint16_t s_widx = 0;
};

// XMLWriteHeader: creates reqName in the current folder and writes the
// declaration, the comment, the open tags and the header element.
Status XMLWriteHeader(Run& run, XmlTransfer& x);
// XMLWriteData: step 1 opens ov_data; step 2 writes the first s_widx bytes
// of sendBuf as one ov_r element; step 3 closes ov_data; step 4 closes the
// root and the file. Other steps write nothing.
Status XMLWriteData(Run& run, XmlTransfer& x, std::int16_t step);
// XMLCheckHeader: whether a file begins with a valid XML declaration; kind
// becomes 3 when it does.
Status XMLCheckHeader(Run& run, const std::string& path, std::uint16_t& kind);

// The header of an answer file: what of ov_table (1 to 19 characters: the
// first six, blank-padded), ov_cmd (exactly one character) and ov_id (1 to
// 19 characters, a decimal number of at most 65535) was there.
struct AnswerHeader {
    std::optional<std::string> table;
    std::optional<char> letter;
    std::optional<std::int32_t> scale;
};
AnswerHeader readAnswerHeader(XmlState& s);

// The records of a table that go into a request file, one telegram text
// each (the table send hands them in): 0 and the text of the next record,
// 1 when no record is left, 2 for a record to leave out. Any other result
// is a record that cannot be read, with its status in `failure`: the
// request file then never goes out, since the scale would take a part of
// the table for the whole.
class RequestRecords {
public:
    virtual ~RequestRecords() = default;
    virtual int next(std::string& telegram, Status& failure) = 0;
};

// The FTP view of a telegram work record: the request file and the answer
// file of one exchange. The answer's telegrams are read into the receive
// half of the TCP view, so both links share one field scanner.
struct FtpMsg {
    // 2: the request file is written from the table data; any other value:
    // a prepared file goes out under the request name.
    std::uint16_t file_mode = 0;
    std::string preparedFile;
    RequestRecords* records = nullptr;
    XmlTransfer request;

    // The answer file of the request while it is read.
    platform::File answer;
    XmlState answerXml;
    std::string answer_name;  // the fetched name, CR LF behind it
    bool answerOpen = false;
    bool answerEnded = false;  // no record left
    bool firstRecord = true;
    std::string pending;  // the rest of the record read last
    std::size_t pendingAt = 0;
    std::array<char, 6> r_D_Name{};
    char r_AktIdent = 0;
    std::int32_t answerScale = 0;
};

// The request file name. Characters that have no place in a file name
// ('/', '\', ':', '.', control characters) become '_'.
std::string requestName(std::string_view table, int scale, char command, int sequence);
// The answer file name of a request with the answer letter.
std::string answerName(std::string_view reqName, char letter);

// The entries of a folder list (one name per line, lines ending with CR
// LF): lines of 12 to 14 characters, cut or completed to 12 characters and
// CR LF. A shorter line ends the entries when `stopAtShort`, else it is
// skipped.
std::vector<std::string> listEntries(std::string_view list, bool stopAtShort);

// The answer to a request: the first entry (in list order) that is the
// request name with an answer letter (tried in the order e E z Z q Q) at
// position 9. Only such a name is ever taken from the server.
std::optional<std::string> findAnswer(std::string_view list, std::string_view reqName);

// The sequence numbers of one server folder, per prefix (the first four
// characters of a name). The next number of a prefix follows its last
// listed one, skips every number the listing holds or this run handed out,
// and after 99 wraps to the lowest free number.
class FolderListing {
public:
    static constexpr std::size_t kMaxEntries = 200;
    static constexpr int kLimit = 99;

    struct Entry {
        std::string prefix;
        int last = 0;
        int lowest = 0;
        std::bitset<kLimit + 1> used;
    };

    void clear() { m_entries.clear(); }
    // Records the entries of a folder list (ftp_dirline and ftp_dir_add);
    // a line shorter than 12 characters ends the listing.
    void add(std::string_view list);
    // FTPGetNextIdx: writes the next sequence number into positions 10 and
    // 11 of the name ("00" for a prefix without entries).
    void nextIndex(std::string& name);
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    void addEntry(std::string_view entry);
    std::vector<Entry> m_entries;
};

}  // namespace ovrix::link
