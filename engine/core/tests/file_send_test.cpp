// The file send against kqsim: command files in their line-end forms with
// golden response files, the three entries (QkQVelaSendFile's body,
// QVLETHNET's body and "-SENDFILE="), and their refusals.
#include "engine/file_send.h"

#include <gtest/gtest.h>

#include "engine/connections.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine_test_support.h"
#include "link_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

// A missing golden file comes back as a text naming it, so a comparison with an empty response
// fails instead of passing by accident.
std::string golden(const std::string& name) {
    return platform::readFile(std::string(ENGINE_TEST_DATA) + "/file_send/" + name).value_or("<missing " + name + ">");
}

// The lines of the command fixture, without line ends: a turnover read, an
// empty line, an unknown ID, a control write, a line that does not convert,
// a record of 332 with its password, and the turnover read again.
const std::vector<std::string> kCommandLines = {
    "00040900020000004",
    "",
    "099990002000000",
    "0008170001000100"
    "001"
    "Etikett-Text1"
    "0042",
    "0004090002",
    "00040900020000009",
};

class FileSendTest : public ::testing::Test {
protected:
    // installDefaultIni points the engine's data folder at the standard one. The ini created at
    // the end belongs to m_dir, the work folder that send() passes along, and is the one
    // setWorkLogLevel edits.
    void SetUp() override {
        engine_testing::installDefaultIni();
        m_net = linktest::startNetwork({.scales = 1});
        ASSERT_TRUE(m_net);
        // The value is stored low byte first: 0xD2 + 0x04 * 256 = 1234, which the tests below
        // expect back as the eleven digits 00000001234.
        std::vector<std::uint8_t> d(9);
        d[0] = 4;
        d[1] = 0xD2;  // 1234
        d[2] = 0x04;
        m_net->putRecord(1, {409, 1, d});
        ASSERT_EQ(engine::createDefaultIni(eng(), m_dir.file("kQVela.ini")), -1);
    }
    // Runs before m_net is destroyed, so the engine lets go of its connections while the simulated
    // scales still exist.
    void TearDown() override { engine_testing::closeConnectionsAtOnce(); }
    // Writes the bytes unchanged, so the caller decides the line ends. The printed text is kept in
    // m_stdout; response() reads the default response name, so a test that passes another name
    // must read that file itself.
    std::int32_t send(const std::string& commandBytes, const std::string& response = "rsp.kqf") {
        engine_testing::writeBytes(m_dir.file("cmd.kqf"), commandBytes);
        testing::internal::CaptureStdout();
        const std::int32_t state =
            engine::xESendFile(eng(), m_dir.file("cmd.kqf").c_str(), m_dir.file(response).c_str(), m_dir.path().c_str(),
                               m_net->baseAddress().c_str());
        m_stdout = testing::internal::GetCapturedStdout();
        return state;
    }
    // With last set to false the final line stays open: a and b joined with LF give "a\nb" instead
    // of "a\nb\n".
    static std::string joined(const std::vector<std::string>& l, const std::string& end, bool last = true) {
        std::string s;
        for (std::size_t i = 0; i < l.size(); ++i) s += l[i] + (i + 1 < l.size() || last ? end : "");
        return s;
    }
    // Must run before the send whose log is examined. A failed ASSERT here leaves this helper but
    // not the calling test.
    void setWorkLogLevel(int level) {
        std::string ini = engine_testing::fileBytes(m_dir.file("kQVela.ini"));
        const std::size_t at = ini.find("log_level=");
        ASSERT_NE(at, std::string::npos) << ini;
        // The old value ends at the next CR, so this relies on the ini having CR LF line ends;
        // without a CR the replacement would swallow the rest of the file.
        ini.replace(at, ini.find('\r', at) - at, "log_level=" + std::to_string(level));
        engine_testing::writeBytes(m_dir.file("kQVela.ini"), ini);
    }
    // A missing file also reads as "", so an empty result does not prove that the response file
    // was created.
    std::string response() { return engine_testing::fileBytes(m_dir.file("rsp.kqf")); }

    vela_testing::TempDir m_dir;
    std::unique_ptr<kqsim::Network> m_net;
    std::string m_stdout;
};

TEST_F(FileSendTest, EveryLineEndFormGivesTheGoldenResponse) {
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"CR LF", joined(kCommandLines, "\r\n")},
        {"LF only", joined(kCommandLines, "\n")},
        {"no last line end", joined(kCommandLines, "\r\n", false)},
    };
    // One golden file serves all three forms: neither the line end of the commands nor a missing
    // last one may change the response bytes.
    for (const auto& f : forms) {
        EXPECT_EQ(send(f.bytes), 0) << f.name;
        EXPECT_EQ(response(), golden("mixed.rsp")) << f.name;
        EXPECT_NE(m_stdout.find("Done 0\n"), std::string::npos) << f.name;
    }
    // Each send wrote the control record.
    EXPECT_EQ(m_net->records(1, 817, 1).size(), 3u);
}

TEST_F(FileSendTest, AnArticleWrittenByOneLineIsReadBackByTheNext) {
    // Line 1 writes article 42 (control word 0000), line 2 reads it by its
    // key (0002): the read's answer carries every field the write sent.
    const std::string commands = golden("write_read.kqf");
    EXPECT_EQ(send(commands), 0);
    EXPECT_EQ(response(), golden("write_read.rsp"));
    ASSERT_EQ(m_net->records(1, 207, 1).size(), 1u);
    const std::string written = commands.substr(0, commands.find("\r\n"));
    // Skips the write's own answer line. What remains still carries its CR LF, which is why the
    // comparison below adds one to the written line.
    const std::string answer = response().substr(response().find("\r\n") + 2);
    EXPECT_EQ(answer.substr(0, 10), "1002070002");
    // The first 16 characters are left out because the two lines differ there, for instance in the
    // control word (0000 against 0002); the fields after them must match exactly.
    EXPECT_EQ(answer.substr(16), written.substr(16) + "\r\n");
}

// Compare the unknown ID in the next test, which adds no line at all: a known record without an
// answer still takes up its line in the response.
TEST_F(FileSendTest, ALineWithoutAnAnswerLeavesAnEmptyLineNotThePreviousAnswer) {
    // Record 6 is known but lies outside every range: nothing answers it.
    EXPECT_EQ(send("00040900020000004\n0000060002000100\n"), 0);
    const std::string r = response();
    EXPECT_EQ(r.substr(r.find("\r\n") + 2), "\r\n");
}

// A file without any bytes is an error (-1), while one holding just an unknown ID and an empty
// line succeeds with 0; both leave no response text.
TEST_F(FileSendTest, EmptyAndUnknownOnlyFiles) {
    EXPECT_EQ(send(""), -1);
    EXPECT_EQ(response(), "");
    EXPECT_EQ(m_stdout, "Done -1\n");
    EXPECT_EQ(send("099990002000000\n\n"), 0);
    EXPECT_EQ(response(), "");
}

// Code -3 stands for a response file that cannot be used, whether its name is empty or its folder
// is missing; -4 stands for a missing command file, and then no response file may appear.
TEST_F(FileSendTest, RefusalsOfTheSendEntry) {
    engine_testing::writeBytes(m_dir.file("cmd.kqf"), "00040900020000004\n");
    const std::string cmd = m_dir.file("cmd.kqf");
    EXPECT_EQ(engine::xESendFile(eng(), cmd.c_str(), "", m_dir.path().c_str(), ""), -3);
    EXPECT_EQ(
        engine::xESendFile(eng(), m_dir.file("none.kqf").c_str(), m_dir.file("r").c_str(), m_dir.path().c_str(), ""),
        -4);
    EXPECT_FALSE(platform::pathExists(m_dir.file("r")));
    // A response file in a folder that does not exist.
    EXPECT_EQ(engine::xESendFile(eng(), cmd.c_str(), m_dir.file("no/r").c_str(), m_dir.path().c_str(),
                                 m_net->baseAddress().c_str()),
              -3);
    EXPECT_EQ(eng().config.last_error, engine::kErrFileNotFound);
}

TEST_F(FileSendTest, SwitchTextOfTheSendOnlyEntry) {
    engine_testing::writeBytes(m_dir.file("cmd.kqf"), "00040900020000004\n");
    // The address comes from the configuration here.
    engine_testing::setIniKey("general", "ip_offset", m_net->baseAddress());
    const std::string ok = "-i" + m_dir.file("cmd.kqf") + " -o" + m_dir.file("rsp.kqf");
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine::xEVlethnet(eng(), ok.c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(response(),
              "10040900020000004"
              "00000001234"
              "00000000000"
              "00000000000"
              "00000000000\r\n");
    // Text without the switches is refused with last_error left at 0. The other rows set the
    // command line error: no -o, the switches in reverse order, an empty -i, and a response name
    // of 254 characters with its folder still in front.
    const struct {
        std::string text;
        std::int32_t lastError;
    } refused[] = {
        {"x", 0},
        {"-i" + m_dir.file("cmd.kqf"), engine::kErrNotValidCommandLine},
        {"-o" + m_dir.file("rsp.kqf") + " -i" + m_dir.file("cmd.kqf"), engine::kErrNotValidCommandLine},
        {"-i -o" + m_dir.file("rsp.kqf"), engine::kErrNotValidCommandLine},
        {"-i" + m_dir.file("cmd.kqf") + " -o" + m_dir.file(std::string(254, 'r')), engine::kErrNotValidCommandLine},
    };
    for (const auto& r : refused) {
        // Cleared on every pass, or the error of the row before could satisfy the check for this
        // one.
        eng().config.last_error = 0;
        EXPECT_EQ(engine::xEVlethnet(eng(), r.text.c_str()), -1) << r.text;
        EXPECT_EQ(eng().config.last_error, r.lastError) << r.text;
    }
}

TEST_F(FileSendTest, SendFileCommandNeedsAnOpenLayerAndAValue) {
    engine_testing::writeBytes(m_dir.file("cmd.kqf"), "00040900020000004\n");
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*m_net)), 0);
    const std::string value =
        "C" + m_dir.file("cmd.kqf") + ";R" + m_dir.file("rsp.kqf") + ";W" + m_dir.path() + ";I" + m_net->baseAddress();
    testing::internal::CaptureStdout();
    EXPECT_STREQ(engine::xESendCmd(eng(), "-SENDFILE=" + value), "0");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(response(),
              "10040900020000004"
              "00000001234"
              "00000000000"
              "00000000000"
              "00000000000\r\n");
    // The send closed the connections: a second one needs a new open.
    EXPECT_STREQ(engine::xESendCmd(eng(), "-SENDFILE=" + value), "Ethernet Open Error");
    // The layer is closed by now, yet the answer is about the parameters, so an empty value is
    // refused before the connection is looked at.
    EXPECT_STREQ(engine::xESendCmd(eng(), "-SENDFILE="), "no valid parameters");
}

TEST_F(FileSendTest, CommandLinesOfTheWirelessRecordReachTheLogMasked) {
    setWorkLogLevel(3);
    // 16 characters of header and 329 zeros make 345. The secret then replaces six zeros at offset
    // 82, so the length stays the same.
    std::string secret = "0003320001000100" + std::string(345 - 16, '0');
    secret.replace(82, 6, "Geheim");
    send(secret + "\n");
    const std::string log = engine_testing::fileBytes(m_dir.file("VelaX.Log"));
    // Proves that the command line was logged at all; without this, an empty or missing log would
    // pass the masking check that follows.
    EXPECT_NE(log.find("CmdStr: 000332"), std::string::npos) << log;
    EXPECT_EQ(log.find("Geheim"), std::string::npos) << log;
}

}  // namespace
