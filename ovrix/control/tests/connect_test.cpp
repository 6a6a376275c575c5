// Ovrix end to end against the simulated scale over TCP: the command 'C'
// on its own and as the first line of a polling run's jobs.
#include <filesystem>

#include "scale_fixture.h"

namespace {

using namespace ovrix_testing;

class Connect : public ScaleFixture {};

TEST_F(Connect, OpensTheLinkAndAsksForTheProgram) {
    startScale(articles(3));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdC"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->counters().connections, 1);
    EXPECT_EQ(requests("PROG  ", 'N'), 1);
    // The initial action of the device record sets the scale's clock.
    EXPECT_EQ(requests("UHR   ", 'N'), 1);
    EXPECT_NE(read("qtr_bat.log").find(" : QTS25000001 : Simulated scale"), std::string::npos) << read("qtr_bat.log");
    // 'C' sets nothing up for later commands.
    EXPECT_FALSE(std::filesystem::exists(file("qtrinit.0")));
}

TEST_F(Connect, WithoutAScaleEndsAsALinkThatCannotBeOpened) {
    startScale(articles(1));
    const std::uint16_t port = scale->port();
    scale.reset();
    ovrix::DevfRec d;
    ovrix::control::deviceDefaults(d);
    d.PROT = 1;
    d.MOST = 2;
    d.TELN = "127.0.0.1";
    d.BASE = port;
    d.LOZE = 0;
    d.RCMD = 1;
    writeDeviceFile(d);
    guard.reset();
    platform::FakeClock still;
    platform::ScopedClock stillGuard(still);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdC"}), 8);
    EXPECT_NE(read("qtr_bat.log").find(">no connection 127.0.0.1[127.0.0.1] sockerr: 10061"), std::string::npos)
        << read("qtr_bat.log");
}

// A polling run whose jobs come one by one: 'C' from the command line,
// then a fetch, a send and the end of the connection from the job file.
TEST_F(Connect, JobsConnectFetchAndSendInOneRun) {
    startScale(articles(40));
    ASSERT_TRUE(tables_testing::writeTable(file("up.qt"), articles(25)));
    int stage = 0;
    scaleClock->onPoll = [&] {
        if (std::filesystem::exists(file("qtr_cmd.dat"))) return;
        const int proq = requests("PROG  ", 'N');
        if (stage == 0 && proq >= 1) {
            platform::writeFile(file("qtr_cmd.dat"), "/devfdev.dat /cmdH /tabPLST /tid1 /datfdown.qt /wait1000\n");
            stage = 1;
        } else if (stage == 1 && requests("PLST  ", 'H') >= 1 && std::filesystem::exists(file("down.qt"))) {
            platform::writeFile(file("qtr_cmd.dat"), "/devfdev.dat /cmdS /tabPLST /tid1 /datfup.qt /wait1000\n");
            stage = 2;
        } else if (stage == 2 && scale->counters().recordsReceived >= 25) {
            platform::writeFile(file("qtr_cmd.dat"), "/devfdev.dat /cmdT\n");
            stage = 3;
        }
    };
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdC", "/wait1000"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(stage, 3) << read("qtr_bat.log");
    const Bytes down = tables_testing::readBytes(file("down.qt"));
    ASSERT_GE(down.size(), kHE93);
    EXPECT_EQ(tables_testing::u32At(down, 2942), 40u);
    EXPECT_EQ(wholeRecords(down), 40u);
    EXPECT_EQ(scale->counters().recordsReceived, 25);
    EXPECT_FALSE(std::filesystem::exists(file("qtrinit.0")));
}

}  // namespace
