/*
 * Runs the tests' FTP server as a Python child process and supplies the answers it gives in the
 * scale's place. start() builds the command line, waits for the child's port line and keeps the
 * two ports that host() and the accessors hand out; stop() ends the child. setAnswer() writes into
 * the folder the child was told of at start, and scaleAnswerFile() makes the bytes of such a file.
 * answerDelayMs is read in start(), so a later change does not reach a running child.
 */
#include "ovrix_link_testing/ftp_test_server.h"

#include <cstdio>

#include "ovrix_link/xml.h"
#include "platform/file.h"

namespace ovrix_link_testing {

namespace {
constexpr std::uint32_t kStartWaitMs = 15'000;
constexpr std::uint32_t kStopWaitMs = 5'000;
}  // namespace

bool FtpTestServer::start(bool resetPort) {
    std::vector<std::string> argv = {"/usr/bin/python3", OVRIX_FTP_TEST_SERVER, "--root",    m_root.path(), "--user",
                                     kFtpUser,           "--password",          kFtpPassword};
    if (resetPort) argv.push_back("--reset");
    // The delay goes over in seconds; the division by 1000.0 keeps the fraction, so 50 ms becomes
    // "0.050000" and not 0.
    argv.insert(argv.end(), {"--answers", m_answers.path(), "--answer-delay", std::to_string(answerDelayMs / 1000.0)});
    if (!m_child.start(argv)) {
        m_error = "the FTP test server did not start";
        return false;
    }
    // Its one line, whole: "PORT <n> RESET <n>" and the line end.
    auto listening = [this] {
        // The line end is looked for behind "PORT ", because output can arrive in pieces and
        // sscanf would take the "PORT 40" of a cut "PORT 40123" for a whole number.
        const std::size_t at = m_child.output().find("PORT ");
        return at != std::string::npos && m_child.output().find('\n', at) != std::string::npos;
    };
    // Waits in slices for output that never comes, reading what does.
    constexpr std::uint32_t kSlice = 100;
    // Slices are counted, not clock time: 15,000 / 100 allows at most 150 turns.
    for (std::uint32_t waited = 0; !listening() && waited < kStartWaitMs; waited += kSlice)
        m_child.waitForOutput("\x01", kSlice);
    if (!listening()) {
        m_error = "the FTP test server did not listen: " + m_child.output();
        stop();
        return false;
    }
    unsigned port = 0, reset = 0;
    const std::string& out = m_child.output();
    const std::size_t at = out.find("PORT ");
    // Both numbers must be there, also when no reset port was asked for.
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "PORT %u RESET %u", &port, &reset) != 2) {
        m_error = "the FTP test server said: " + out;
        stop();
        return false;
    }
    m_port = static_cast<std::uint16_t>(port);
    m_resetPort = static_cast<std::uint16_t>(reset);
    return true;
}

void FtpTestServer::stop() {
    // A child that has already ended is left alone, so the destructor may follow a test's own
    // stop().
    if (m_child.running()) {
        m_child.sendBreak(platform::BreakSignal::Terminate);
        m_child.wait(kStopWaitMs);
    }
}

std::string scaleAnswerFile(const std::string& table, char letter, int scale,
                            const std::vector<std::vector<std::string>>& telegrams) {
    using namespace ovrix::link;
    vela_testing::TempDir dir;
    const std::string path = dir.file("answer.xml");
    platform::File file = platform::File::open(path, "w+b");
    XmlState s;
    xml_init(s, &file, "answer.xml", 0, false, kXmlPlain, "1.0");
    auto element = [&](const char* name, const std::string& value) {
        XmlText t{kXmlMaxElementText, value};
        xml_escape(t);
        xml_write(s, name, 2, t.text);
    };
    xml_write(s, "", 0);
    xml_write(s, "", 3, "<!-- Kommentar -->");
    xml_write(s, s.root.name, 1);
    xml_write(s, s.header.name, 1);
    xml_write(s, "ovxml_vers", 2, "1.0");
    xml_write(s, "ovrix_vers", 2, "9.62");
    // Trailing blanks go: "PLU " is written as "PLU". For a name of blanks alone, npos + 1 wraps
    // to 0 and the text is empty.
    element("ov_table", table.substr(0, table.find_last_not_of(' ') + 1));
    element("ov_cmd", std::string(1, letter));
    element("ov_id", std::to_string(scale));
    xml_write(s, s.header.name, 4);
    xml_write(s, s.data.name, 1);
    for (const std::vector<std::string>& telegram : telegrams) {
        std::string text;
        // The last field gets its ESC too, and an empty field is a lone ESC, so the number of ESC
        // bytes is the number of fields.
        for (const std::string& field : telegram) text += field + '\x1b';
        element("ov_r", text);
    }
    xml_write(s, s.data.name, 4);
    xml_write(s, s.root.name, 4);
    // Closed before the path is read again, so that what was written is in the file by then.
    file.close();
    return platform::readFile(path).value_or(std::string());
}

// The file name is the key of the answer: "PLU", 'N' and 'e' give "plu__N.e". A short prefix is
// filled up with underscores, a longer one cut to four characters, and the two letters keep their
// case.
bool FtpTestServer::setAnswer(std::string_view tablePrefix, char requestLetter, char answerLetter,
                              const std::string& bytes) {
    std::string key;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = i < tablePrefix.size() ? tablePrefix[i] : ' ';
        key += c == ' ' ? '_' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    key += '_';
    key += requestLetter;
    key += '.';
    key += answerLetter;
    return platform::writeFile(m_answers.file(key), bytes);
}

std::string FtpTestServer::host() const { return "127.0.0.1:" + std::to_string(m_port); }

}  // namespace ovrix_link_testing
