// The socket layer against real loopback peers. Every wait is bounded.
#include "platform/net.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <vector>

#include "vela_testing/refusing_port.h"

namespace {

using platform::Endpoint;
using platform::IoStatus;
using platform::makeIpv4;
using platform::TcpSocket;
using platform::UdpPort;

constexpr int kWaitMs = 2000;

platform::Deadline soon() { return platform::Deadline::in(kWaitMs); }

bool readableSoon(platform::Waitable& w) {
    platform::Waitable* items[] = {&w};
    bool ready[1] = {};
    return platform::waitReadable(items, ready, soon()) == 1 && ready[0];
}

TcpSocket acceptWithin(TcpSocket& listener) {
    if (!readableSoon(listener)) return {};
    return listener.accept();
}

TEST(NetAddress, DottedConversionKeepsWireOrder) {
    const platform::Ipv4 a = platform::inetAddr("192.168.100.10");
    EXPECT_EQ(a, makeIpv4(192, 168, 100, 10));
    EXPECT_EQ(platform::lastOctet(a), 10);
    EXPECT_EQ(platform::formatIpv4(a), "192.168.100.10");
    EXPECT_EQ(platform::inetAddr("not an address"), 0xFFFFFFFFu);
}

TEST(NetTcp, ConnectSendReadAndPeek) {
    TcpSocket listener = TcpSocket::listen({makeIpv4(127, 0, 0, 1), 0}, 4);
    ASSERT_TRUE(listener.valid());
    const Endpoint at = listener.localEndpoint();

    TcpSocket client = TcpSocket::create({.reuseAddress = true, .noDelay = true, .lingerSeconds = 20});
    ASSERT_TRUE(client.valid());
    ASSERT_EQ(client.connect(at, soon()), 0);
    TcpSocket server = acceptWithin(listener);
    ASSERT_TRUE(server.valid());

    std::array<std::uint8_t, 4> none{};
    EXPECT_EQ(client.peek(none), 0);
    const std::array<std::uint8_t, 3> msg{0x01, 0x02, 0xFE};
    ASSERT_TRUE(server.write(msg, soon()).ok());

    std::array<std::uint8_t, 8> buf{};
    ASSERT_TRUE(readableSoon(client));
    EXPECT_EQ(client.peek(buf), 3);  // peek leaves the bytes in place
    const auto r = client.read(buf, soon());
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.bytes, 3u);
    EXPECT_EQ(buf[2], 0xFE);

    server.close();
    const auto closed = client.read(buf, soon());
    EXPECT_EQ(closed.status, IoStatus::Closed);
    EXPECT_EQ(client.peek(buf), -1);
}

TEST(NetTcp, RefusedConnectFails) {
    // A port held by a socket that never listens: a connect there is
    // refused and must not pass for a connection just because the wait
    // ended.
    const vela_testing::RefusingPort refusing;
    TcpSocket client = TcpSocket::create({});
    EXPECT_EQ(client.connect({makeIpv4(127, 0, 0, 1), refusing.port()}, soon()), ECONNREFUSED);
}

// A connected pair on loopback: the client and the server's side.
struct Pair {
    TcpSocket listener = TcpSocket::listen({makeIpv4(127, 0, 0, 1), 0}, 4);
    TcpSocket client = TcpSocket::create({});
    TcpSocket server;
    bool connect() {
        if (client.connect(listener.localEndpoint(), soon()) != 0) return false;
        server = acceptWithin(listener);
        return server.valid();
    }
};

TEST(NetTcp, ReadTimesOutAndWriteToClosedPeerIsAnError) {
    Pair p;
    ASSERT_TRUE(p.connect());
    TcpSocket& client = p.client;
    TcpSocket& server = p.server;
    std::array<std::uint8_t, 4> buf{};
    EXPECT_EQ(client.read(buf, platform::Deadline::in(10)).status, IoStatus::Timeout);

    server.close();
    // The first send may still be taken by the kernel; the ones after the
    // reset fail without raising SIGPIPE.
    std::vector<std::uint8_t> big(4096, 0x55);
    IoStatus last = IoStatus::Ok;
    for (int i = 0; i < 20 && last == IoStatus::Ok; ++i) last = client.write(big, platform::Deadline::in(100)).status;
    EXPECT_EQ(last, IoStatus::Error);
}

TEST(NetUdp, DatagramRoundTripAndTimeout) {
    UdpPort a = UdpPort::open({makeIpv4(127, 0, 0, 1), 0}, {.reuseAddress = true, .lingerSeconds = 20});
    UdpPort b = UdpPort::open({makeIpv4(127, 0, 0, 1), 0});
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    std::array<std::uint8_t, 16> buf{};
    EXPECT_EQ(b.receiveFrom(buf, nullptr, platform::Deadline::in(10)).status, IoStatus::Timeout);
    EXPECT_FALSE(b.waitReadable(platform::Deadline::in(5)));

    const std::array<std::uint8_t, 5> msg{'a', 'b', 'c', '\r', '\n'};
    ASSERT_TRUE(a.sendTo(msg, b.localEndpoint()).ok());
    ASSERT_TRUE(b.waitReadable(soon()));
    Endpoint from;
    const auto r = b.receiveFrom(buf, &from, soon());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, 5u);
    EXPECT_EQ(from.port, a.localEndpoint().port);
}

// A connected port hears its peer only: a datagram from another address
// never reaches it, so it cannot pass for the peer's answer.
TEST(NetUdp, ConnectedPortHearsItsPeerOnly) {
    UdpPort mine = UdpPort::open({makeIpv4(127, 0, 0, 1), 0});
    UdpPort peer = UdpPort::open({makeIpv4(127, 0, 0, 2), 0});
    UdpPort stranger = UdpPort::open({makeIpv4(127, 0, 0, 3), 0});
    ASSERT_TRUE(mine.valid() && peer.valid() && stranger.valid());
    ASSERT_EQ(mine.connect(peer.localEndpoint()), 0);
    const std::array<std::uint8_t, 3> fromStranger{1, 2, 3};
    const std::array<std::uint8_t, 3> fromPeer{4, 5, 6};
    ASSERT_TRUE(stranger.sendTo(fromStranger, mine.localEndpoint()).ok());
    ASSERT_TRUE(peer.sendTo(fromPeer, mine.localEndpoint()).ok());
    std::array<std::uint8_t, 8> buf{};
    Endpoint from;
    const auto r = mine.receiveFrom(buf, &from, soon());
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.bytes, 3u);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(from.address, makeIpv4(127, 0, 0, 2));
    EXPECT_EQ(mine.receiveFrom(buf, nullptr, platform::Deadline::now()).status, IoStatus::Timeout);
    // Sending to the peer still works on the connected port.
    ASSERT_TRUE(mine.sendTo(fromStranger, peer.localEndpoint()).ok());
    EXPECT_TRUE(peer.waitReadable(soon()));
}

TEST(NetReadiness, ClosedAndMissingItemsAreNeverReady) {
    TcpSocket none;
    UdpPort closed = UdpPort::open({makeIpv4(127, 0, 0, 1), 0});
    closed.close();
    platform::Waitable* items[] = {&none, &closed, nullptr};
    bool ready[3] = {true, true, true};
    EXPECT_EQ(platform::waitReadable(items, ready, platform::Deadline::in(5)), 0);
    EXPECT_FALSE(ready[0] || ready[1] || ready[2]);
}

// One wait over several streams and a datagram port says which of them
// have something to read.
TEST(NetReadiness, OneWaitOverSeveralStreams) {
    TcpSocket listener = TcpSocket::listen({makeIpv4(127, 0, 0, 1), 0}, 4);
    TcpSocket quiet = TcpSocket::create({});
    TcpSocket talking = TcpSocket::create({});
    ASSERT_EQ(quiet.connect(listener.localEndpoint(), soon()), 0);
    TcpSocket quietPeer = acceptWithin(listener);
    ASSERT_EQ(talking.connect(listener.localEndpoint(), soon()), 0);
    TcpSocket talkingPeer = acceptWithin(listener);
    UdpPort port = UdpPort::open({makeIpv4(127, 0, 0, 1), 0});
    ASSERT_TRUE(quietPeer.valid() && talkingPeer.valid() && port.valid());

    platform::Waitable* items[] = {&quiet, &talking, &port};
    bool ready[3] = {};
    EXPECT_EQ(platform::waitReadable(items, ready, platform::Deadline::now()), 0);
    const std::array<std::uint8_t, 2> msg{0x11, 0x22};
    ASSERT_TRUE(talkingPeer.write(msg, soon()).ok());
    ASSERT_EQ(platform::waitReadable(items, ready, soon()), 1);
    EXPECT_FALSE(ready[0]);
    EXPECT_TRUE(ready[1]);
    EXPECT_FALSE(ready[2]);
    // The end of a stream is something to read as well.
    quietPeer.close();
    ASSERT_EQ(platform::waitReadable(items, ready, soon()), 2);
    EXPECT_TRUE(ready[0]);
}

// A clock that moves 20 seconds every time it is read.
class RacingClock : public platform::FakeClock {
public:
    std::uint64_t millis() override {
        advanceMs(20'000);
        return FakeClock::millis();
    }
};

// A wait ends by the deadline's clock: a minute of the test's clock passes
// in a few short real polls.
TEST(NetDeadline, WaitsEndOnTheReplaceableClock) {
    Pair p;
    ASSERT_TRUE(p.connect());
    TcpSocket& client = p.client;

    RacingClock racing;
    platform::ScopedClock use(racing);
    std::array<std::uint8_t, 4> buf{};
    EXPECT_EQ(client.read(buf, platform::Deadline::in(60'000)).status, IoStatus::Timeout);
    platform::Waitable* items[] = {&client};
    bool ready[1] = {};
    EXPECT_EQ(platform::waitReadable(items, ready, platform::Deadline::in(60'000)), 0);
    // A deadline on the system clock keeps real time whatever clock is in use.
    const platform::Deadline real = platform::Deadline::in(20, platform::systemClock());
    EXPECT_FALSE(real.passed());
    EXPECT_EQ(client.read(buf, real).status, IoStatus::Timeout);
    EXPECT_TRUE(real.passed());
}

}  // namespace
