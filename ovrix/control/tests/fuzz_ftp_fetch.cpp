// Fuzz target: a whole FTP fetch ("/cmdH" on link kind 5) against a server
// and scale whose answer files come from the fuzzer: the FTP client library
// is a stand-in that lists, hands out and takes files as the script says,
// without a network. The command must end within the budget of
// fuzz_command.h and leave a table file whose count is that of its whole
// records.
//
// Variant byte: bit 0 the connection is set up (program-information file),
// bit 1 the table file is there (no attribute request), bit 2 the modifier
// x, bits 3-4 the retry count (0 to 2).
//
// Script: one answer per request file that goes up, in turn: a flags byte,
// then the answer file with a 16-bit length in front. Flags: bits 0-2 the
// answer letter ("eEzZqQ", 6 and 7 none the program looks for); bit 3 the
// answer shows only after as many looks as the next byte says; bit 4 its
// fetch ends early; bit 5 the upload of the request is refused; bit 6 its
// removal from the server is refused; bit 7 it never shows. Without a
// script left no answer shows.
#include "fuzz_command.h"

namespace {

struct Answer {
    std::uint8_t flags = 0x80;
    int looks = 0;
    std::string name;
    std::string bytes;
};

class ScriptedServer : public vela_fuzz::FtpStandIn {
public:
    void start(ovrix_fuzz::Script* script) {
        m_script = script;
        m_answer = Answer{};
        m_folder.clear();
    }
    int fceSetServerDir(int, const std::string& folder) override {
        m_folder = folder;
        return 0;
    }
    int fceGetList(int, int, std::span<char> buffer) override {
        std::string list;
        if (m_folder == "\\strande\\edv\\out" && (m_answer.flags & 0x80) == 0 && m_answer.looks-- <= 0)
            list = "ware__01.e00\r\n" + m_answer.name + "\r\n";
        const std::size_t n = std::min(list.size(), buffer.size());
        std::copy_n(list.begin(), n, buffer.begin());
        if (n < buffer.size()) buffer[n] = '\0';
        return static_cast<int>(n);
    }
    int fceGetFile(int, const std::string& name) override {
        if ((m_answer.flags & 0x80) != 0 || name != m_answer.name) return -550;
        if ((m_answer.flags & 0x10) != 0) return ovrix::link::kFceIncomplete;
        platform::writeFile(name, m_answer.bytes);
        return 0;
    }
    int fcePutFile(int, const std::string& name) override {
        // Each request that goes up gets the next answer of the script.
        m_answer = Answer{};
        if (m_script != nullptr && !m_script->done()) {
            m_answer.flags = m_script->byte();
            if ((m_answer.flags & 0x08) != 0) m_answer.looks = m_script->byte();
            m_answer.bytes = m_script->piece();
        }
        if ((m_answer.flags & 0x20) != 0) return -550;
        const std::uint8_t which = m_answer.flags & 7;
        m_answer.name = name;
        if (m_answer.name.size() > 9) m_answer.name[9] = which < 6 ? "eEzZqQ"[which] : 'x';
        return 0;
    }
    int fceDelFile(int, const std::string&) override { return (m_answer.flags & 0x40) != 0 ? -550 : 0; }
    int fceErrorText(int, int code, std::string& text, int) override {
        text = "code " + std::to_string(code);
        return 0;
    }

private:
    ovrix_fuzz::Script* m_script = nullptr;
    Answer m_answer;
    std::string m_folder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static ovrix_fuzz::CommandClock clock;
    static platform::ScopedClock guard(clock);
    static ScriptedServer server;
    const std::uint8_t variant = data[0];
    ovrix_fuzz::Script script(std::span(data + 1, size - 1));
    ovrix_fuzz::folder();
    ovrix_fuzz::emptyFolder();
    ovrix_fuzz::writeDevice([&](ovrix::DevfRec& d) {
        d.PROT = 5;
        d.MOST = 1;
        d.DEVI = "127.0.0.1:2121";
        d.FUSR = "scale";
        d.PTXT = "secret";
        d.PFTI = 1;
        d.RCMD = static_cast<std::int16_t>(((variant >> 3) & 3) % 3);
    });
    if ((variant & 1) != 0) ovrix_fuzz::writeProgramInformation();
    if ((variant & 2) != 0) tables_testing::writeTable("plst.qt", ovrix_fuzz::articles(3));
    server.start(&script);
    ovrix_fuzz::runCommand(
        clock, {"/devfdev.dat", (variant & 4) != 0 ? "/cmdHx" : "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}, server);
    server.start(nullptr);
    ovrix_fuzz::checkTableFile("plst.qt");
    return 0;
}
