// "-SOFTUPD=" against kqsim served from the engine's own clock: a file of a
// few hundred blocks, clean and with every download fault of the simulated
// scale, the bytes the scale took compared with the file; the refusals
// that send nothing; and the judgement of single acknowledgements.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/report.h"
#include "engine/soft_download.h"
#include "engine_test_support.h"
#include "kqsim/kqsim.h"
#include "link_test_support.h"
#include "list_test_support.h"
#include "platform/paths.h"
#include "records/download_block.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

constexpr int kBlocks = 300;
// 300 blocks, the last one short.
constexpr std::size_t kFileSize = kBlocks * 1024 - 100;

std::string g_events;
void VELA_STDCALL collectEvents(const char* text) { g_events += text; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t countOf(const std::string& text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// Bytes that differ from block to block, so a block kept twice, left out or
// put in the wrong place cannot pass.
std::string softwareBytes(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + 1) ^ (i >> 10) * 13);
    return s;
}

class DownloadTest : public listtest::DrivenNetworkTest {
protected:
    void TearDown() override {
        engine::setV32EventFunc(eng(), nullptr);
        DrivenNetworkTest::TearDown();
    }
    // A network of `scales` scales, opened at function level 4.
    void open(int scales = 1, int portMapping = 0) {
        m_net = linktest::startNetwork({.portMapping = portMapping, .scales = scales}, nullptr, true);
        ASSERT_TRUE(m_net);
        // Long steps: a lost acknowledgement's four seconds pass in two reads.
        m_clock = std::make_unique<kqsim::DrivingClock>(*m_net, 2000);
        m_use = std::make_unique<platform::ScopedClock>(*m_clock);
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");
        eng().config.FunctionMode = 4;
        g_events.clear();
        engine::setV32EventFunc(eng(), collectEvents);
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    std::string softwareFile(std::size_t size, const std::string& name = "scale.app") {
        const std::string path = m_dir.file(name);
        engine_testing::writeBytes(path, softwareBytes(size));
        return path;
    }
    std::vector<std::uint8_t> fileAsBytes(std::size_t size) {
        const std::string s = softwareBytes(size);
        return {s.begin(), s.end()};
    }
    std::string log() { return engine_testing::fileBytes(platform::joinPath(eng().config.data_folder, "VelaX.Log")); }

    vela_testing::TempDir m_dir;
};

TEST_F(DownloadTest, CleanDownloadOfAFewHundredBlocks) {
    open();
    const std::string path = softwareFile(kFileSize);
    // The last field of a letter wins; other letters are passed over.
    EXPECT_EQ(send("-SOFTUPD=Fnowhere;D1;Xextra;I0;P0;F" + path), "0");
    EXPECT_EQ(m_net->downloadBytes(1), fileAsBytes(kFileSize));
    const kqsim::Counters c = m_net->counters(1);
    EXPECT_EQ(c.downloadStarts, 1);
    EXPECT_EQ(c.downloadBlocks, kBlocks);
    EXPECT_EQ(c.downloadAcks, kBlocks);
    const records::Telegram start = m_net->lastRequest(1);
    EXPECT_EQ(start.Ken, 244);
    EXPECT_EQ(start.Ger, 1);
    EXPECT_EQ(start.Abt, 1);

    EXPECT_TRUE(contains(g_events, "<FLASH> BlockNo : 1 OK\r\n"));
    EXPECT_TRUE(contains(g_events, "<FLASH> BlockNo : 300 OK\r\n"));
    EXPECT_FALSE(contains(g_events, "<FLASH> BlockNo : 301"));
    EXPECT_EQ(countOf(g_events, '*'), 9u);  // 10 % to 90 %: the last block starts at 99 %
    EXPECT_TRUE(contains(g_events, "Flash [" + m_net->baseAddress().substr(0, m_net->baseAddress().size() - 1) +
                                       "001] OK.    Time used "));
    EXPECT_FALSE(contains(g_events, "Error"));
    EXPECT_FALSE(contains(g_events, "Flash ack timeout"));
    EXPECT_TRUE(contains(log(), "Software Download = -SOFTUPD="));
    EXPECT_TRUE(contains(log(), "] OK.    Time used "));
}

TEST_F(DownloadTest, BlockEdges) {
    open();
    for (std::size_t size : {std::size_t{2048}, std::size_t{1}, std::size_t{1025}}) {
        const std::string path = softwareFile(size);
        const int before = m_net->counters(1).downloadBlocks;
        EXPECT_EQ(send("-SOFTUPD=D1;F" + path), "0");
        EXPECT_EQ(m_net->downloadBytes(1), fileAsBytes(size)) << size;
        // No empty block follows a file that fills its last block.
        EXPECT_EQ(m_net->counters(1).downloadBlocks - before,
                  records::downloadBlockCount(static_cast<std::int64_t>(size)))
            << size;
    }
}

struct FaultCase {
    const char* name;
    kqsim::DownloadFault fault;
    int receipts;  // blocks the scale received
    std::vector<std::string> reports;
    std::vector<std::string> absent;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DownloadFaultTest : public DownloadTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadFaultTest, FileArrivesWhole) {
    const FaultCase& c = GetParam();
    open();
    m_net->setFaults(1, {.download = {.fault = c.fault, .block = 5}});
    EXPECT_EQ(send("-SOFTUPD=D1;F" + softwareFile(kFileSize)), "0");
    EXPECT_EQ(m_net->downloadBytes(1), fileAsBytes(kFileSize));
    EXPECT_EQ(m_net->counters(1).downloadBlocks, c.receipts);
    for (const std::string& r : c.reports) EXPECT_TRUE(contains(g_events, r)) << r;
    for (const std::string& r : c.absent) EXPECT_FALSE(contains(g_events, r)) << r;
    EXPECT_TRUE(contains(g_events, "] OK.    Time used "));
    EXPECT_FALSE(contains(g_events, "Error"));
}

INSTANTIATE_TEST_SUITE_P(Faults, DownloadFaultTest,
                         ::testing::Values(
                             // Sent again after the wait.
                             FaultCase{"LostAck",
                                       kqsim::DownloadFault::LostAck,
                                       kBlocks + 1,
                                       {"Flash ack timeout 1, block 5\n"},
                                       {"Flash nak", "Flash wrong ack"}},
                             // The refusal names block 4: the engine waits again without
                             // sending, then sends once more when nothing comes.
                             FaultCase{"Nak",
                                       kqsim::DownloadFault::Nak,
                                       kBlocks + 1,
                                       {"Flash nak 4, block 5\n", "Flash wrong ack 4, block 5\n",
                                        "Flash ack timeout 2, block 5\n"},
                                       {"Flash ack timeout 1,"}},
                             // A stale acknowledgement before the right one: no second send.
                             FaultCase{"WrongBlockNumber",
                                       kqsim::DownloadFault::WrongBlockNumber,
                                       kBlocks,
                                       {"Flash wrong ack 4, block 5\n"},
                                       {"Flash ack timeout", "Flash nak"}},
                             // An acknowledgement from another address is no acknowledgement.
                             FaultCase{"ForeignAck",
                                       kqsim::DownloadFault::ForeignAck,
                                       kBlocks + 1,
                                       {"Flash ack timeout 1, block 5\n"},
                                       {"Flash nak", "Flash wrong ack"}}),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST_F(DownloadTest, NineLostAcknowledgementsStillDeliver) {
    open();
    m_net->setFaults(1, {.download = {.fault = kqsim::DownloadFault::LostAck, .block = 5, .times = 9}});
    EXPECT_EQ(send("-SOFTUPD=D1;F" + softwareFile(kFileSize)), "0");
    EXPECT_TRUE(contains(g_events, "Flash ack timeout 9, block 5\n"));
    EXPECT_EQ(m_net->downloadBytes(1), fileAsBytes(kFileSize));
    EXPECT_EQ(m_net->counters(1).downloadBlocks, kBlocks + 9);
}

TEST_F(DownloadTest, TenLostAcknowledgementsEndTheDownload) {
    open();
    m_net->setFaults(1, {.download = {.fault = kqsim::DownloadFault::LostAck, .block = 5, .times = 10}});
    EXPECT_EQ(send("-SOFTUPD=D1;F" + softwareFile(kFileSize)), "0");  // the answer says nothing of the outcome
    EXPECT_TRUE(contains(g_events, "Flash ack timeout 10, block 5\n"));
    EXPECT_TRUE(contains(g_events, "Error -2\nSend failed\n"));
    EXPECT_TRUE(contains(g_events, "Error -3\nFlash ["));
    EXPECT_TRUE(contains(g_events, "] Error! Time used "));
    // Blocks 0 to 4 went through; the failed block is not reported done.
    EXPECT_TRUE(contains(g_events, "<FLASH> BlockNo : 5 OK\r\n"));
    EXPECT_FALSE(contains(g_events, "<FLASH> BlockNo : 6 OK"));
    EXPECT_EQ(m_net->counters(1).downloadBlocks, 5 + 10);
    EXPECT_EQ(m_net->downloadBytes(1).size(), 6u * 1024);  // the scale took block 5, its acknowledgements were lost
    EXPECT_TRUE(contains(log(), "] Error! Time used "));
}

// No scale takes the blocks at device 2's address: the download ends in
// failure, and the answer is still "0".
TEST_F(DownloadTest, NoScaleAtTheAddressEndsInFailure) {
    open(1);
    EXPECT_EQ(send("-SOFTUPD=D2;F" + softwareFile(3000)), "0");
    EXPECT_TRUE(contains(g_events, "Error -2\nSend failed\n")) << g_events;
    EXPECT_TRUE(contains(g_events, "] Error! Time used ")) << g_events;
    EXPECT_FALSE(contains(g_events, "<FLASH> BlockNo"));
    EXPECT_TRUE(m_net->downloadBytes(1).empty());
}

// Device n is reached at the base address with its last octet raised by n
// on the download port, whatever the port mapping; the other scales see nothing.
TEST_F(DownloadTest, DeviceFiveOfFiveWithOnePortPerScale) {
    open(5, 1);
    EXPECT_EQ(send("-SOFTUPD=D5;F" + softwareFile(3000)), "0");
    EXPECT_EQ(m_net->downloadBytes(5), fileAsBytes(3000));
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(m_net->downloadBytes(n).empty()) << n;
        EXPECT_EQ(m_net->counters(n).downloadBlocks, 0) << n;
    }
}

struct RefusalCase {
    const char* name;
    std::string fields;  // "<file>" stands for an existing small file, "<huge>" for one too big
    int error;
    std::string report;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DownloadRefusalTest : public DownloadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DownloadRefusalTest, NothingIsSent) {
    const RefusalCase& c = GetParam();
    open(2);
    std::string fields = c.fields;
    if (const std::size_t at = fields.find("<file>"); at != std::string::npos) {
        fields.replace(at, 6, softwareFile(100));
    }
    if (const std::size_t at = fields.find("<huge>"); at != std::string::npos) {
        // One byte more than 32767 blocks hold; sparse, so it costs no disk.
        const std::string path = m_dir.file("huge.app");
        engine_testing::writeBytes(path, "x");
        std::filesystem::resize_file(path, records::kMaxDownloadBlocks * 1024 + 1);
        fields.replace(at, 6, path);
    }
    const int requests = m_net->counters(1).requests + m_net->counters(2).requests;
    EXPECT_EQ(send("-SOFTUPD=" + fields), "0");
    EXPECT_EQ(m_net->counters(1).requests + m_net->counters(2).requests, requests);  // not even record 244
    EXPECT_EQ(m_net->counters(1).downloadBlocks + m_net->counters(2).downloadBlocks, 0);
    EXPECT_TRUE(contains(g_events, "Error " + std::to_string(c.error) + "\n")) << g_events;
    EXPECT_TRUE(contains(g_events, c.report)) << g_events;
    EXPECT_TRUE(contains(log(), c.report.substr(0, c.report.size() - 1))) << c.report;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DownloadRefusalTest,
    ::testing::Values(RefusalCase{"MissingFile", "D1;Fno-such-file.app", -1, "File no-such-file.app not found!\n"},
                      RefusalCase{"NoFile", "D1", -1, "File  not found!\n"},
                      RefusalCase{"DeviceZero", "D0;F<file>", -4, "Device 0 refused: devices are 1 to 63\n"},
                      RefusalCase{"NoDevice", "F<file>", -4, "Device 0 refused: devices are 1 to 63\n"},
                      RefusalCase{"Device64", "D64;F<file>", -4, "Device 64 refused: devices are 1 to 63\n"},
                      // A byte would have made it device 44.
                      RefusalCase{"Device300", "D300;F<file>", -4, "Device 300 refused: devices are 1 to 63\n"},
                      RefusalCase{"TooManyBlocks", "D1;F<huge>", -4, "refused: more than 32767 blocks\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(DownloadTest, AddressPast254IsRefused) {
    open();
    const std::string path = softwareFile(100);
    eng().config.ip_offset = "127.0.0.250";
    EXPECT_EQ(engine::SoftwareDownload(eng(), "D5;F" + path), 0);
    EXPECT_TRUE(contains(g_events, "Device 5 refused: its address passes 254\n"));
    EXPECT_EQ(m_net->counters(1).downloadStarts, 0);
}

TEST_F(DownloadTest, EmptyValueAndGate) {
    open();
    EXPECT_EQ(send("-SOFTUPD="), "no valid parameters");
    EXPECT_EQ(eng().config.last_error, engine::kErrNotValidCommandLine);
    eng().config.FunctionMode = 3;
    EXPECT_EQ(send("-SOFTUPD=D1;Fx"), "Unknown Command -SOFTUPD=D1;Fx");
}

TEST(DownloadPercent, SixtyFourBitsAtTheLastBlocks) {
    const std::int64_t size = records::kMaxDownloadBlocks * 1024;
    EXPECT_EQ(engine::downloadPercent(0, size), 0);
    EXPECT_EQ(engine::downloadPercent(20972, size), 64);  // past 2^31 in the product
    EXPECT_EQ(engine::downloadPercent(32766, size), 99);
    EXPECT_EQ(engine::downloadPercent(1, 0), 0);
}

struct AckCase {
    const char* name;
    std::vector<std::uint8_t> answer;
    engine::AckOutcome outcome;
    const char* report;
};

TEST(JudgeAck, ByLengthCodeAndNumber) {
    using engine::AckOutcome;
    // Block 0x0105 is waited for.
    const AckCase cases[] = {
        {"Ack", {6, 0x05, 0x01}, AckOutcome::Done, ""},
        {"AckOfALaterBlock", {6, 0x06, 0x01}, AckOutcome::Done, ""},
        {"NakOfThisBlock", {21, 0x05, 0x01}, AckOutcome::Done, "Flash nak 261, block 261\n"},
        {"AckOfTheBlockBefore", {6, 0x04, 0x01}, AckOutcome::WaitAgain, "Flash wrong ack 260, block 261\n"},
        {"NakOfTheBlockBefore",
         {21, 0x04, 0x01},
         AckOutcome::WaitAgain,
         "Flash nak 260, block 261\nFlash wrong ack 260, block 261\n"},
        {"NegativeNumber", {6, 0xFF, 0xFF}, AckOutcome::WaitAgain, "Flash wrong ack -1, block 261\n"},
        {"OneByteAck", {6}, AckOutcome::Done, ""},
        {"TwoBytesOther", {5, 0x05}, AckOutcome::Failed, ""},
        {"Nothing", {}, AckOutcome::Failed, ""},
    };
    for (const AckCase& c : cases) {
        g_events.clear();
        engine::setV32EventFunc(eng(), collectEvents);
        EXPECT_EQ(engine::judgeAck(eng(), c.answer, 0x0105), c.outcome) << c.name;
        EXPECT_EQ(g_events, c.report) << c.name;
    }
    engine::setV32EventFunc(eng(), nullptr);
}

TEST(ProgressReport, StarsEveryTenPercentKeptAcrossDownloads) {
    g_events.clear();
    engine::setV32EventFunc(eng(), collectEvents);
    for (int pct : {0, 5, 10, 15, 19, 20, 35}) engine::ProgressReport(eng(), pct, -1, 0, "");
    EXPECT_EQ(g_events, "***");  // at 10, 20 and 35
    // A second download goes on from the count of the last star (35).
    for (int pct : {0, 10, 40, 50}) engine::ProgressReport(eng(), pct, -1, 0, "");
    EXPECT_EQ(g_events, "****");
    engine::ProgressReport(eng(), 0, 0, -7, "text\n");
    EXPECT_EQ(g_events, "****Error -7\ntext\n");
    engine::setV32EventFunc(eng(), nullptr);
}

}  // namespace
