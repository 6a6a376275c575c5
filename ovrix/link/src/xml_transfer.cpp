#include "ovrix_link/xml_transfer.h"

#include <algorithm>

#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/safe_open.h"

namespace ovrix::link {
namespace {

// A character a request file name may hold: what a table name holds, less
// the path separators, the drive colon, the dot of the extension and the
// control characters.
char nameCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '.') return '_';
    return c;
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string twoDigits(int n) { return strf("%02d", n % 100); }

// Decimal value of two digit characters (so "08" is 8); -1 when they are
// not digits.
int sequenceOf(std::string_view entry) {
    if (entry.size() < 12) return -1;
    const char a = entry[10], b = entry[11];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

// Escapes and writes one element line; a text whose entities would not
// fit the work buffer is refused whole.
Status writeElement(XmlState& s, std::string_view name, std::string_view value) {
    XmlText t{kXmlWorkBuffer, std::string(value)};
    if (Status st = xml_escape(t); st != 0) return st;
    return xml_write(s, name, 2, t.text);
}

}  // namespace

Status XMLWriteHeader(Run& run, XmlTransfer& x) {
    log_dbg(run, 9, "XMLWriteHeader: start of XMLWriteHeader\n");
    // The request file is ours to write: a link planted under its name is
    // not followed.
    int error = 0;
    x.stream = platform::openNoFollow(x.reqName, "w+b", 0666, &error);
    if (!x.stream.isOpen()) {
        log_dbg(run, 2, "XMLWriteHeader: fopen %s failed [%s]: errno=%d \n", x.reqName.c_str(),
                platform::errorText(error).c_str(), error);
        return kTransferFileError;
    }
    xml_init(x.xml, &x.stream, x.reqName, 0, false, kXmlPlain, strf("%hd.%hd", x.fileVersion[0], x.fileVersion[1]));
    // The first failure is the result: a header with a line missing must
    // not pass as written because a later line went through.
    Status st = xml_write(x.xml, "", 0);
    auto then = [&st](Status next) {
        if (st == 0) st = next;
    };
    then(xml_write(x.xml, "", 3, "<!-- Kommentar -->"));
    then(xml_write(x.xml, x.xml.root.name, 1));
    then(xml_write(x.xml, x.xml.header.name, 1));
    then(xml_write(x.xml, "ovxml_vers", 2, x.xml.version));
    then(xml_write(x.xml, "ovrix_vers", 2, strf("%hd.%hd", x.programVersion[0], x.programVersion[1])));
    then(writeElement(x.xml, "ov_table", std::string_view(x.tableName).substr(0, 4)));
    then(writeElement(x.xml, "ov_cmd", std::string(1, x.commandLetter)));
    then(xml_write(x.xml, "ov_id", 2, strf("%hd", x.scaleNumber)));
    then(xml_write(x.xml, x.xml.header.name, 4));
    // The header's lines went out one by one, each failure its result; the
    // records that follow collect in one buffer, written a buffer at a time
    // and at the close.
    x.xml.buffered = true;
    return st;
}

Status XMLWriteData(Run& run, XmlTransfer& x, std::int16_t step) {
    log_dbg(run, 9, "XMLWriteData: start of XMLWriteData\n");
    log_dbg(run, 9, "XMLWriteData: modus <%hd>\n", step);
    switch (step) {
        case 1: return xml_write(x.xml, x.xml.data.name, 1);
        case 2: {
            const std::size_t n = std::min<std::size_t>({x.s_widx, x.sendBuf.size(), kXmlSendBuffer});
            return writeElement(x.xml, "ov_r", std::string_view(x.sendBuf).substr(0, n));
        }
        case 3: return xml_write(x.xml, x.xml.data.name, 4);
        case 4: {
            Status st = xml_write(x.xml, x.xml.root.name, 4);
            if (st == 0) st = xml_flush(x.xml);
            x.xml.pending.clear();
            const int closed = x.stream.close();
            x.xml.file = nullptr;
            log_dbg(run, 9, "XMLWriteData: file <%s> closed,clerr=%d\n", x.reqName.c_str(), closed);
            if (st != 0) return st;
            return closed == 0 ? kXmlOk : kXmlFileError;
        }
        default: return kXmlOk;
    }
}

Status XMLCheckHeader(Run& run, const std::string& path, std::uint16_t& kind) {
    log_dbg(run, 9, "XMLCheckHeader: start of XMLCheckHeader\n");
    platform::File file = platform::File::open(path, "rb");
    if (!file.isOpen()) {
        const int error = file.errorCode();
        log_dbg(run, 2, "XMLCheckHeader: fopen %s failed [%s]: errno=%d \n", path.c_str(),
                platform::errorText(error).c_str(), error);
        return kTransferFileError;
    }
    XmlState s;
    xml_init(s, &file, path, 0, true, kXmlPlain, "");
    const Status st = xml_read_decl(s);
    if (st == 0) kind = 3;
    const int closed = file.close();
    log_dbg(run, 9, "XMLCheckHeader: file <%s> closed,clerr=%d\n", path.c_str(), closed);
    return st;
}

AnswerHeader readAnswerHeader(XmlState& s) {
    AnswerHeader h;
    XmlText t{19, {}};
    if (xml_read_header(s, "ov_table", t) == 0 && !t.text.empty()) h.table = padTo(t.text, 6);
    t = XmlText{19, {}};
    if (xml_read_header(s, "ov_cmd", t) == 0 && t.text.size() == 1) h.letter = t.text[0];
    t = XmlText{19, {}};
    if (xml_read_header(s, "ov_id", t) == 0 && !t.text.empty()) {
        // Read bounded: a number that no scale number holds is none.
        constexpr std::int32_t kLargestScale = 0xFFFF;
        std::int32_t n = 0;
        bool digits = true;
        for (char c : t.text) {
            if (c < '0' || c > '9' || n > (kLargestScale - (c - '0')) / 10) {
                digits = false;
                break;
            }
            n = n * 10 + (c - '0');
        }
        if (digits) h.scale = n;
    }
    return h;
}

std::string requestName(std::string_view table, int scale, char command, int sequence) {
    std::string name;
    for (std::size_t i = 0; i < 4; ++i) name += lowerCase(nameCharacter(i < table.size() ? table[i] : ' '));
    name += "__";
    name += twoDigits(scale);
    name += '.';
    name += nameCharacter(command);
    name += twoDigits(sequence);
    return name;
}

std::string answerName(std::string_view reqName, char letter) {
    std::string name(reqName.substr(0, kRequestNameLength));
    if (name.size() > 9) name[9] = letter;
    return name;
}

std::vector<std::string> listEntries(std::string_view list, bool stopAtShort) {
    std::vector<std::string> entries;
    std::size_t at = 0;
    while (at < list.size()) {
        // The text of the next line: at most 14 characters before its LF
        // (its CR counts as one of them).
        const std::size_t lf = list.find('\n', at);
        const std::size_t length = std::min<std::size_t>(lf == std::string_view::npos ? list.size() - at : lf - at, 14);
        if (length < kRequestNameLength) {
            if (stopAtShort) break;
            at += length + 1;
            continue;
        }
        std::string entry(list.substr(at, length));
        if (entry.size() < 14) {
            entry.resize(14);
            entry[12] = '\r';
            entry[13] = '\n';
        }
        entries.push_back(std::move(entry));
        at += 14;
    }
    return entries;
}

std::optional<std::string> findAnswer(std::string_view list, std::string_view reqName) {
    if (reqName.size() < kRequestNameLength) return std::nullopt;
    const std::vector<std::string> entries = listEntries(list, false);
    for (const std::string& entry : entries) {
        for (char letter : kAnswerLetters) {
            if (entry == answerName(reqName, letter) + "\r\n") return entry.substr(0, kRequestNameLength);
        }
    }
    return std::nullopt;
}

void FolderListing::add(std::string_view list) {
    if (list.size() <= 13) return;
    for (const std::string& entry : listEntries(list, true)) addEntry(entry);
}

void FolderListing::addEntry(std::string_view entry) {
    const int n = sequenceOf(entry);
    const std::string_view prefix = entry.substr(0, 4);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.prefix == prefix; });
    if (it == m_entries.end()) {
        if (m_entries.size() == kMaxEntries) return;
        m_entries.push_back(Entry{std::string(prefix), n < 0 ? 0 : n, n < 0 ? 0 : n, {}});
        it = m_entries.end() - 1;
    } else if (n >= 0) {
        it->last = n;
        it->lowest = std::min(it->lowest, n);
    }
    if (n >= 0) it->used.set(static_cast<std::size_t>(n));
}

void FolderListing::nextIndex(std::string& name) {
    if (name.size() < kRequestNameLength) name.resize(kRequestNameLength, ' ');
    const std::string_view prefix = std::string_view(name).substr(0, 4);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.prefix == prefix; });
    if (it == m_entries.end()) {
        // The first name of a prefix; the run's next one follows it.
        name.replace(10, 2, "00");
        if (m_entries.size() < kMaxEntries) {
            m_entries.push_back(Entry{std::string(prefix), 0, 0, {}});
            m_entries.back().used.set(0);
        }
        return;
    }
    int next = -1;
    for (int n = it->last + 1; n <= kLimit && next < 0; ++n) {
        if (!it->used.test(static_cast<std::size_t>(n))) next = n;
    }
    for (int n = 0; n <= kLimit && next < 0; ++n) {
        if (!it->used.test(static_cast<std::size_t>(n))) next = n;
    }
    // A folder holds at most 73 names of one list, so a number is free
    // while the run has handed out fewer than the rest; after that the
    // oldest number comes round again.
    if (next < 0) {
        it->used.reset();
        next = it->last + 1 > kLimit ? 0 : it->last + 1;
    }
    it->last = next;
    it->used.set(static_cast<std::size_t>(next));
    name.replace(10, 2, twoDigits(next));
}

}  // namespace ovrix::link
