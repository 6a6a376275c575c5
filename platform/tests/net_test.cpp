// The socket layer against real loopback peers. Every wait is bounded.
#include "platform/net.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <vector>

namespace {

using platform::Endpoint;
using platform::IoStatus;
using platform::makeIpv4;
using platform::TcpSocket;
using platform::UdpPort;

constexpr int kWaitMs = 2000;

TcpSocket acceptWithin(TcpSocket& listener) {
    platform::PollEntry e;
    e.fd = listener.fd();
    if (platform::pollMany(std::span(&e, 1), kWaitMs) <= 0) return {};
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
    ASSERT_EQ(client.connect(at, kWaitMs), 0);
    TcpSocket server = acceptWithin(listener);
    ASSERT_TRUE(server.valid());

    std::array<std::uint8_t, 4> none{};
    EXPECT_EQ(client.peek(none), 0);
    const std::array<std::uint8_t, 3> msg{0x01, 0x02, 0xFE};
    ASSERT_TRUE(server.write(msg, kWaitMs).ok());

    std::array<std::uint8_t, 8> buf{};
    platform::PollEntry e;
    e.fd = client.fd();
    ASSERT_EQ(platform::pollMany(std::span(&e, 1), kWaitMs), 1);
    EXPECT_EQ(client.peek(buf), 3);  // peek leaves the bytes in place
    const auto r = client.read(buf, kWaitMs);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.bytes, 3u);
    EXPECT_EQ(buf[2], 0xFE);

    server.close();
    const auto closed = client.read(buf, kWaitMs);
    EXPECT_EQ(closed.status, IoStatus::Closed);
    EXPECT_EQ(client.peek(buf), -1);
}

TEST(NetTcp, RefusedConnectFails) {
    // Take a free port, then stop listening: a connect there is refused and
    // must not pass for a connection just because the wait ended.
    Endpoint at;
    {
        TcpSocket l = TcpSocket::listen({makeIpv4(127, 0, 0, 1), 0}, 1);
        at = l.localEndpoint();
    }
    TcpSocket client = TcpSocket::create({});
    EXPECT_EQ(client.connect(at, kWaitMs), ECONNREFUSED);
}

TEST(NetTcp, ReadTimesOutAndWriteToClosedPeerIsAnError) {
    TcpSocket listener = TcpSocket::listen({makeIpv4(127, 0, 0, 1), 0}, 4);
    TcpSocket client = TcpSocket::create({});
    ASSERT_EQ(client.connect(listener.localEndpoint(), kWaitMs), 0);
    TcpSocket server = acceptWithin(listener);
    ASSERT_TRUE(server.valid());
    std::array<std::uint8_t, 4> buf{};
    EXPECT_EQ(client.read(buf, 10).status, IoStatus::Timeout);

    server.close();
    // The first send may still be taken by the kernel; the ones after the
    // reset fail without raising SIGPIPE.
    std::vector<std::uint8_t> big(4096, 0x55);
    IoStatus last = IoStatus::Ok;
    for (int i = 0; i < 20 && last == IoStatus::Ok; ++i) last = client.write(big, 100).status;
    EXPECT_EQ(last, IoStatus::Error);
}

TEST(NetUdp, DatagramRoundTripAndTimeout) {
    UdpPort a = UdpPort::open({makeIpv4(127, 0, 0, 1), 0}, {.reuseAddress = true, .lingerSeconds = 20});
    UdpPort b = UdpPort::open({makeIpv4(127, 0, 0, 1), 0});
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    std::array<std::uint8_t, 16> buf{};
    EXPECT_EQ(b.receiveFrom(buf, nullptr, 10).status, IoStatus::Timeout);
    EXPECT_FALSE(b.waitReadable(5));

    const std::array<std::uint8_t, 5> msg{'a', 'b', 'c', '\r', '\n'};
    ASSERT_TRUE(a.sendTo(msg, b.localEndpoint()).ok());
    ASSERT_TRUE(b.waitReadable(kWaitMs));
    Endpoint from;
    const auto r = b.receiveFrom(buf, &from, kWaitMs);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, 5u);
    EXPECT_EQ(from.port, a.localEndpoint().port);
}

TEST(NetPoll, NegativeHandlesAreNeverReady) {
    std::array<platform::PollEntry, 2> e{};
    e[0].fd = -1;
    e[1].fd = -1;
    EXPECT_EQ(platform::pollMany(e, 5), 0);
}

}  // namespace
