// The DMS service's version query against the fake service on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "dmsfake/dms_fake.h"
#include "wrapper_core.h"

namespace {

using dmsfake::UdpMode;
using Steady = std::chrono::steady_clock;

TEST(UdpDmsVer, ServiceAnswerIsTheLineWithoutItsEnd) {
    dmsfake::UdpResponder service(UdpMode::Answer, "DMS-Server V3.1;ready");
    ASSERT_TRUE(service.start());
    EXPECT_EQ(wrapper::udpDmsVer(), "DMS-Server V3.1;ready");
    service.stop();
    const auto received = service.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), "9;kQVela\r\n");
}

// The line reaches screens and the help menu's answer: it can neither start
// lines of its own nor drive the terminal.
TEST(UdpDmsVer, ControlCharactersAreDropped) {
    dmsfake::UdpResponder service(UdpMode::Answer, "DMS\x1b[2J V3.1\nforged\r\x01;ready\x7f");
    ASSERT_TRUE(service.start());
    EXPECT_EQ(wrapper::udpDmsVer(), "DMS[2J V3.1forged;ready");
}

TEST(UdpDmsVer, AnswerFromAnotherPortIsIgnored) {
    dmsfake::UdpResponder service(UdpMode::WrongPort, "spoofed");
    ASSERT_TRUE(service.start());
    EXPECT_EQ(wrapper::udpDmsVer(300), "");
    EXPECT_FALSE(service.received().empty());
}

TEST(UdpDmsVer, SilentOrAbsentServiceGivesEmptyAfterTheTimeOut) {
    {
        dmsfake::UdpResponder service(UdpMode::Silent, "");
        ASSERT_TRUE(service.start());
        const auto start = Steady::now();
        EXPECT_EQ(wrapper::udpDmsVer(), "");
        EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(900));
    }
    EXPECT_EQ(wrapper::udpDmsVer(200), "");
}

}  // namespace
