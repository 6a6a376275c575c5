// Link open and close by link kind, under the device lock.
#include "ovrix_link/link_open.h"

#include <filesystem>

#include "ovrix_run/file_utils.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/net.h"

namespace {

// The factors come from a table of exact rates and not from a formula: 14400 lies between 9600 and
// 19200 but gets 1, as does 0. The growth also flattens out, from 20 at 19200 to 50 at 115200. A
// new rate therefore needs an entry of its own.
TEST(LinkOpen, PollFactorByBaudRate) {
    const std::pair<std::uint32_t, std::uint16_t> rows[] = {{1200, 1},   {2400, 2},   {4800, 5},   {9600, 10},
                                                            {19200, 20}, {38400, 30}, {57600, 40}, {115200, 50},
                                                            {14400, 1},  {0, 1}};
    for (const auto& [baud, factor] : rows) EXPECT_EQ(ovrix::link::pollFactorOf(baud), factor) << baud;
}

// Has the same name as the class it tests, which is why that one is written out as
// ovrix::link::Links here and the functions are called with their namespace.
class Links : public ovrix_testing::RunFixture {
protected:
    Links() {
        setEnv("QTR_INIT", dir.path());
        run.conf.initFolder = dir.path();
        // Switches the device lock on. Without it the checks on the lock file below would say
        // nothing.
        run.conf.lockFlag = 1;
    }
    ovrix::link::Port port{run};
    ovrix::link::Links links{run, port};
};

TEST_F(Links, KindWithoutLayerOpensNothingAndReleasesTheLock) {
    run.conf._prot = 3;
    EXPECT_EQ(ovrix::link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf), 25051);
    EXPECT_FALSE(port.isOpen());
    // The failed opening has to give the lock back itself, because a caller that got an error will
    // not call qtr_close.
    EXPECT_FALSE(std::filesystem::exists(ovrix::lockFileName(run)));
}

TEST_F(Links, TcpLinkOpensWithItsFactorsAndClosesUnderTheLock) {
    // Port 0 lets the system choose a free one, which is read back below. The connection is
    // completed by the system's backlog, so the test needs no accept.
    platform::TcpSocket listener = platform::TcpSocket::listen({platform::makeIpv4(127, 0, 0, 1), 0}, 1);
    run.conf._prot = 1;
    run.conf._modart = 2;
    run.chan.IPAddr = "127.0.0.1";
    run.chan.PortAddr = listener.localEndpoint().port;
    EXPECT_EQ(ovrix::link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf), 0);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(run.linkConnected, 1);
    EXPECT_EQ(run.conf.pollFactor, 100);
    EXPECT_EQ(run.conf.retryWaitFactor, 1);
    EXPECT_EQ(ovrix::link::qtr_disc(links), 0);  // nothing to disconnect on TCP
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(ovrix::link::qtr_close(links, 0), 0);
    EXPECT_FALSE(port.isOpen());
    // The lock file goes away with the close.
    EXPECT_FALSE(std::filesystem::exists(ovrix::lockFileName(run)));
}

TEST_F(Links, LockHeldElsewhereRefusesTheOpeningButNotTheClose) {
    // A lock file naming a live process that is not this one.
    platform::writeFile(ovrix::lockFileName(run), "1 device locked");
    run.conf._prot = 1;
    run.conf._wcmd = 0;
    EXPECT_EQ(ovrix::link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf), 25084);
    EXPECT_EQ(ovrix::link::qtr_close(links, 0), 0);
    // The close succeeds without owning the lock, and it must leave the other process's file in
    // place.
    EXPECT_TRUE(std::filesystem::exists(ovrix::lockFileName(run)));
}

TEST_F(Links, HdlcKindWhoseLineCannotOpenStillSetsItsFactors) {
    run.conf._prot = 2;
    run.conf._modart = 1;
    run.edvConf.baudrate = 19200;
    run.chan.ddId = file("no-such-line");
    EXPECT_EQ(ovrix::link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf), 25213);
    // The factors are set even though the opening fails. 19200 baud gives 20, and the retry factor
    // is 3 where TCP has 1.
    EXPECT_EQ(run.conf.pollFactor, 20);
    EXPECT_EQ(run.conf.retryWaitFactor, 3);
}

}  // namespace
