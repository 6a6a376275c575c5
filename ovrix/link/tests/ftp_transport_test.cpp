// The FTP transport against a real FTP server on loopback: the opening with
// its folder listings, the sequence numbers after them, the look for an
// answer among other files, full lists, the close that ends the connection
// so that the next opening connects again, and an answer without records.
#include "ovrix_link/ftp_transport.h"

#include <filesystem>

#include "ovrix_link/link_open.h"
#include "ovrix_link_testing/ftp_test_server.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"

namespace {

using namespace ovrix::link;
using ovrix::kFtpErrorBase;
using ovrix::Status;
using namespace ovrix_link_testing;

class FtpLink : public ovrix_testing::RunFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_EQ(ftp.fceAttach(1), 1);
        // Files come and go in the current folder, the library's and ours.
        std::filesystem::current_path(dir.path());
        setEnv("QTR_INIT", dir.path());
        run.conf.initFolder = dir.path();
        run.conf._prot = 5;
        run.conf._modart = 1;
        run.conf.ftpUser = kFtpUser;
        run.conf.passwordText = kFtpPassword;
        run.conf.ftpPollTicks = 1;
        run.chan.ddId = server.host();
    }
    void TearDown() override { std::filesystem::current_path(m_previous); }
    void onServer(const char* folder, const std::string& name, const std::string& bytes = "x") {
        ASSERT_TRUE(platform::writeFile(server.folder(folder) + "/" + name, bytes));
    }
    Status open() { return qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf); }

    std::filesystem::path m_previous = std::filesystem::current_path();
    FtpTestServer server;
    FtpLibrary ftp;
    Port port{run, ftp};
    Links links{run, port};
};

TEST_F(FtpLink, OpeningListsTheFoldersAndTheNamesFollowThem) {
    onServer(kInFolder, "plst__01.H07");
    onServer(kInFolder, "ware__03.N09");
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(run.conf.pollFactor, 100);
    EXPECT_EQ(run.conf.retryWaitFactor, 1);
    std::string name = requestName("PLST  ", 1, 'H', 0);
    links.ftp.FTPGetNextIdx(name, kFtpInFolder);
    EXPECT_EQ(name, "plst__01.H08");
    name = requestName("WARE  ", 3, 'N', 0);
    links.ftp.FTPGetNextIdx(name, kFtpInFolder);
    EXPECT_EQ(name, "ware__03.N10");
    name = requestName("UHR   ", 0, 'N', 0);
    links.ftp.FTPGetNextIdx(name, kFtpInFolder);
    EXPECT_EQ(name, "uhr __00.N00");
}

TEST_F(FtpLink, KindFourConnectsWithoutListings) {
    run.conf._prot = 4;
    onServer(kInFolder, "plst__01.H07");
    EXPECT_EQ(open(), 0);
    EXPECT_TRUE(links.ftp.listing(kFtpInFolder).entries().empty());
}

TEST_F(FtpLink, CloseEndsTheConnectionAndTheNextOpeningConnectsAgain) {
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(qtr_disc(links), 0);
    EXPECT_EQ(qtr_close(links, 0), 0);
    EXPECT_EQ(links.ftp.FTPReadDirList(kFtpOutFolder), kFtpErrorBase - kFceNotConnected);
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(links.ftp.FTPReadDirList(kFtpOutFolder), 0);
}

TEST_F(FtpLink, ExitWithoutChannelsFromTheScaleFieldLeavesTheConnection) {
    ASSERT_EQ(open(), 0);
    run.cmdpar.tid = "0";
    EXPECT_EQ(links.ftp.FTPExit(), 0);
    EXPECT_EQ(links.ftp.FTPReadDirList(kFtpOutFolder), 0);
}

TEST_F(FtpLink, AnswerIsFoundAmongOtherFiles) {
    ASSERT_EQ(open(), 0);
    for (const char* other : {"aaaa__01.e00", "plst__01.x00", "plst__02.Q00", "plst__01.N00"})
        onServer(kOutFolder, other);
    std::string name = "plst__01.N00";
    EXPECT_EQ(links.ftp.FTPFindFile(name, kFtpOutFolder), kFtpNoAnswer);
    onServer(kOutFolder, "plst__01.Z00");
    onServer(kOutFolder, "plst__01.q00");
    EXPECT_EQ(links.ftp.FTPFindFile(name, kFtpOutFolder), 0);
    EXPECT_EQ(name, "plst__01.Z00");  // Z comes before q
    EXPECT_EQ(links.ftp.FTPFindFile(name, 3), kFtpNoFolder);
}

TEST_F(FtpLink, ListThatFillsItsBufferIsNotTrusted) {
    ASSERT_EQ(open(), 0);
    // 80 names of 14 bytes each: more than the 1024 bytes of a list.
    for (int n = 0; n < 80; ++n) onServer(kOutFolder, requestName("PLST", 1, 'N', n));
    EXPECT_EQ(links.ftp.FTPReadDirList(kFtpOutFolder), kFtpListFull);
    std::string name = "plst__01.N00";
    EXPECT_EQ(links.ftp.FTPFindFile(name, kFtpOutFolder), kFtpListFull);
    EXPECT_EQ(links.ftp.FTPReadDirList(5), kFtpNoFolder);
}

TEST_F(FtpLink, AnswerWithoutRecordsEndsWithStatusZero) {
    ASSERT_EQ(open(), 0);
    onServer(kOutFolder, "ware__03.e00", scaleAnswerFile("WARE", 'n', 3, {}));
    auto msg = std::make_unique<TelMsg>();
    msg->msg_kind = kKindAnswer;
    msg->XML.request.reqName = "ware__03.N00";
    msg->XML.request.tableName = "WARE  ";
    run.tel.tableName = "WARE  ";
    EXPECT_EQ(links.ftp.FTPCheckGet(*msg), 0);
    EXPECT_EQ(run.tel._E_level, 0);
    EXPECT_EQ(run.tel._AktIdent, 'n');
    EXPECT_EQ(run.tel.scaleNumber, 3);
    EXPECT_EQ(links.ftp.FTPEndAnswer(*msg), 0);
    EXPECT_FALSE(std::filesystem::exists(file("ware__03.e00")));
    EXPECT_FALSE(std::filesystem::exists(server.folder(kOutFolder) + "/ware__03.e00"));
}

TEST_F(FtpLink, AnswerWithAnErrorLevelGivesTheScalesStatus) {
    ASSERT_EQ(open(), 0);
    onServer(kOutFolder, "ware__03.q00",
             scaleAnswerFile("WARE", 'n', 3, {{"ELEV30 table unknown", "QUIT52010", "BLK 1"}}));
    auto msg = std::make_unique<TelMsg>();
    msg->msg_kind = kKindAnswer;
    msg->XML.request.reqName = "ware__03.N00";
    EXPECT_EQ(links.ftp.FTPCheckGet(*msg), 52010);
    EXPECT_EQ(run.tel._E_level, 3);
    EXPECT_EQ(run.tel.messageText, "table unknown");
}

// A request the scale never answers: the transport looks for the answer a
// thousand times, with the poll wait (here one tick, 10 ms) on the clock
// between two looks, and then gives up at level 4.
TEST_F(FtpLink, AnAnswerIsLookedForAThousandTimes) {
    ASSERT_EQ(open(), 0);
    auto msg = std::make_unique<TelMsg>();
    msg->msg_kind = kKindAnswer;
    msg->XML.request.reqName = "ware__03.N00";
    const std::uint64_t before = clock.millis();
    links.ftp.FTPCheckGet(*msg);
    EXPECT_EQ(run.tel._E_level, 4);
    EXPECT_EQ(run.tel._Q_Nummer, ovrix::kComReadError);
    EXPECT_EQ(links.ftp.pollWaitMs(), 999u * 10);
    EXPECT_GE(clock.millis() - before, 999u * 10);
}

}  // namespace
