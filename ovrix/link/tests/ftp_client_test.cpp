// The FTP client library against a real FTP server on loopback: the
// session, the server folders under their backslash names, lists, files,
// refusals with the server's and the system's codes, a data connection
// that drops, and a session log that never shows the password.
#include "ovrix_link/ftp_client.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "ovrix_link_testing/ftp_test_server.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

namespace {

using namespace ovrix::link;
using namespace ovrix_link_testing;

// Gives each test its own server, library and local folder, with two channels attached but none
// connected. Tests call connect() themselves, so that they can prepare files or options first.
class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(withResetPort)) << server.error();
        // The return value is the number of channels now attached, not a status of 0.
        ASSERT_EQ(ftp.fceAttach(2), 2);
        ASSERT_EQ(ftp.fceSetString(0, kFceOptionLogFile, log), 0);
        ASSERT_EQ(ftp.fceSetLocalDir(0, local.path()), 0);
    }
    int connect(int channel = 0) { return ftp.fceConnect(channel, server.host(), kFtpUser, kFtpPassword); }
    // The folder list of the current server folder as the caller sees it.
    std::string list(int channel = 0) {
        std::array<char, 1024> buffer{};
        const int n = ftp.fceGetList(channel, kFceListNames, buffer);
        EXPECT_GE(n, 0);
        // The text is built from the returned length and not up to a NUL, since a list that fills
        // the buffer has none.
        return n < 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    std::string onServer(const char* folder, const std::string& name) {
        // The marker keeps a file that is not there apart from an empty one.
        return platform::readFile(server.folder(folder) + "/" + name).value_or("<missing>");
    }
    void putOnServer(const char* folder, const std::string& name, const std::string& bytes) {
        // A failed ASSERT leaves only this helper; the test itself runs on with the failure
        // recorded.
        ASSERT_TRUE(platform::writeFile(server.folder(folder) + "/" + name, bytes));
    }

    // Must be set before SetUp() runs, which hands it to the server's start.
    bool withResetPort = false;
    FtpTestServer server;
    FtpLibrary ftp;
    vela_testing::TempDir local;
    // Built from local, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    std::string log = local.file("qtr_ftp.log");
};

std::string patterned(std::size_t n) {
    std::string s(n, '\0');
    // Steps of 7 run through all 256 byte values before they repeat: 1, 8, 15 and so on. NUL (at
    // 73), LF (at 111) and CR (at 148) are among them, so a transfer that treats the file as text
    // changes the bytes and is noticed.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

TEST_F(FtpClientTest, SessionThroughTheServerFolders) {
    ASSERT_EQ(connect(), 0);
    std::string address;
    EXPECT_EQ(ftp.fceGetString(0, kFceOptionServerAddress, address, 30), 0);
    // The port that host() carries is not part of the address.
    EXPECT_EQ(address, "127.0.0.1");

    // Up: a request file into the in folder.
    const std::string request = patterned(3000);
    ASSERT_TRUE(platform::writeFile(local.file("ware__03.N07"), request));
    ASSERT_EQ(ftp.fceSetServerDir(0, kInFolder), 0);
    ASSERT_EQ(ftp.fcePutFile(0, "ware__03.N07"), 0);
    EXPECT_EQ(onServer(kInFolder, "ware__03.N07"), request);
    EXPECT_EQ(list(), "ware__03.N07\r\n");

    // Down: the answer from the out folder, then deleted there.
    const std::string answer = patterned(70'000);
    putOnServer(kOutFolder, "ware__03.e07", answer);
    putOnServer(kOutFolder, "plu __01.q00", "x");
    ASSERT_EQ(ftp.fceSetServerDir(0, kOutFolder), 0);
    // The list comes in name order, not in the order the files were put there, and the blank
    // inside a name is kept.
    EXPECT_EQ(list(), "plu __01.q00\r\nware__03.e07\r\n");
    ASSERT_EQ(ftp.fceGetFile(0, "ware__03.e07"), 0);
    EXPECT_EQ(platform::readFile(local.file("ware__03.e07")), answer);
    ASSERT_EQ(ftp.fceDelFile(0, "ware__03.e07"), 0);
    EXPECT_EQ(list(), "plu __01.q00\r\n");

    // The work folder is empty: nothing but the NUL behind nothing.
    ASSERT_EQ(ftp.fceSetServerDir(0, kWorkFolder), 0);
    std::array<char, 16> buffer;
    // Filled with another character first, so that the NUL checked below must come from the call.
    buffer.fill('#');
    EXPECT_EQ(ftp.fceGetList(0, kFceListNames, buffer), 0);
    EXPECT_EQ(buffer[0], '\0');

    // A folder made, a file renamed with the raw commands.
    EXPECT_EQ(ftp.fceMakeServerDir(0, "made"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(server.folder(kWorkFolder) + "/made"));
    ASSERT_EQ(ftp.fceSetServerDir(0, kInFolder), 0);
    // RNFR is answered with an intermediate 350 that asks for the RNTO. fceCommand counts that as
    // success too, and the two must follow each other directly.
    EXPECT_EQ(ftp.fceCommand(0, "RNFR ware__03.N07"), 0);
    EXPECT_EQ(ftp.fceCommand(0, "RNTO ware__03.N08"), 0);
    EXPECT_EQ(list(), "ware__03.N08\r\n");
}

// A file fetched from the scale, and the session log, are never written
// through a link planted under their names.
TEST_F(FtpClientTest, NoWriteThroughAPlantedLink) {
    vela_testing::TempDir elsewhere;
    ASSERT_TRUE(platform::writeFile(elsewhere.file("victim"), "kept"));
    ASSERT_EQ(connect(), 0);
    putOnServer(kOutFolder, "ware__03.e07", "answer bytes");
    ASSERT_EQ(ftp.fceSetServerDir(0, kOutFolder), 0);
    // Two kinds of link: one to a file that exists and must keep its content, and one to a name
    // that does not exist, which an ordinary open for writing would create.
    for (const std::string& target : {elsewhere.file("victim"), elsewhere.file("created")}) {
        std::filesystem::create_symlink(target, local.file("ware__03.e07"));
        EXPECT_EQ(ftp.fceGetFile(0, "ware__03.e07"), kFceLocalFile);
        // The link must still be there: the fetch may neither follow it nor replace it by the
        // file.
        EXPECT_TRUE(std::filesystem::is_symlink(local.file("ware__03.e07")));
        // Removes the link and not its target, and frees the name for the next round.
        std::filesystem::remove(local.file("ware__03.e07"));

        std::filesystem::create_symlink(target, local.file("other.log"));
        EXPECT_EQ(ftp.fceSetString(0, kFceOptionLogFile, local.file("other.log")), kFceLocalFile);
        std::filesystem::remove(local.file("other.log"));
    }
    EXPECT_EQ(platform::readFile(elsewhere.file("victim")).value_or(""), "kept");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("created")));
    // Without the link the file comes.
    ASSERT_EQ(ftp.fceGetFile(0, "ware__03.e07"), 0);
    EXPECT_EQ(platform::readFile(local.file("ware__03.e07")).value_or(""), "answer bytes");
}

TEST_F(FtpClientTest, ListingLongerThanTheBuffer) {
    std::string full;
    for (int i = 0; i < 80; ++i) {
        // The leading zero makes name order the same as number order, so the text built here
        // matches the server's list.
        const std::string name = "ware__03.N" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        putOnServer(kOutFolder, name, "x");
        full += name + "\r\n";
    }
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(ftp.fceSetServerDir(0, kOutFolder), 0);
    std::array<char, 1024> buffer{};
    // 80 names of 12 characters with CR LF make 1,120 bytes. The buffer takes 1,024 of them: 73
    // whole lines (1,022 bytes) and the first two characters of the next.
    EXPECT_EQ(ftp.fceGetList(0, kFceListNames, buffer), 1024);
    EXPECT_NE(buffer.back(), '\0');  // the caller's sign that the list filled it
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), full.substr(0, 1024));
}

TEST_F(FtpClientTest, LoginRefused) {
    // A refusal by the server comes back as its reply code with a minus sign, which keeps it apart
    // from the library's own codes.
    EXPECT_EQ(ftp.fceConnect(0, server.host(), kFtpUser, "wrong"), -530);
    std::string text;
    EXPECT_EQ(ftp.fceErrorText(0, -530, text, 256), 0);
    // Only the start is compared, since the words after the second 530 are the server's own.
    EXPECT_TRUE(text.starts_with("The server refused (530): 530 ")) << text;
    // After a refused login the channel counts as not connected, so the next call fails without a
    // session.
    EXPECT_EQ(ftp.fceSetServerDir(0, kInFolder), kFceNotConnected);
}

TEST_F(FtpClientTest, NothingListening) {
    const std::string host = server.host();
    server.stop();
    // The port was the server's until a moment ago and has no listener now, so the system refuses
    // the connection and no timeout is involved.
    EXPECT_EQ(ftp.fceConnect(0, host, kFtpUser, kFtpPassword), kFceRefused);
}

class FtpResetTest : public FtpClientTest {
protected:
    // The constructor runs before SetUp(), so the inherited set-up already starts the server with
    // its reset port.
    FtpResetTest() { withResetPort = true; }
};

TEST_F(FtpResetTest, ConnectionReset) {
    EXPECT_EQ(ftp.fceConnect(0, "127.0.0.1:" + std::to_string(server.resetPort()), kFtpUser, kFtpPassword), kFceReset);
}

TEST_F(FtpClientTest, RefusalsOfTheServer) {
    ASSERT_EQ(connect(), 0);
    EXPECT_EQ(ftp.fceSetServerDir(0, "\\strande\\edv\\nowhere"), -550);
    ASSERT_EQ(ftp.fceSetServerDir(0, kOutFolder), 0);
    EXPECT_EQ(ftp.fceGetFile(0, "ware__03.e99"), -550);
    // A refused download must not leave an empty local file behind.
    EXPECT_FALSE(std::filesystem::exists(local.file("ware__03.e99")));
    EXPECT_EQ(ftp.fceDelFile(0, "ware__03.e99"), -550);
    // Here the file is missing on the local side, so the library's own code comes back and not a
    // reply of the server.
    EXPECT_EQ(ftp.fcePutFile(0, "not_here"), kFceLocalFile);
    // The session goes on after each refusal.
    putOnServer(kOutFolder, "a.txt", "abc");
    EXPECT_EQ(ftp.fceGetFile(0, "a.txt"), 0);
}

// A data connection closed halfway: the local file is not left half
// written, and an earlier file of that name stays as it was.
TEST_F(FtpClientTest, DroppedDataConnection) {
    // 4 << 20 is 4,194,304 bytes.
    putOnServer(kOutFolder, "drop__03.e07", patterned(4 << 20));
    ASSERT_TRUE(platform::writeFile(local.file("drop__03.e07"), "earlier"));
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(ftp.fceSetServerDir(0, kOutFolder), 0);
    const int code = ftp.fceGetFile(0, "drop__03.e07");
    // Two results are right, depending on what the client learns: -426 is the server's reply for
    // an aborted transfer, kFceIncomplete the library's own finding.
    EXPECT_TRUE(code == -426 || code == kFceIncomplete) << code;
    EXPECT_EQ(platform::readFile(local.file("drop__03.e07")), "earlier");
    // The control connection is still good.
    putOnServer(kOutFolder, "after.txt", "after");
    EXPECT_EQ(ftp.fceGetFile(0, "after.txt"), 0);
}

TEST_F(FtpClientTest, SessionLogNeverShowsThePassword) {
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(ftp.fceSetServerDir(0, kInFolder), 0);
    list();
    // Sent as a raw command and in lower case, to show that the masking does not depend on
    // fceConnect or on the case of the command.
    EXPECT_EQ(ftp.fceCommand(0, "pass " + std::string(kFtpPassword)), -503);  // already logged in
    // The wrong password contains the right one, so the search for kFtpPassword below also catches
    // a refused login that was logged in clear.
    EXPECT_EQ(ftp.fceConnect(0, server.host(), kFtpUser, "wrong-" + std::string(kFtpPassword)), -530);
    ASSERT_EQ(ftp.fceSetString(0, kFceOptionLogFile, ""), 0);  // closes it
    // This read gives the lines with a bare LF, as the searches below expect; the last check reads
    // the bytes as they are on disk.
    const std::string text = platform::readFile(log, true).value_or("");
    EXPECT_NE(text.find("> USER scale\n"), std::string::npos) << text;
    EXPECT_NE(text.find("> PASS ******\n"), std::string::npos) << text;
    EXPECT_NE(text.find("> pass ******\n"), std::string::npos) << text;
    EXPECT_NE(text.find("< 230"), std::string::npos) << text;
    EXPECT_NE(text.find("> CWD \\strande\\edv\\in\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(kFtpPassword), std::string::npos) << text;
    // Text lines of the system: CR LF on disk.
    EXPECT_NE(platform::readFile(log).value_or("").find("> PASS ******\r\n"), std::string::npos);
}

// No argument may end an FTP command line early: CR, LF or NUL anywhere,
// or a path in a file name, is refused before anything is sent.
TEST_F(FtpClientTest, ArgumentsThatCouldCarryACommand) {
    ASSERT_EQ(connect(), 0);
    // The first text would become two commands on the wire, with DELE as the second. The one with
    // the NUL needs its length, or the string would end at "a".
    const std::string bad[] = {"a\r\nDELE x", std::string("a\0b", 3), "a\nb", "a\rb"};
    for (const std::string& b : bad) {
        EXPECT_EQ(ftp.fceSetServerDir(0, b), kFceBadArgument);
        EXPECT_EQ(ftp.fceGetFile(0, b), kFceBadArgument);
        EXPECT_EQ(ftp.fcePutFile(0, b), kFceBadArgument);
        EXPECT_EQ(ftp.fceDelFile(0, b), kFceBadArgument);
        EXPECT_EQ(ftp.fceMakeServerDir(0, b), kFceBadArgument);
        EXPECT_EQ(ftp.fceCommand(0, b), kFceBadArgument);
        EXPECT_EQ(ftp.fceSetLocalDir(0, b), kFceBadArgument);
        // The connects go to channel 1, which is attached but idle, so the session on channel 0
        // stays as it is for the check at the end.
        EXPECT_EQ(ftp.fceConnect(1, server.host(), b, kFtpPassword), kFceBadArgument);
        EXPECT_EQ(ftp.fceConnect(1, server.host(), kFtpUser, b), kFceBadArgument);
    }
    // A file name must be a plain name in the current folder. The backslash is refused here,
    // although fceSetServerDir takes it in the names of the scale's folders.
    for (const char* name : {"../x", "a/b", "..", ".", "", "a\\b", "..\\x"}) {
        EXPECT_EQ(ftp.fceGetFile(0, name), kFceBadArgument) << name;
        EXPECT_EQ(ftp.fcePutFile(0, name), kFceBadArgument) << name;
        EXPECT_EQ(ftp.fceDelFile(0, name), kFceBadArgument) << name;
    }
    // Only a host with an optional numeric port is accepted: a user, a path, a scheme, letters
    // behind the port or a missing host are each refused.
    for (const char* host : {"user@127.0.0.1", "127.0.0.1/x", "127.0.0.1:21x", ":21", "http://127.0.0.1", ""}) {
        EXPECT_EQ(ftp.fceConnect(1, host, kFtpUser, kFtpPassword), kFceBadArgument) << host;
    }
    std::array<char, 8> buffer{};
    EXPECT_EQ(ftp.fceGetList(0, 0, buffer), kFceBadArgument);
    // Nothing of it reached the server, and the session stands.
    ASSERT_EQ(ftp.fceSetServerDir(0, kInFolder), 0);
    // An empty list also shows that no refused fcePutFile left a file in the folder.
    EXPECT_EQ(list(), "");
}

TEST_F(FtpClientTest, ChannelsAndTheirLifetime) {
    // Two channels, two sessions, each in its own folder.
    ASSERT_EQ(connect(0), 0);
    ASSERT_EQ(connect(1), 0);
    putOnServer(kInFolder, "in.txt", "i");
    putOnServer(kOutFolder, "out.txt", "o");
    ASSERT_EQ(ftp.fceSetServerDir(0, kInFolder), 0);
    ASSERT_EQ(ftp.fceSetServerDir(1, kOutFolder), 0);
    EXPECT_EQ(list(0), "in.txt\r\n");
    EXPECT_EQ(list(1), "out.txt\r\n");

    // Two channels are attached, numbered 0 and 1, so 2 is the first number outside.
    EXPECT_EQ(ftp.fceSetServerDir(2, kInFolder), kFceNoChannel);
    EXPECT_EQ(ftp.fceSetServerDir(-1, kInFolder), kFceNoChannel);
    // Attaching again keeps the sessions; at most 32 channels.
    EXPECT_EQ(ftp.fceAttach(40), kFceMaxChannels);
    EXPECT_EQ(list(0), "in.txt\r\n");
    // Channel 31 is the last of the 32. The different code shows that it now exists and merely has
    // no session.
    EXPECT_EQ(ftp.fceSetServerDir(31, kInFolder), kFceNotConnected);

    // An ended connection comes back with a new connect.
    EXPECT_EQ(ftp.fceAbort(0), 0);
    EXPECT_EQ(ftp.fceSetServerDir(0, kInFolder), kFceNotConnected);
    ASSERT_EQ(connect(0), 0);
    // A new session starts in the root folder and not where the old one stood, so the list shows
    // the three server folders, whose backslashes are part of their names.
    EXPECT_EQ(list(0), std::string(kInFolder) + "\r\n" + kOutFolder + "\r\n" + kWorkFolder + "\r\n");
    ASSERT_EQ(ftp.fceSetServerDir(0, kInFolder), 0);
    EXPECT_EQ(list(0), "in.txt\r\n");

    EXPECT_EQ(ftp.fceRelease(), 0);
    EXPECT_EQ(ftp.fceSetServerDir(0, kInFolder), kFceNoLibrary);
    // Ending a connection succeeds even after the release, so clean-up code need not know how far
    // things got.
    EXPECT_EQ(ftp.fceAbort(0), 0);
}

TEST_F(FtpClientTest, ActiveDataConnections) {
    // With passive mode off, the client listens and the server connects back for each list or
    // file. The option is set before the connect, and both a list and a download are tried.
    ASSERT_EQ(ftp.fceSetInteger(0, kFceOptionPassive, 0), 0);
    ASSERT_EQ(connect(), 0);
    putOnServer(kOutFolder, "a.txt", "active");
    ASSERT_EQ(ftp.fceSetServerDir(0, kOutFolder), 0);
    EXPECT_EQ(list(), "a.txt\r\n");
    ASSERT_EQ(ftp.fceGetFile(0, "a.txt"), 0);
    EXPECT_EQ(platform::readFile(local.file("a.txt")), "active");
}

TEST(FtpLibraryAlone, OptionsAndTexts) {
    FtpLibrary ftp;
    std::string text;
    // Before the first attach there are no channels, and the calls fail with kFceNoLibrary; only
    // fceAbort succeeds, as it has nothing to end.
    EXPECT_EQ(ftp.fceSetInteger(0, kFceOptionPassive, 1), kFceNoLibrary);
    EXPECT_EQ(ftp.fceConnect(0, "127.0.0.1", "u", "p"), kFceNoLibrary);
    EXPECT_EQ(ftp.fceAbort(0), 0);
    // Asking for 0 channels still gives one.
    ASSERT_EQ(ftp.fceAttach(0), 1);
    EXPECT_EQ(ftp.fceSetInteger(0, kFceOptionConnectTimeout, 10000), 0);
    EXPECT_EQ(ftp.fceSetInteger(0, kFceOptionBlockingConnect, 0), 0);
    EXPECT_EQ(ftp.fceSetInteger(0, 99, 0), kFceBadArgument);
    EXPECT_EQ(ftp.fceSetString(0, 99, "x"), kFceBadArgument);
    vela_testing::TempDir dir;
    // Folders missing on the way to the log file are not created.
    EXPECT_EQ(ftp.fceSetString(0, kFceOptionLogFile, dir.file("no/such/folder/log")), kFceLocalFile);
    EXPECT_EQ(ftp.fceSetString(0, kFceOptionLogFile, dir.file("qtr_ftp.log")), 0);
    EXPECT_EQ(ftp.fceGetString(0, kFceOptionLogFile, text, 256), 0);
    EXPECT_EQ(text, dir.file("qtr_ftp.log"));
    EXPECT_EQ(ftp.fceGetString(0, kFceOptionLogFile, text, 4), 0);
    // The size counts the closing NUL, so 4 leaves room for three characters. The cut is no error.
    EXPECT_EQ(text, dir.file("qtr_ftp.log").substr(0, 3));
    EXPECT_EQ(ftp.fceGetLocalDir(0, text), 0);
    EXPECT_EQ(text, "");

    struct Row {
        int code;
        const char* text;
    };
    // No server has replied on this channel, so the text for -550 ends after the number; in
    // LoginRefused the server's own line follows it. An unknown code is named in the text instead
    // of failing the call.
    const Row rows[] = {
        {kFceRefused, "The connection was refused"},
        {kFceReset, "The connection was reset by the server"},
        {kFceNotConnected, "The channel is not connected"},
        {-550, "The server refused (550)"},
        {-77, "Unknown FTP library code -77"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ftp.fceErrorText(0, r.code, text, 256), 0);
        EXPECT_EQ(text, r.text);
    }
    EXPECT_EQ(ftp.fceErrorText(0, kFceRefused, text, 5), 0);
    EXPECT_EQ(text, "The ");
}

// Callers that use ftpLibrary() share one object, and with it its channels and their sessions.
TEST(FtpLibraryAlone, TheProgramHasOneLibrary) { EXPECT_EQ(&ftpLibrary(), &ftpLibrary()); }

}  // namespace
