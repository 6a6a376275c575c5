// The exchange end to end against the fake DMS service. The driver's waits
// run on a clock whose sleeps drive the fake service, so a 21-second
// exchange takes no real time and every case is deterministic.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "dmsdriver/dms_exchange.h"
#include "dmsdriver/kqveladms.h"
#include "dmsfake/dms_fake.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using dmsfake::Answer;

// send() leaves its results in m_elapsedMs and m_answered, so a test that builds its own worker
// and clock must read those objects instead; the two members then still hold their initial values.
class DmsExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = platform::dmsRootFolder();
        // One root serves the whole test process; every case starts with
        // empty exchange folders, whatever ran before it.
        std::filesystem::remove_all(m_root);
        ASSERT_TRUE(dmsfake::makeExchangeFolders(m_root));
    }

    std::string root(const char* sub, const std::string& name) const {
        return platform::joinPath(platform::joinPath(m_root, sub), name);
    }
    // EXPECT is used because a gtest ASSERT can only stand in a function returning void. The name
    // goes into the work folder as it is given, separators included.
    std::string request(const std::string& name, const std::string& text) {
        std::string path = m_work.file(name);
        EXPECT_TRUE(platform::writeFile(path, text, true));
        return path;
    }
    // A missing value compares unequal to any expected text, so comparisons need no separate check
    // that the file was there.
    static std::optional<std::string> bytes(const std::string& path) { return platform::readFile(path, false); }

    // Runs one exchange through the export with the fake service behind it.
    std::int32_t send(Answer answer, const std::string& req, const std::string& rsp, std::uint64_t delayMs = 3000) {
        // The order of these three objects matters: the clock refers to the worker and the scoped
        // clock to the clock. They are destroyed in reverse, so neither reference outlives its
        // object.
        dmsfake::ExchangeWorker worker(m_root, answer, delayMs);
        dmsfake::DrivingClock clock(worker);
        platform::ScopedClock use(clock);
        std::int32_t r = DmsVelaSendFile(req.c_str(), rsp.c_str(), "", "");
        m_elapsedMs = clock.millis();
        m_answered = worker.answered();
        return r;
    }

    std::string m_root;
    vela_testing::TempDir m_work;
    // Time on the driving clock, not real time. A value of 0 after send() proves that the exchange
    // was refused before its first wait.
    std::uint64_t m_elapsedMs = 0;
    std::vector<std::string> m_answered;
};

// Both lines pass every sorting rule: code 207, a ninth character of 0, and at least the 16
// characters of a header. The names count towards that length: 14 digits plus "Pear" make 18.
const char kAll207[] = "10020700000001Apple\n10020700000002Pear\n";

TEST_F(DmsExchangeTest, AnswerInTimeIsCopiedAndTakenFromExport) {
    const std::string rsp = m_work.file("answer.txt");
    ASSERT_EQ(send(Answer::InTime, request("Cmd0815.txt", kAll207), rsp), 0);
    EXPECT_EQ(m_answered, std::vector<std::string>{"Cmd0815.ssq"});
    // The fake echoes the published request: accepted lines with CR LF.
    const std::string published = "10020700000001Apple\r\n10020700000002Pear\r\n";
    EXPECT_EQ(bytes(rsp), published);
    EXPECT_EQ(bytes(root("Archive", "Cmd0815.ssq")), published);
    EXPECT_FALSE(platform::pathExists(root("Export", "Rsp0815.ssq")));
    EXPECT_FALSE(platform::pathExists(root("Export", "Cmd0815.e$$")));
    EXPECT_FALSE(platform::pathExists(root("Import", "Cmd0815.s$$")));
    // One second's wait, then polls a second apart until the answer.
    EXPECT_GE(m_elapsedMs, 3000u);
    // The answer falls due at 3000 ms and polls are a second apart, so the driver may need one
    // more poll to see it, which gives the upper bound of 4000.
    EXPECT_LE(m_elapsedMs, 4000u);
}

TEST_F(DmsExchangeTest, ResponseBytesArePassedUnchanged) {
    // The length is given because the text holds a zero byte, where a plain literal would end. The
    // 29 bytes are the 28 written ones plus the literal's closing zero, so the body also ends in a
    // zero byte.
    const std::string body("line one\r\nbare lf\nzero\0byte\xff", 29);
    dmsfake::ExchangeWorker worker(m_root, Answer::InTime, 1500);
    worker.setResponder([&](const std::string&) { return body; });
    dmsfake::DrivingClock clock(worker);
    platform::ScopedClock use(clock);
    const std::string rsp = m_work.file("rsp.bin");
    // This calls the export directly because send() would build a worker without this responder.
    // The temporary path from request() lives until the call has returned, so its c_str() stays
    // valid.
    ASSERT_EQ(DmsVelaSendFile(request("Cmd1.txt", kAll207).c_str(), rsp.c_str(), "ws", "127.0.0.1"), 0);
    EXPECT_EQ(bytes(rsp), body);
}

TEST_F(DmsExchangeTest, RejectedLinesGoToTheErrorFile) {
    const std::string req = request("Cmd0002.txt",
                                    "10020700000001Apple\n10020600200001Bad flag\n10051200000001Journal\n"
                                    "10020700100001Pear\n");
    // The four lines part three ways: both 207 lines are published, the 206 line has 2 as its
    // ninth character and goes to the error file, and the 512 line turns up in neither. One
    // rejected line does not fail the exchange.
    ASSERT_EQ(send(Answer::InTime, req, m_work.file("rsp.txt")), 0);
    EXPECT_EQ(bytes(root("Export", "Cmd0002.e$$")), "10020600200001Bad flag\r\n");
    EXPECT_EQ(bytes(root("Archive", "Cmd0002.ssq")), "10020700000001Apple\r\n10020700100001Pear\r\n");
}

TEST_F(DmsExchangeTest, TicketJournalOnlyPublishesNothingAndDoesNotWait) {
    const std::string rsp = m_work.file("rsp.txt");
    // Each line has only 15 characters, one short of a header, yet Export must stay empty: ticket
    // journal lines are dropped before their length could get them reported.
    ASSERT_EQ(send(Answer::InTime, request("Cmd0003.txt", "10051200000001A\n10051200000001B\n"), rsp), -1);
    EXPECT_EQ(m_elapsedMs, 0u);
    EXPECT_TRUE(platform::listFolder(platform::joinPath(m_root, "Import")).empty());
    EXPECT_TRUE(platform::listFolder(platform::joinPath(m_root, "Archive")).empty());
    EXPECT_TRUE(platform::listFolder(platform::joinPath(m_root, "Export")).empty());
    EXPECT_FALSE(platform::pathExists(rsp));
}

TEST_F(DmsExchangeTest, OnlyRejectedLinesReportThemAndPublishNothing) {
    // Code 100 lies outside the accepted 200 to 399. The error file is written although the call
    // returns -1, so a caller can still learn which lines were refused.
    ASSERT_EQ(send(Answer::InTime, request("Cmd0004.txt", "10010000000001A\n"), m_work.file("rsp.txt")), -1);
    EXPECT_EQ(bytes(root("Export", "Cmd0004.e$$")), "10010000000001A\r\n");
    EXPECT_TRUE(platform::listFolder(platform::joinPath(m_root, "Import")).empty());
    EXPECT_EQ(m_elapsedMs, 0u);
}

TEST_F(DmsExchangeTest, NoAnswerLeavesTheCallersFileAndReportsIt) {
    const std::string rsp = m_work.file("rsp.txt");
    ASSERT_TRUE(platform::writeFile(rsp, "previous", false));
    ASSERT_EQ(send(Answer::None, request("Cmd0005.txt", kAll207), rsp), -4);
    EXPECT_EQ(bytes(rsp), "previous");
    // One second's first wait plus 20 polls a second apart make 21000 ms. A change to the default
    // wait or number of polls shows up here.
    EXPECT_EQ(m_elapsedMs, 21000u);
    // The published request stays for the service.
    EXPECT_TRUE(platform::pathExists(root("Import", "Cmd0005.ssq")));
}

TEST_F(DmsExchangeTest, LateAnswerIsNeverHandedToTheNextCaller) {
    // The inner block ends the first worker and clock before send() installs its own pair.
    const std::string first = m_work.file("first.txt");
    {
        dmsfake::ExchangeWorker worker(m_root, Answer::Late);
        dmsfake::DrivingClock clock(worker);
        platform::ScopedClock use(clock);
        ASSERT_EQ(DmsVelaSendFile(request("Cmd0006.txt", kAll207).c_str(), first.c_str(), "", ""), -4);
        EXPECT_FALSE(platform::pathExists(first));
        // The service answers after the caller gave up.
        clock.advanceMs(dmsfake::kLateDelayMs);
        EXPECT_EQ(worker.poll(clock.millis()), 1);
    }
    ASSERT_TRUE(platform::pathExists(root("Export", "Rsp0006.ssq")));

    // The next exchange of the same name must wait for its own answer.
    const std::string second = m_work.file("second.txt");
    // The fake stays silent this time, so any answer handed over could only be the old one. The
    // result must be -4, and the old answer must end up in Archive.
    ASSERT_EQ(send(Answer::None, request("Cmd0006.txt", "10020700000009New\n"), second), -4);
    EXPECT_FALSE(platform::pathExists(second));
    EXPECT_TRUE(platform::pathExists(root("Archive", "Rsp0006.ssq")));
}

TEST_F(DmsExchangeTest, WaitingRequestOfTheSameNameIsNotOverwritten) {
    // A request already queued under the same name belongs to another caller. The send must be
    // refused with its bytes untouched, no half-written .s$$ file left and no time spent waiting.
    ASSERT_TRUE(platform::writeFile(root("Import", "Cmd0007.ssq"), "someone else's request\r\n", false));
    ASSERT_EQ(send(Answer::None, request("Cmd0007.txt", kAll207), m_work.file("rsp.txt")), -1);
    EXPECT_EQ(bytes(root("Import", "Cmd0007.ssq")), "someone else's request\r\n");
    EXPECT_FALSE(platform::pathExists(root("Import", "Cmd0007.s$$")));
    EXPECT_EQ(m_elapsedMs, 0u);
}

TEST_F(DmsExchangeTest, HostileRequestNameStaysInsideTheExchangeFolders) {
    // A file name holding Windows separators and "..": only its last part
    // names the exchange files.
    const std::string req = request("..\\..\\Cmd0008.txt", kAll207);
    ASSERT_EQ(send(Answer::InTime, req, m_work.file("rsp.txt")), 0);
    EXPECT_TRUE(platform::pathExists(root("Archive", "Cmd0008.ssq")));
    EXPECT_EQ(platform::listFolder(m_root), (std::vector<std::string>{"Archive", "Export", "Import"}));
    // Two levels up from Import is the parent of the root, which is where a name that kept its
    // "..\\..\\" would land, so that folder is searched as well.
    EXPECT_EQ(platform::listFolder(platform::dirName(m_root), "Cmd*"), std::vector<std::string>{});

    // None of these has a usable last part: "/tmp/.." comes down to "..". All must be refused
    // before the first wait.
    for (const char* bad : {"", ".", "..", "/tmp/.."}) {
        EXPECT_EQ(send(Answer::InTime, bad, m_work.file("rsp.txt")), -1) << bad;
        EXPECT_EQ(m_elapsedMs, 0u);
    }
}

TEST_F(DmsExchangeTest, MissingRequestSendsNothingAndDoesNotWait) {
    // An old answer lies ready under the matching name. Without a request file it must not be
    // passed off as a reply.
    ASSERT_TRUE(platform::writeFile(root("Export", "Rsp0009.ssq"), "stale", false));
    const std::string rsp = m_work.file("rsp.txt");
    EXPECT_EQ(send(Answer::InTime, m_work.file("Cmd0009.txt"), rsp), -1);
    EXPECT_EQ(m_elapsedMs, 0u);
    EXPECT_FALSE(platform::pathExists(rsp));
}

TEST_F(DmsExchangeTest, MissingExchangeFoldersFailTheSend) {
    // Only Import goes; Archive and Export remain, so the failure comes from having nowhere to
    // publish.
    std::filesystem::remove_all(platform::joinPath(m_root, "Import"));
    EXPECT_EQ(send(Answer::InTime, request("Cmd0010.txt", kAll207), m_work.file("rsp.txt")), -1);
    EXPECT_EQ(m_elapsedMs, 0u);
}

TEST_F(DmsExchangeTest, UnwritableResponseFileKeepsTheAnswerInExport) {
    const std::string rsp = m_work.file("no/such/folder/rsp.txt");
    // Here -1 comes back although the request was sent and answered, so that code alone does not
    // prove that nothing went out. The answer stays in Export and is not lost.
    EXPECT_EQ(send(Answer::InTime, request("Cmd0011.txt", kAll207), rsp, 1000), -1);
    EXPECT_TRUE(platform::pathExists(root("Export", "Rsp0011.ssq")));
}

TEST_F(DmsExchangeTest, NullArgumentsAreRefused) {
    // No driving clock is installed here; the export tests both pointers before it starts an
    // exchange, so "x" is never opened.
    EXPECT_EQ(DmsVelaSendFile(nullptr, "x", nullptr, nullptr), -1);
    EXPECT_EQ(DmsVelaSendFile("x", nullptr, nullptr, nullptr), -1);
}

// This runs outside the fixture, on real time and with a worker thread. The folders are not
// emptied first, so the request name must differ from those of the other tests.
TEST(DmsExchangeRealTime, WorkerThreadAnswersWithinTheFirstPolls) {
    const std::string root = platform::dmsRootFolder();
    ASSERT_TRUE(dmsfake::makeExchangeFolders(root));
    vela_testing::TempDir work;
    ASSERT_TRUE(platform::writeFile(work.file("Cmd0100.txt"), kAll207, true));
    dmsfake::ExchangeWorker worker(root, Answer::InTime, 100);
    worker.start();
    dmsdriver::ExchangeOptions options{root, 20, 200};
    EXPECT_EQ(dmsdriver::exchange(work.file("Cmd0100.txt"), work.file("rsp.txt"), options), dmsdriver::kExchangeOk);
    worker.stop();
    EXPECT_TRUE(platform::pathExists(work.file("rsp.txt")));
}

}  // namespace
