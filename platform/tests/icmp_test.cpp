// ICMP echo on loopback: a reply from the host itself, and the answers
// without one.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/icmp.h"

namespace {

TEST(IcmpEcho, LoopbackAnswers) {
    // Neither an ICMP datagram socket nor a raw one is allowed to every
    // process; without either there is nothing to measure.
    const int ms = platform::icmpEcho("127.0.0.1", platform::Deadline::in(2000, platform::systemClock()));
    if (ms < 0) GTEST_SKIP() << "no ICMP socket may be opened here";
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 2000);
}

TEST(IcmpEcho, NotAnAddressNeverSends) {
    for (const char* text : {"127.0.0.256", "127.0.0", "", "localhost", "127.0.0.1 "})
        EXPECT_EQ(platform::icmpEcho(text, platform::Deadline::in(100, platform::systemClock())), -1) << text;
}

}  // namespace
