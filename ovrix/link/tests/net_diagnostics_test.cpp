// The network diagnostics run the system's ping and traceroute against
// 127.0.0.1 only; without the programs those cases are skipped.
#include "ovrix_link/net_diagnostics.h"

#include <filesystem>

#include "ovrix_run/trace.h"
#include "ovrix_run_testing/run_fixture.h"
#include "vela_testing/temp_dir.h"

namespace {

using ovrix::link::SystemDiagnostics;

// A text that starts with a dash would reach the program as an option, which is why "-c" is
// refused although it holds no blank or shell character.
TEST(NetDiagnostics, HostTexts) {
    struct Row {
        const char* host;
        bool allowed;
    };
    const Row rows[] = {{"127.0.0.1", true}, {"scale-1.shop", true}, {"::1", true},       {"", false},
                        {"-c", false},       {"a b", false},         {"x;reboot", false}, {"$(id)", false},
                        {"host/..", false},  {"\x01", false}};
    for (const Row& r : rows) EXPECT_EQ(ovrix::link::hostTextAllowed(r.host), r.allowed) << r.host;
}

class Diagnostics : public ovrix_testing::RunFixture {
protected:
    // The trace file is opened at test mode 5 before a diagnostic runs, so that the tests can look
    // for its lines in stderr.log afterwards.
    Diagnostics() {
        setEnv("QTR_INIT", dir.path());
        run.trace.testMode = 5;
        openTraceFile(run, ovrix::TraceFileKind::Debug, file("stderr.log"));
    }
    SystemDiagnostics diagnostics{run};
};

// Without a device number the name ends in ".log"; number 7 takes the place of that ending and
// gives "tracert.7".
TEST_F(Diagnostics, FileNamesByDeviceNumber) {
    EXPECT_EQ(ovrix::link::diagnosticFile(run, "ping"), file("ping.log"));
    run.conf.deviceNumber = 7;
    EXPECT_EQ(ovrix::link::diagnosticFile(run, "tracert"), file("tracert.7"));
}

TEST_F(Diagnostics, PingOfTheLoopbackAddressIsKeptAndTraced) {
    if (ovrix::link::systemProgram("ping").empty()) GTEST_SKIP() << "ping is not installed";
    diagnostics.net_ping("127.0.0.1", 128);
    // The trace is closed first so that its text is in the file when stderr.log is read.
    run.trace.debug.close();
    EXPECT_NE(read("ping.log").find("127.0.0.1"), std::string::npos) << read("ping.log");
    EXPECT_NE(read("stderr.log").find("127.0.0.1"), std::string::npos);
}

TEST_F(Diagnostics, RouteTraceOfTheLoopbackAddress) {
    if (ovrix::link::systemProgram("traceroute").empty()) GTEST_SKIP() << "traceroute is not installed";
    run.conf.deviceNumber = 3;
    diagnostics.net_tracert("127.0.0.1", 3, 3000);
    EXPECT_NE(read("tracert.3").find("127.0.0.1"), std::string::npos) << read("tracert.3");
}

TEST_F(Diagnostics, NoWriteThroughALinkPlantedAtTheFile) {
    if (ovrix::link::systemProgram("ping").empty()) GTEST_SKIP() << "ping is not installed";
    vela_testing::TempDir elsewhere;
    // The link dangles on purpose: its target would come into being only if the output were
    // written through it.
    std::filesystem::create_symlink(elsewhere.file("created"), file("ping.log"));
    diagnostics.net_ping("127.0.0.1", 128);
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("created")));
    EXPECT_TRUE(std::filesystem::is_symlink(file("ping.log")));
}

TEST_F(Diagnostics, HostThatIsNoHostIsNotRun) {
    // Taken as an option, "-f" would change how ping runs. The refusal has to show in two places:
    // no ping.log appears, and the trace names the text.
    diagnostics.net_ping("-f", 128);
    run.trace.debug.close();
    EXPECT_FALSE(std::filesystem::exists(file("ping.log")));
    EXPECT_NE(read("stderr.log").find("ping: host text not run: -f"), std::string::npos);
}

}  // namespace
