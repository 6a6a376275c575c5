// Port access against real lines: a pseudo-terminal for the COM device, a
// loopback socket for the TCP line, and recording stand-ins for the FTP
// client library, the network diagnosis and the modem lines. Waits run on
// the fake clock of the fixture.
#include "ovrix_link/port.h"

#include <array>
#include <vector>

#include "ovrix_run/logs.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/net.h"
#include "platform/serial.h"
#include "platform/winsock_errors.h"
#include "vela_testing/refusing_port.h"

namespace {

using ovrix::link::Opening;
using ovrix::link::Port;

constexpr int kWaitMs = 2000;

// The bound of a wait of the test's own peers, in real time.
platform::Deadline soon() { return platform::Deadline::in(kWaitMs, platform::systemClock()); }

std::vector<std::uint8_t> patterned(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}

// Reads exactly n bytes from a stream (bounded).
std::vector<std::uint8_t> readAll(platform::Stream& s, std::size_t n) {
    // One read may bring fewer bytes than asked for, so reading goes on until n have arrived. An
    // error or the deadline ends the loop, and the shorter result makes the caller's comparison
    // fail instead of blocking the test.
    std::vector<std::uint8_t> got(n);
    std::size_t have = 0;
    while (have < n) {
        const platform::IoResult r = s.read(std::span(got).subspan(have), soon());
        if (!r.ok()) break;
        have += r.bytes;
    }
    got.resize(have);
    return got;
}

TEST(PortKinds, OpeningAndBytesFollowLineAndLinkKind) {
    struct Row {
        std::uint16_t line;
        std::uint8_t link;
        Opening opening;
        bool socket;
    };
    const Row rows[] = {
        {1, 4, Opening::Ftp, false},
        {1, 2, Opening::ComDevice, false},
        {2, 1, Opening::Socket, true},
        {2, 4, Opening::Socket, true},
        {3, 1, Opening::Socket, true},
        {3, 2, Opening::ComDevice, false},
        {3, 4, Opening::Ftp, true},
        {3, 5, Opening::Ftp, true},
        {4, 4, Opening::Ftp, true},
        {4, 1, Opening::Socket, true},
        {7, 4, Opening::Ftp, false},
        {0, 2, Opening::ComDevice, false},
        // Link kind 5 connects as kind 4 does.
        {1, 5, Opening::Ftp, false},
        {2, 5, Opening::Socket, true},
        {4, 5, Opening::Ftp, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ovrix::link::openingOf(r.line, r.link), r.opening) << r.line << "/" << int(r.link);
        EXPECT_EQ(ovrix::link::bytesBySocket(r.line, r.link), r.socket) << r.line << "/" << int(r.link);
    }
}

TEST(PortKinds, LineSettingsFromTheLinkConfiguration) {
    ovrix::EdvConf c;
    c.baudrate = 19200;
    // Values outside the known ones fall back to a usable setting: parity 'x' becomes 'n' and 3
    // stop bits become 1. Baud rate and data bits are taken over as they are.
    c.parity = 'x';
    c.stopbits = 3;
    c.databits = 7;
    c.flowControl = 2;
    platform::SerialSettings s = ovrix::link::serialSettingsOf(c);
    EXPECT_EQ(s.baud, 19200u);
    EXPECT_EQ(s.parity, 'n');
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_EQ(s.dataBits, 7);
    EXPECT_EQ(s.flow, platform::FlowControl::RtsCts);
    c.parity = 'o';
    c.stopbits = 2;
    c.flowControl = 1;
    s = ovrix::link::serialSettingsOf(c);
    EXPECT_EQ(s.parity, 'o');
    EXPECT_EQ(s.stopBits, 2);
    EXPECT_EQ(s.flow, platform::FlowControl::None);
}

// A pseudo-terminal has no modem lines of its own, so this object takes the calls and keeps the
// resulting state for the tests.
class RecordingLines : public platform::ModemLines {
public:
    int status(int, unsigned& lines) override {
        lines = 0;
        return 0;
    }
    int set(int, unsigned lines, bool on) override {
        raised = on ? (raised | lines) : (raised & ~lines);
        ++calls;
        return 0;
    }
    // DTR starts as raised, so that a test can tell a line that was dropped from one that was
    // never touched.
    unsigned raised = platform::kLineDtr;
    int calls = 0;
};

class ComPort : public ovrix_testing::RunFixture {
protected:
    ComPort() {
        // The lines must be in place before a port is opened, since from here on they receive the
        // calls meant for the device.
        platform::setModemLines(&lines);
        pty = platform::PseudoTerminal::open();
        run.conf._modart = 1;
        run.conf._prot = 2;
        channel.ddId = pty.devicePath();
    }
    // The pointer is global and outlives the fixture; left set, it would point to a destroyed
    // object in the next test.
    ~ComPort() override { platform::setModemLines(nullptr); }

    RecordingLines lines;
    platform::PseudoTerminal pty;
    ovrix::EdvChan channel;
    Port port{run};
};

TEST_F(ComPort, OpensConfiguresAndMovesBytes) {
    run.edvConf.baudrate = 19200;
    run.edvConf.stopbits = 2;
    run.edvConf.flowControl = 2;
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    ASSERT_TRUE(port.isOpen());
    // Opening only gets the device; the settings from the link configuration take effect in this
    // second call.
    ASSERT_EQ(port.init_dfue_hd(), 0);
    const auto now = port.serial()->current();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->baud, 19200u);
    EXPECT_EQ(now->stopBits, 2);
    EXPECT_EQ(now->flow, platform::FlowControl::RtsCts);
    EXPECT_EQ(lines.raised, platform::kLineRts | platform::kLineDtr);

    const std::vector<std::uint8_t> out = patterned(300);
    EXPECT_EQ(port.os_write(out), 300);
    EXPECT_EQ(readAll(pty, 300), out);

    const std::vector<std::uint8_t> in = patterned(40);
    ASSERT_TRUE(pty.write(in, soon()).ok());
    std::array<std::uint8_t, 64> buffer{};
    int n = 0;
    // os_read returns what is there, possibly 0, so the test collects until all 40 bytes have
    // come. Only a negative result is a failure.
    while (n < 40) {
        const int r = port.os_read(std::span(buffer).subspan(static_cast<std::size_t>(n)));
        ASSERT_GE(r, 0);
        n += r;
    }
    EXPECT_TRUE(std::equal(in.begin(), in.end(), buffer.begin()));
}

TEST_F(ComPort, ReadWithNothingThereTakesTwentyMillisecondsOfTheClock) {
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    ASSERT_EQ(port.init_dfue_hd(), 0);
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(port.os_read(buffer), 0);
    // The wait runs on the fixture's clock, so the 20 ms are exact and cost no real time.
    EXPECT_EQ(clock.millis(), 20u);
}

TEST_F(ComPort, WithoutHandshakeRtsAndDtrDrop) {
    run.edvConf.flowControl = 1;
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    ASSERT_EQ(port.init_dfue_hd(), 0);
    // Both lines have to go, including DTR, which the recorder started with.
    EXPECT_EQ(lines.raised, 0u);
    EXPECT_EQ(port.serial()->current()->flow, platform::FlowControl::None);
}

TEST_F(ComPort, EndRestoresTheLineAsItWas) {
    platform::SerialPort probe = platform::SerialPort::open(pty.devicePath());
    // The speed is set through a separate port first. It survives the close because the fixture
    // keeps the other end of the pseudo-terminal open, so 4800 is the state that endehdlc() has to
    // bring back after 115200.
    ASSERT_TRUE(probe.configure({4800, 8, 'n', 1, platform::FlowControl::None}));
    probe.close();
    run.edvConf.baudrate = 115200;
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    ASSERT_EQ(port.init_dfue_hd(), 0);
    port.endehdlc();
    EXPECT_FALSE(port.isOpen());
    probe = platform::SerialPort::open(pty.devicePath());
    ASSERT_TRUE(probe.valid());
    EXPECT_EQ(probe.current()->baud, 4800u);
}

TEST_F(ComPort, SpeedWithoutTermiosConstantIsASetupError) {
    run.edvConf.baudrate = 14400;
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    // The device opens without regard to the speed; the error comes only when the line is set up.
    EXPECT_EQ(port.init_dfue_hd(), ovrix::kComSetupError);
}

TEST_F(ComPort, ModemReadsWithinItsTimeAndWrites) {
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    ASSERT_EQ(port.init_dfue_hd(), 0);
    const std::array<std::uint8_t, 4> ok{'O', 'K', '\r', '\n'};
    ASSERT_TRUE(pty.write(ok, soon()).ok());
    std::array<std::uint8_t, 32> buffer{};
    // The length goes in as the room in the buffer and comes back as the number of bytes read,
    // here 4 of 32.
    std::uint16_t length = 32;
    EXPECT_EQ(port.com_reos(buffer, length, 50), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(buffer[1], 'K');
    // The 50 passed to com_reos amounts to 500 ms, and the whole time passes although the answer
    // was there from the start.
    EXPECT_EQ(clock.millis(), 500u);

    const std::array<std::uint8_t, 4> at{'A', 'T', 'Z', '\r'};
    EXPECT_EQ(port.com_write(at), 0);
    EXPECT_EQ(readAll(pty, 4), std::vector<std::uint8_t>(at.begin(), at.end()));
}

TEST_F(ComPort, MissingDeviceIsReportedAndLogged) {
    // The directory has to be set before the error log is opened, otherwise the file would not
    // land where the test reads it.
    setEnv("QTR_LOG", dir.path());
    run.conf._errlog = file("err.log");
    ovrix::qtr_err_open(run);
    channel.ddId = "/dev/no-such-line";
    EXPECT_EQ(port.open_tty_hd(channel), ovrix::kComOpenError);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(run.tel._E_level, 5);
    EXPECT_EQ(run.tel.reported, 1);
    EXPECT_EQ(run.tel.messageText, "/dev/no-such-line: No such file or directory");
    ovrix::qtr_log_close(run);
    EXPECT_NE(read("err.log").find("/dev/no-such-line: No such file or directory"), std::string::npos);
    // Without a line the COM operations report their failures.
    std::array<std::uint8_t, 4> buffer{};
    // Each operation has its own answer for a port that is not open: two different error codes,
    // and plain 0 from os_read, which looks the same as a line on which nothing came.
    std::uint16_t length = 4;
    EXPECT_EQ(port.com_reos(buffer, length, 1), ovrix::kComSetupError);
    EXPECT_EQ(port.com_write(buffer), ovrix::kComWriteError);
    EXPECT_EQ(port.init_dfue_hd(), ovrix::kComSetupError);
    EXPECT_EQ(port.os_read(buffer), 0);
}

class RecordingDiagnostics : public ovrix::link::NetDiagnostics {
public:
    void net_ping(const std::string& address, int size) override {
        pings.push_back(address + "/" + std::to_string(size));
    }
    void net_tracert(const std::string& address, int hops, int waitMs) override {
        traces.push_back(address + "/" + std::to_string(hops) + "/" + std::to_string(waitMs));
    }
    std::vector<std::string> pings, traces;
};

class SocketPort : public ovrix_testing::RunFixture {
protected:
    SocketPort() {
        // Port 0 lets the system pick a free one, which the channel then takes from
        // localEndpoint(). The backlog completes a connection before accept is called, so a test
        // can open the port first and fetch the peer afterwards in the same thread.
        listener = platform::TcpSocket::listen({platform::makeIpv4(127, 0, 0, 1), 0}, 4);
        run.conf._modart = 2;
        run.conf._prot = 1;
        channel.IPAddr = "127.0.0.1";
        channel.PortAddr = listener.localEndpoint().port;
        setEnv("QTR_LOG", dir.path());
        run.conf._errlog = file("err.log");
        run.cmdpar.ment = -1;
        ovrix::qtr_err_open(run);
        ovrix::qtr_log_open(run);
    }
    platform::TcpSocket acceptPeer() {
        platform::Waitable* items[] = {&listener};
        bool ready[1] = {};
        // If nobody connects in time, an invalid socket comes back and the caller's check fails; a
        // bare accept could block for good.
        if (platform::waitReadable(items, ready, soon()) <= 0) return {};
        return listener.accept();
    }
    // A port on which nothing listens, for the test's whole life.
    std::uint16_t closedPort() { return refusing.port(); }
    // Ends the log before reading it, so nothing written after this call can be expected in the
    // text.
    std::string logs() {
        ovrix::qtr_log_end(run);
        return read("qtr_bat.log");
    }

    platform::TcpSocket listener;
    vela_testing::RefusingPort refusing;
    ovrix::EdvChan channel;
    RecordingDiagnostics net;
    // The recorder replaces the real diagnosis, so no ping or traceroute runs here.
    Port port{run, ovrix::link::ftpLibrary(), net};
};

TEST_F(SocketPort, ConnectsAndMovesBytesBothWays) {
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    EXPECT_EQ(port.init_dfue_hd(), 0);  // nothing to set up on a socket
    platform::TcpSocket peer = acceptPeer();
    ASSERT_TRUE(peer.valid());
    EXPECT_EQ(run.conf.telephoneNumber, "127.0.0.1");
    EXPECT_TRUE(net.pings.empty());

    const std::vector<std::uint8_t> out = patterned(100);
    EXPECT_EQ(port.os_write(out), 100);
    EXPECT_EQ(readAll(peer, 100), out);
    EXPECT_EQ(clock.millis(), 0u);  // up to 127 bytes: no pause

    const std::vector<std::uint8_t> in = patterned(50);
    ASSERT_TRUE(peer.write(in, soon()).ok());
    std::array<std::uint8_t, 64> buffer{};
    int n = 0;
    while (n < 50) {
        const int r = port.os_read(std::span(buffer).subspan(static_cast<std::size_t>(n)));
        ASSERT_GE(r, 0);
        n += r;
    }
    EXPECT_TRUE(std::equal(in.begin(), in.end(), buffer.begin()));
}

TEST_F(SocketPort, LongWritesGoOutIn127ByteSlicesWithPauses) {
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    platform::TcpSocket peer = acceptPeer();
    const std::uint64_t before = clock.millis();
    const std::vector<std::uint8_t> out = patterned(300);
    EXPECT_EQ(port.os_write(out), 300);
    // 300 bytes make slices of 127, 127 and 46. The 150 ms are three pauses of 50, so the last
    // slice is followed by one as well.
    EXPECT_EQ(clock.millis() - before, 150u);
    EXPECT_EQ(readAll(peer, 300), out);
    // Other socket line kinds send in one piece.
    run.conf._modart = 4;
    EXPECT_EQ(port.os_write(out), 300);
    // The clock still stands at 150 ms after the second write, which shows that line kind 4
    // neither slices nor pauses.
    EXPECT_EQ(clock.millis() - before, 150u);
    EXPECT_EQ(readAll(peer, 300), out);
}

TEST_F(SocketPort, ReadOfNothingWaitsAHundredMillisecondsAndAClosedPeerReadsZero) {
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    platform::TcpSocket peer = acceptPeer();
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(port.os_read(buffer), 0);
    EXPECT_EQ(clock.millis(), 100u);
    peer.close();
    // A closed peer gives the same 0 as a silent one, so the result alone does not tell a caller
    // that the connection is gone.
    EXPECT_EQ(port.os_read(buffer), 0);
}

TEST_F(SocketPort, RefusedConnectionIsOneAttemptWithoutModemTimeout) {
    channel.PortAddr = closedPort();
    // The repeat count of 3 has no effect while the modem timeout is 0.
    run.conf._modem_tmo = 0;
    run.conf._wcmd = 3;
    EXPECT_EQ(port.open_tty_hd(channel), ovrix::kNoConnection);
    EXPECT_EQ(run.tel._E_level, 6);
    EXPECT_TRUE(net.pings.empty());
    EXPECT_FALSE(port.isOpen());
    const std::string text = logs();
    // The log carries the Winsock number for a refused connection, 10061, whatever number the
    // platform itself uses.
    EXPECT_NE(text.find(">no connection 127.0.0.1[127.0.0.1] sockerr: 10061"), std::string::npos) << text;
    EXPECT_NE(text.find(">no connection 127.0.0.1[127.0.0.1] select: -1"), std::string::npos);
    ovrix::qtr_log_close(run);
    EXPECT_NE(read("err.log").find("select: -1"), std::string::npos);
}

TEST_F(SocketPort, RetriesWithModemTimeoutPingFirstAndTraceTheRoute) {
    channel.PortAddr = closedPort();
    run.conf._modem_tmo = 1;
    run.conf._wcmd = 2;
    run.conf.statusRow = 1;
    EXPECT_EQ(port.open_tty_hd(channel), ovrix::kNoConnection);
    // A repeat count of 2 gives three attempts, each with a ping ahead of it. The route is traced
    // once, not per attempt.
    EXPECT_EQ(net.pings, (std::vector<std::string>{"127.0.0.1/128", "127.0.0.1/128", "127.0.0.1/128"}));
    EXPECT_EQ(net.traces, std::vector<std::string>{"127.0.0.1/3/3000"});
    EXPECT_NE(out.text().find("refused ..."), std::string::npos);
    // Only the last attempt writes its failure into the error log.
    ovrix::qtr_log_close(run);
    const std::string errors = read("err.log");
    // Searching from the front and from the back meets the same place, so there is no second entry
    // from the earlier attempts.
    EXPECT_EQ(errors.find("select: -1"), errors.rfind("select: -1"));
}

TEST_F(SocketPort, FailedNameLookupClosesTheSocket) {
    // The lookup is replaced so that it fails at once and the test does not depend on a name
    // server.
    port.resolve = [](const std::string&, platform::Ipv4&) { return platform::kWsaHostNotFound; };
    channel.IPAddr = "scale.invalid";
    run.conf.telephoneNumber = "";
    EXPECT_EQ(port.open_tty_hd(channel), ovrix::kHostNotFound);
    EXPECT_EQ(run.tel._E_level, 5);
    // The lookup fails when a socket already exists; it must be closed, or the port would count as
    // open.
    EXPECT_FALSE(port.isOpen());
    EXPECT_NE(logs().find(">no connection scale.invalid[]"), std::string::npos);
}

TEST_F(SocketPort, HdlcOverASocketTakesTheDeviceName) {
    run.conf._prot = 2;
    channel.ddId = "127.0.0.1";
    // With protocol 2 the address comes from ddId and is written over IPAddr, so this text must be
    // gone after the opening.
    channel.IPAddr = "ignored";
    ASSERT_EQ(port.open_tty_hd(channel), 0);
    EXPECT_EQ(channel.IPAddr, "127.0.0.1");
    EXPECT_TRUE(acceptPeer().valid());
}

// Setting strings is answered but not recorded, so the expected lists hold integer options,
// connects and aborts. Each connect uses up one scripted answer, and when none are left it
// succeeds.
class RecordingFtp : public ovrix::link::FtpClient {
public:
    int fceAttach(int channels) override { return channels; }
    int fceSetString(int, int, const std::string&) override { return 0; }
    int fceSetInteger(int channel, int option, long value) override {
        calls.push_back("set " + std::to_string(channel) + " " + std::to_string(option) + " " + std::to_string(value));
        return 0;
    }
    int fceConnect(int channel, const std::string& host, const std::string& user,
                   const std::string& password) override {
        calls.push_back("connect " + std::to_string(channel) + " " + host + " " + user + " " + password);
        const int rc = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return rc;
    }
    int fceGetString(int, int option, std::string& text, int) override {
        text = option == 19 ? "127.0.0.21" : "";
        return 0;
    }
    int fceAbort(int channel) override {
        calls.push_back("abort " + std::to_string(channel));
        return abortResult;
    }
    int fceRelease() override { return 0; }
    std::vector<std::string> calls;
    std::vector<int> answers;
    int abortResult = 0;
};

class FtpPort : public ovrix_testing::RunFixture {
protected:
    FtpPort() {
        run.conf._modart = 4;
        run.conf._prot = 4;
        run.conf._ftpchan = 2;
        run.conf.ftpUser = "scale";
        run.conf.passwordText = "pw";
        channel.ddId = "127.0.0.21";
        channel.IPAddr = "127.0.0.21";
    }
    RecordingFtp ftp;
    ovrix::EdvChan channel;
    Port port{run, ftp};
};

TEST_F(FtpPort, ConnectsWithTheChannelOptionsAndLogin) {
    EXPECT_EQ(port.open_tty_hd(channel), 0);
    // The list is compared whole, so the order counts too: the three options have to be set before
    // the connect.
    EXPECT_EQ(ftp.calls,
              (std::vector<std::string>{"set 2 12 1", "set 2 23 0", "set 2 1 10000", "connect 2 127.0.0.21 scale pw"}));
}

TEST_F(FtpPort, ChannelOutOfRangeBeforeAnyCall) {
    // Channel 32 is refused by the port itself, before the library sees it.
    run.conf._ftpchan = 32;
    EXPECT_EQ(port.open_tty_hd(channel), ovrix::kFtpChannelError);
    EXPECT_EQ(run.tel._E_level, 5);
    EXPECT_TRUE(ftp.calls.empty());
}

TEST_F(FtpPort, RefusedAttemptsWaitAndRetry) {
    run.conf._modem_tmo = 1;
    run.conf._wcmd = 2;
    ftp.answers = {ovrix::link::kFceRefused, ovrix::link::kFceReset, 0};
    EXPECT_EQ(port.open_tty_hd(channel), 0);
    // Two failed attempts cause two waits of 20,000 ms each; the third attempt succeeds and adds
    // none.
    EXPECT_EQ(clock.millis(), 2u * 2000 * 10);
}

TEST_F(FtpPort, OtherFailuresAbort) {
    // An answer that is neither kFceRefused nor kFceReset is not repeated: the channel is aborted
    // and the opening fails. If the abort fails as well, a code of its own takes the place of
    // kNoConnection.
    ftp.answers = {-7};
    EXPECT_EQ(port.open_tty_hd(channel), ovrix::kNoConnection);
    EXPECT_EQ(ftp.calls.back(), "abort 2");
    ftp.answers = {-7};
    ftp.abortResult = -1;
    EXPECT_EQ(port.open_tty_hd(channel), 25307);
}

TEST_F(FtpPort, WithoutTheLibraryTheLineCannotBeOpened) {
    // Built without an FTP client, the port falls back to its default, which cannot connect here;
    // the caller gets an ordinary status.
    Port bare(run);
    EXPECT_EQ(bare.open_tty_hd(channel), ovrix::kNoConnection);
}

}  // namespace
