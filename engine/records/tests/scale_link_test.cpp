// Where the scales listen, and the link datagram both ways.
#include "records/scale_link.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <vector>

#include "golden_bytes.h"

namespace records {
namespace {

// One call of scaleEndpoint; an empty expected value means that the call must refuse the
// combination.
struct EndpointCase {
    const char* name;
    platform::Ipv4 base;
    int mapping;
    int n;
    std::optional<platform::Endpoint> expected;
};

// With mapping 0 the device number is added to the last octet and the port stays: 10 + 5 gives 15.
// With a mapping above 0 the address stays and the port rises from the base, device 1 taking the
// base itself: 21010 + 5 - 1 = 21014.
TEST(ScaleEndpoint, ByPortMapping) {
    const auto at = [](std::uint8_t d) { return platform::makeIpv4(127, 1, 2, d); };
    const EndpointCase cases[] = {
        {"OneAddressPerScale", at(10), 0, 5, platform::Endpoint{at(15), 21010}},
        {"RaisedOctetAt254", at(200), 0, 54, platform::Endpoint{at(254), 21010}},
        {"RaisedOctetPast254", at(200), 0, 55, std::nullopt},
        {"OnePortPerScale", at(10), 1, 5, platform::Endpoint{at(10), 21014}},
        {"MappingAboveOneCountsAsOne", at(10), 7, 1, platform::Endpoint{at(10), 21010}},
        {"BaseOctet255", at(255), 1, 1, std::nullopt},
        {"DeviceZero", at(10), 0, 0, std::nullopt},
        {"Device65", at(0), 1, 65, std::nullopt},
        {"Device64", at(0), 1, 64, platform::Endpoint{at(0), 21073}},
    };
    for (const EndpointCase& c : cases) {
        const auto got = scaleEndpoint(c.base, c.mapping, 21010, c.n);
        // This has to stop the test on a mismatch: past it both sides are filled or both empty, so
        // the one check of got also covers reading expected.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->address, c.expected->address) << c.name;
        EXPECT_EQ(got->port, c.expected->port) << c.name;
    }
}

// The three calls must give different answers within one process, so the variable has to be looked
// up anew each time. 70000 is above 65535, the highest port. The variable is removed at the end so
// that later tests do not inherit it.
TEST(ScaleEndpoint, PortFromTheEnvironment) {
    ::setenv("VELA_KQ_PORT", "23456", 1);
    EXPECT_EQ(scalePort(), 23456);
    ::setenv("VELA_KQ_PORT", "70000", 1);  // not a port: the default
    EXPECT_EQ(scalePort(), 1010);
    ::unsetenv("VELA_KQ_PORT");
    EXPECT_EQ(scalePort(), 1010);
}

// The input is three bytes longer than a datagram may carry. The result has 5 + 508 = 513 bytes,
// and reading it gives back the 508 without the head.
TEST(LinkDatagram, GoldenDataBehindTheHead) {
    const auto data = testing_bytes::golden<kDatagramMaxData + 3>();
    const std::vector<std::uint8_t> d = buildLinkDatagram(data);
    ASSERT_EQ(d.size(), kDatagramHeadSize + kDatagramMaxData);  // cut to 508 bytes
    EXPECT_EQ(d[0] | d[1] | d[2] | d[3], 0);
    EXPECT_EQ(d[4], 0x09);
    for (std::size_t i = 0; i < kDatagramMaxData; ++i) ASSERT_EQ(d[5 + i], data[i]) << i;
    const auto back = readLinkDatagram(d);
    ASSERT_TRUE(back);
    // Given both ends of both ranges, std::equal also compares the lengths, so a datagram read
    // back too short or too long fails here.
    EXPECT_TRUE(std::equal(back->begin(), back->end(), data.begin(), data.begin() + kDatagramMaxData));
}

TEST(LinkDatagram, ResetBothWaysAndWhatIsNoReset) {
    const std::vector<std::uint8_t> reset = buildLinkDatagram(kResetData);
    EXPECT_EQ(reset, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x09, 'R', 'E', 'S', 'E', 'T', 0}));
    EXPECT_TRUE(isResetDatagram(reset));
    // The first four bytes are read by no one.
    std::vector<std::uint8_t> stray = reset;
    stray[0] = 0x55;
    EXPECT_TRUE(isResetDatagram(stray));
    // Every shorter piece must be refused, up to the 10 bytes that hold the whole word but lack
    // its closing zero.
    for (std::size_t n = 0; n < reset.size(); ++n) {
        EXPECT_FALSE(isResetDatagram(std::span(reset).first(n))) << n;
    }
    std::vector<std::uint8_t> bad = reset;
    bad[4] = 0x0A;
    EXPECT_FALSE(isResetDatagram(bad));
    EXPECT_FALSE(readLinkDatagram(bad));
    // Byte 4 is restored first; otherwise the refusal could come from it and not from the changed
    // closing byte at 10.
    bad = reset;
    bad[10] = '!';
    EXPECT_FALSE(isResetDatagram(bad));
}

}  // namespace
}  // namespace records
