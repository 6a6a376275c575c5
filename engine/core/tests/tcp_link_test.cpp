// The TCP link against kqsim on a loopback block of its own.
#include "engine/tcp_link.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/engine_config.h"
#include "engine/report.h"
#include "engine/report_channel.h"
#include "engine_test_support.h"
#include "link_test_support.h"
#include "platform/env.h"
#include "platform/net.h"

namespace {

// A bound of the test's own waits, in real time whatever clock the engine
// runs on.
platform::Deadline within(std::uint64_t ms) { return platform::Deadline::in(ms, platform::systemClock()); }

using engine_testing::eng;

using linktest::startNetwork;
using records::Telegram;

// Waits of this file, unless a case says otherwise.
template <typename Pred>
bool eventually(Pred pred, int timeoutMs = 3000) {
    return linktest::eventually(pred, timeoutMs);
}

Telegram readRequest(std::uint8_t did, std::uint16_t ken = 238) {
    Telegram t;
    t.DID = did;
    t.Ken = ken;
    t.Steu = 2;
    t.Class = 0x20;
    t.Fnc = 0x12;
    return t;
}

class TcpLinkTest : public ::testing::Test {
protected:
    void open(const kqsim::Network& net) {
        eng().config.ip_offset = net.baseAddress();
        eng().config.device_range = 63;
        ASSERT_EQ(engine::ZnOpenTcp(eng(), net.baseAddress(), net.portMapping()), 0);
    }
    void TearDown() override {
        platform::FakeClock quick;  // the close wait need not pass in real time
        platform::ScopedClock use(quick);
        engine::ExitTcp(eng());
    }
};

struct EndpointCase {
    const char* name;
    const char* base;
    int portMapping;
    int device;
    bool hasAddress;
    const char* address;
    std::uint16_t port;
};

// Test names and failure messages show the case name, not its bytes.
std::ostream& operator<<(std::ostream& os, const EndpointCase& c) { return os << c.name; }

class DeviceEndpointTable : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(DeviceEndpointTable, FollowsThePortMapping) {
    const EndpointCase& c = GetParam();
    engine::SetBaseAddress(eng(), c.base);
    engine::SetPortMapping(eng(), c.portMapping);
    platform::Endpoint at;
    ASSERT_EQ(engine::DeviceEndpoint(eng().link, c.device, at), c.hasAddress);
    if (!c.hasAddress) return;
    EXPECT_EQ(platform::formatIpv4(at.address), c.address);
    EXPECT_EQ(at.port, c.port);
}

// No connection is opened here: the private addresses are only computed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceEndpointTable,
    ::testing::Values(EndpointCase{"OnePortPerScale", "192.168.1.10", 1, 5, true, "192.168.1.10", 1014},
                      EndpointCase{"OneAddressPerScale", "192.168.1.10", 0, 5, true, "192.168.1.15", 1010},
                      EndpointCase{"MappingAboveOneCountsAsOne", "127.0.0.1", 7, 1, true, "127.0.0.1", 1010},
                      EndpointCase{"RaisedOctetAt254", "127.0.0.200", 0, 54, true, "127.0.0.254", 1010},
                      EndpointCase{"RaisedOctetPast254", "127.0.0.200", 0, 55, false, "", 0},
                      EndpointCase{"NotAnAddressMapping0", "scale-net", 0, 1, false, "", 0},
                      EndpointCase{"NotAnAddressMapping1", "scale-net", 1, 1, false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScalePort, EnvironmentMovesTheScalePort) {
    platform::setEnv("VELA_KQ_PORT", "23456");
    EXPECT_EQ(engine::ScalePortBase(), 23456);
    eng().config.device_range = 63;
    EXPECT_EQ(engine::ZnOpenTcp(eng(), "127.0.0.1", 1), 0);  // sockets only, nothing connects
    platform::Endpoint at;
    ASSERT_TRUE(engine::DeviceEndpoint(eng().link, 3, at));
    EXPECT_EQ(at.port, 23458);
    platform::setEnv("VELA_KQ_PORT", "70000");  // not a port: the default
    EXPECT_EQ(engine::ScalePortBase(), 1010);
    platform::unsetEnv("VELA_KQ_PORT");
    EXPECT_EQ(engine::ScalePortBase(), 1010);
    platform::FakeClock quick;
    platform::ScopedClock use(quick);
    engine::ExitTcp(eng());
}

TEST(ParseDottedIp, PacksFirstPartIntoLowestByte) {
    EXPECT_EQ(engine::ParseDottedIp("192.168.100.10"), 0x0A64A8C0u);
    EXPECT_EQ(engine::ParseDottedIp("1.2"), 0x00000201u);
    EXPECT_EQ(engine::ParseDottedIp(""), 0u);
    EXPECT_EQ(engine::ParseDottedIp(nullptr), 0u);
}

TEST_F(TcpLinkTest, ExpectedNetworkByteIsNoneBeforeTheBaseIsSet) {
    EXPECT_EQ(engine::ExpectedNetworkByte(eng().link), -1);
}

TEST_F(TcpLinkTest, RequestAndAnswerRoundTrip) {
    auto net = startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    open(*net);
    Telegram req = readRequest(2);
    ASSERT_EQ(engine::SendRequest(eng(), req), 1);
    EXPECT_EQ(req.Node, 255);
    EXPECT_EQ(req.Len, 0);  // the 10 of the wire never stays in the caller's record
    Telegram answer;
    ASSERT_EQ(engine::CheckResponse(eng(), answer), 0);
    EXPECT_EQ(answer.DID, 2);
    EXPECT_EQ(answer.Ken, 238);
    EXPECT_EQ(answer.Len, 8);
    EXPECT_TRUE(engine::DeviceConnected(eng().link, 2));
    EXPECT_FALSE(engine::DeviceConnected(eng().link, 1));
}

// The end of the link closes every socket first and then waits two seconds
// on the clock, so a scale sees the close before the program goes on.
TEST_F(TcpLinkTest, ExitClosesTheSocketsThenWaitsTwoSeconds) {
    auto net = startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    open(*net);
    Telegram req = readRequest(1);
    ASSERT_EQ(engine::SendRequest(eng(), req), 1);
    Telegram answer;
    ASSERT_EQ(engine::CheckResponse(eng(), answer), 0);
    ASSERT_TRUE(engine::DeviceConnected(eng().link, 1));

    simclock::DrivingClock clock;
    std::vector<bool> connectedWhileWaiting;
    clock.drive([&](std::uint64_t) { connectedWhileWaiting.push_back(engine::DeviceConnected(eng().link, 1)); });
    platform::ScopedClock use(clock);
    engine::ExitTcp(eng());
    EXPECT_EQ(clock.millis(), 2000u);
    EXPECT_EQ(connectedWhileWaiting, std::vector<bool>{false});
}

TEST_F(TcpLinkTest, LongestRequestFitsAndOneTooLongIsRefused) {
    auto net = startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    open(*net);
    Telegram req = readRequest(1, 206);
    req.Steu = 0;  // a write: the scale stores it
    req.Len = 497;
    req.Data[0] = 0x34;
    req.Data[496] = 0x12;
    ASSERT_EQ(engine::SendRequest(eng(), req), 1);
    EXPECT_EQ(req.Len, 497);
    Telegram answer;
    ASSERT_EQ(engine::CheckResponse(eng(), answer), 0);
    EXPECT_EQ(net->lastRequest(1).Len, 497);
    EXPECT_EQ(net->lastRequest(1).Data[496], 0x12);

    req.Len = 499;
    EXPECT_EQ(engine::SendRequest(eng(), req), 4);
    EXPECT_EQ(req.Len, 499);
    EXPECT_EQ(net->counters(1).requests, 1);
}

struct NetworkByteCase {
    const char* name;
    int portMapping;
    int expected;  // CheckResponse
};

// Test names and failure messages show the case name, not its bytes.
std::ostream& operator<<(std::ostream& os, const NetworkByteCase& c) { return os << c.name; }

class WrongNetworkByte : public TcpLinkTest, public ::testing::WithParamInterface<NetworkByteCase> {};

TEST_P(WrongNetworkByte, IsRejectedOnlyWithOneAddressPerScale) {
    auto net = startNetwork({.portMapping = GetParam().portMapping, .scales = 1},
                            [](kqsim::Network& n) { n.setFaults(1, {.wrongNetwork = true}); });
    ASSERT_TRUE(net);
    eng().config.log_level = 1;
    static std::vector<std::string> lines;
    lines.clear();
    engine::setV32EventFunc(eng(), [](const char* text) { lines.emplace_back(text); });
    open(*net);
    Telegram req = readRequest(1);
    ASSERT_EQ(engine::SendRequest(eng(), req), 1);
    Telegram answer;
    EXPECT_EQ(engine::CheckResponse(eng(), answer), GetParam().expected);
    const bool verbund = std::find(lines.begin(), lines.end(), "<READ> ERROR Verbund\r\n") != lines.end();
    EXPECT_EQ(verbund, GetParam().expected == 2);
    engine::setV32EventFunc(eng(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongNetworkByte,
                         ::testing::Values(NetworkByteCase{"OneAddressPerScale", 0, 2},
                                           NetworkByteCase{"OnePortPerScale", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpLinkTest, BackOffTimelineAndResetDatagram) {
    auto net = startNetwork({.scales = 1}, [](kqsim::Network& n) { n.setFaults(1, {.refuseConnection = true}); });
    ASSERT_TRUE(net);
    platform::FakeClock clock;
    platform::ScopedClock use(clock);
    open(*net);

    Telegram req = readRequest(1);
    EXPECT_EQ(engine::TcpWriteFrame(eng(), req), 2);  // refused: back-off starts at t
    EXPECT_EQ(engine::DeviceFailureCount(eng().link, 1), 1u);
    ASSERT_TRUE(eventually([&] { return net->counters(1).resets == 1; }));

    net->setFaults(1, {});  // the scale accepts again; the engine must still wait
    clock.advanceMs(19999);
    EXPECT_EQ(engine::TcpWriteFrame(eng(), req), 2);
    clock.advanceMs(1);  // t + 20000: only the count rises
    EXPECT_EQ(engine::TcpWriteFrame(eng(), req), 2);
    EXPECT_EQ(engine::DeviceFailureCount(eng().link, 1), 2u);
    clock.advanceMs(9999);
    EXPECT_EQ(engine::TcpWriteFrame(eng(), req), 2);
    EXPECT_EQ(net->counters(1).connections, 0);
    clock.advanceMs(1);  // t + 30000: the socket is made again and the frame goes
    EXPECT_EQ(engine::TcpWriteFrame(eng(), req), 1);
    EXPECT_EQ(engine::DeviceFailureCount(eng().link, 1), 0u);
    EXPECT_TRUE(eventually([&] { return net->counters(1).requests == 1; }));
    EXPECT_EQ(net->counters(1).resets, 1);
}

TEST_F(TcpLinkTest, ResetDatagramBytesAtTheDevicesAddressAndPort) {
    // No scale listens, so the send fails and the RESET goes out; a plain
    // UDP socket at the device's address and port stands in for the scale.
    platform::setEnv("VELA_KQ_PORT", "21010");
    struct Case {
        const char* name;
        const char* base;
        int portMapping;
        std::uint8_t device;
        platform::Endpoint at;
    };
    const Case kCases[] = {
        {"one address per scale", "127.78.82.0", 0, 2, {platform::makeIpv4(127, 78, 82, 2), 21010}},
        {"one port per scale", "127.78.83.10", 1, 3, {platform::makeIpv4(127, 78, 83, 10), 21012}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::UdpPort scale = platform::UdpPort::open(c.at);
        if (!scale.valid()) GTEST_SKIP() << "test address busy";
        platform::FakeClock clock;
        platform::ScopedClock use(clock);
        eng().config.ip_offset = c.base;
        eng().config.device_range = 63;
        ASSERT_EQ(engine::ZnOpenTcp(eng(), c.base, c.portMapping), 0);
        Telegram req = readRequest(c.device);
        EXPECT_EQ(engine::TcpWriteFrame(eng(), req), 2);
        std::array<std::uint8_t, 64> buf{};
        const platform::IoResult r = scale.receiveFrom(buf, nullptr, within(2000));
        ASSERT_TRUE(r.ok());
        const std::vector<std::uint8_t> expected{0, 0, 0, 0, 0x09, 'R', 'E', 'S', 'E', 'T', 0};
        EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.bytes)), expected);
        EXPECT_FALSE(scale.waitReadable(within(20)));  // one datagram per failed send
        engine::ExitTcp(eng());
    }
}

TEST_F(TcpLinkTest, SilentScaleTimesOutOnTheReplacedClockAndIsResetAtTheNextSend) {
    auto net = startNetwork({.scales = 1}, [](kqsim::Network& n) { n.setFaults(1, {.silent = true}); });
    ASSERT_TRUE(net);
    open(*net);
    linktest::SteppingClock clock(1000);
    platform::ScopedClock use(clock);
    Telegram req = readRequest(1);
    ASSERT_EQ(engine::SendRequest(eng(), req), 1);
    const auto realStart = std::chrono::steady_clock::now();
    const std::uint64_t engineStart = clock.FakeClock::millis();  // read without a step
    Telegram answer;
    EXPECT_EQ(engine::TcpReadFrame(eng(), answer), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));
    const std::uint64_t waited = clock.FakeClock::millis() - engineStart;
    EXPECT_GT(waited, 55000u);  // the whole answer wait on the engine's clock
    EXPECT_LE(waited, 58000u);  // a step or two of the stepping clock past it
    // The unanswered frame blocks the device: the next send backs off and resets.
    EXPECT_EQ(engine::SendRequest(eng(), req), 2);
    EXPECT_TRUE(eventually([&] { return net->counters(1).resets == 1; }));
}

TEST_F(TcpLinkTest, PartialFrameIsAFailedReadNotAHang) {
    auto net = startNetwork({.scales = 1}, [](kqsim::Network& n) { n.setFaults(1, {.partialFrameBytes = 100}); });
    ASSERT_TRUE(net);
    open(*net);
    linktest::SteppingClock clock(1000);
    platform::ScopedClock use(clock);
    Telegram req = readRequest(1);
    ASSERT_EQ(engine::SendRequest(eng(), req), 1);
    Telegram answer;
    EXPECT_EQ(engine::CheckResponse(eng(), answer), 1);
    EXPECT_FALSE(engine::DeviceConnected(eng().link, 1));  // the stream is out of step: given up
}

TEST_F(TcpLinkTest, ClosedConnectionIsAFailedRead) {
    auto net = startNetwork({.scales = 1}, [](kqsim::Network& n) { n.setFaults(1, {.closeConnection = true}); });
    ASSERT_TRUE(net);
    open(*net);
    linktest::SteppingClock clock(1000);
    platform::ScopedClock use(clock);
    Telegram req = readRequest(1);
    ASSERT_EQ(engine::SendRequest(eng(), req), 1);
    Telegram answer;
    EXPECT_EQ(engine::CheckResponse(eng(), answer), 1);
    EXPECT_EQ(engine::TcpDataAvailable(eng()), 0);
}

TEST_F(TcpLinkTest, ScaleClosingAnIdleConnectionIsNoAnswer) {
    auto net = startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    open(*net);
    for (std::uint8_t n : {1, 2}) {  // both devices connected and idle
        Telegram req = readRequest(n);
        ASSERT_EQ(engine::SendRequest(eng(), req), 1);
        Telegram answer;
        ASSERT_EQ(engine::CheckResponse(eng(), answer), 0);
    }
    // Scale 1 owes an answer (held); scale 2 drops its idle connection.
    net->setFaults(1, {.holdAnswers = true});
    Telegram toOne = readRequest(1);
    ASSERT_EQ(engine::SendRequest(eng(), toOne), 1);
    ASSERT_TRUE(eventually([&] { return net->counters(1).requests == 2; }));
    net->setFaults(2, {.refuseConnection = true});
    std::atomic<int> result{-1};
    Telegram answer;
    std::thread reader([&] { result = engine::CheckResponse(eng(), answer); });
    const bool endedEarly = eventually([&] { return result.load() != -1; }, 300);
    net->releaseAnswers(1);
    reader.join();
    EXPECT_FALSE(endedEarly);  // the end of stream of scale 2 was not taken for an answer
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(answer.DID, 1);

    // Nothing is left waiting, and scale 2 is reached again without back-off.
    bool phantom = false;
    EXPECT_TRUE(eventually([&] {
        phantom = phantom || engine::TcpDataAvailable(eng()) != 0;
        return !engine::DeviceConnected(eng().link, 2);
    }));
    EXPECT_FALSE(phantom);
    net->setFaults(2, {});
    Telegram toTwo = readRequest(2);
    ASSERT_EQ(engine::SendRequest(eng(), toTwo), 1);
    ASSERT_EQ(engine::CheckResponse(eng(), answer), 0);
    EXPECT_EQ(answer.DID, 2);
    EXPECT_EQ(engine::DeviceFailureCount(eng().link, 2), 0u);
}

TEST_F(TcpLinkTest, LowerDeviceIsReadFirstWhenTwoAnswerAtOnce) {
    auto net = startNetwork({.scales = 2}, [](kqsim::Network& n) {
        n.setFaults(1, {.holdAnswers = true});
        n.setFaults(2, {.holdAnswers = true});
    });
    ASSERT_TRUE(net);
    open(*net);
    Telegram toTwo = readRequest(2);
    Telegram toOne = readRequest(1);
    ASSERT_EQ(engine::SendRequest(eng(), toTwo), 1);
    ASSERT_EQ(engine::SendRequest(eng(), toOne), 1);
    ASSERT_TRUE(eventually([&] { return net->counters(1).requests == 1 && net->counters(2).requests == 1; }));
    net->releaseAnswers(2);
    ASSERT_TRUE(eventually([&] { return net->counters(2).answers == 1; }));
    net->releaseAnswers(1);
    ASSERT_TRUE(eventually([&] { return net->counters(1).answers == 1; }));
    // Both answer frames wait whole on the engine's sockets.
    ASSERT_TRUE(eventually([&] {
        return engine::PeekDevice(eng(), 1) >= static_cast<int>(records::kTcpFrameSize) &&
               engine::PeekDevice(eng(), 2) >= static_cast<int>(records::kTcpFrameSize);
    }));
    Telegram answer;
    ASSERT_EQ(engine::CheckResponse(eng(), answer), 0);
    EXPECT_EQ(answer.DID, 1);
    ASSERT_EQ(engine::CheckResponse(eng(), answer), 0);
    EXPECT_EQ(answer.DID, 2);
}

TEST(ReportChannel, TraceDatagramsCarryTheLineExactly) {
    // Two listeners on a block of their own stand in for trace viewers.
    platform::UdpPort first = platform::UdpPort::open({platform::makeIpv4(127, 77, 81, 1), engine::kTracePort});
    platform::UdpPort second = platform::UdpPort::open({platform::makeIpv4(127, 77, 81, 2), engine::kTracePort});
    if (!first.valid() || !second.valid()) GTEST_SKIP() << "trace port busy on the test block";
    engine::OpenReportChannel(eng(), "127.77.81.1");
    engine::ReportLine(eng(), "abc\r\n");
    std::array<std::uint8_t, 64> buf{};
    auto r = first.receiveFrom(buf, nullptr, within(2000));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.bytes)), "abc\r\n");

    // After a second open the lines go to the address given then.
    engine::OpenReportChannel(eng(), "127.77.81.2");
    engine::ReportLine(eng(), "<exit tcp>\r\n");
    r = second.receiveFrom(buf, nullptr, within(2000));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, 12u);
    EXPECT_FALSE(first.waitReadable(within(20)));
}

}  // namespace
