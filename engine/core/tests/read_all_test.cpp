// The read-all capture against kqsim: one 0xC2 request, a stream of
// answers closed by an end record, captured and turned into VL2 lines.
#include "engine/read_all.h"

#include <gtest/gtest.h>

#include "engine/connections.h"
#include "engine/engine_config.h"
#include "engine/net_map_read.h"
#include "engine_test_support.h"
#include "link_test_support.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

using records::Telegram;

// Only text closed by a line feed counts as a line; a remainder without one is dropped, so a
// missing line end shows up as a wrong count.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    return out;
}

// The first data byte is the only one that differs between these records, which lets a test tell
// which of them arrived.
kqsim::Record journalRecord(std::uint8_t kind) {
    kqsim::Record r{500, 1, std::vector<std::uint8_t>(40, 0)};
    r.data[0] = kind;
    return r;
}

class ReadAllTest : public ::testing::Test {
protected:
    void SetUp() override { eng().config.data_folder = m_dir.path(); }
    // The network is a local of the test body and already gone here, while the engine is shared,
    // so its connections must not remain for the next test.
    void TearDown() override { engine_testing::closeConnectionsAtOnce(); }
    vela_testing::TempDir m_dir;
};

TEST_F(ReadAllTest, StreamOfThreeRecordsAndTheScalesEndRecord) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    for (std::uint8_t k : {1, 2, 3}) net->putRecord(1, journalRecord(k));
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    // Set once more after the network start and the open, so that the capture is written to the
    // folder whose listing is checked at the end.
    eng().config.data_folder = m_dir.path();
    Telegram req;
    req.Ken = 500;
    req.Steu = 7;
    req.Abt = 1;
    std::string text;
    EXPECT_EQ(engine::ReadAllToText(eng(), req, text), 0);
    const auto l = lines(text);
    // Three journal records and one end record. The engine adds no second end line when the scale
    // has sent its own.
    ASSERT_EQ(l.size(), 4u) << text;
    EXPECT_EQ(l[3][0], '1');  // the scale's end record is the last line
    // Map page, end of map, status at the open, status before the stream,
    // and the one read-all request.
    EXPECT_EQ(net->counters(1).requests, 5);
    EXPECT_EQ(net->lastRequest(1).Fnc, 0xC2);
    EXPECT_EQ(net->counters(2).requests, 2);                            // status reads only: one device per group
    EXPECT_TRUE(platform::listFolder(m_dir.path(), "kqcap*").empty());  // capture removed
}

TEST_F(ReadAllTest, EndRecordWithABadStatusStillEndsTheStream) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    for (std::uint8_t k : {1, 2}) net->putRecord(1, journalRecord(k));
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    // The fault is set after the open, so the connection comes up with a good status and only the
    // read-all meets the bad one.
    net->setFaults(1, {.statusNibble = 0x2000});
    linktest::SteppingClock clock(1000);  // a wait for timer 2 would end at once, with 3
    platform::ScopedClock use(clock);
    Telegram req;
    req.Ken = 500;
    req.Steu = 7;
    req.Abt = 1;
    // The stream must end on the end record itself: treating its bad status as a reason to keep
    // waiting would run into the timer and give 3.
    EXPECT_EQ(engine::ReadAllGroup(eng(), req, 1, 0), 0);
}

TEST_F(ReadAllTest, NoNodeInTheGroupGivesOnlyTheEnginesEndRecord) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    eng().config.data_folder = m_dir.path();
    Telegram req;
    req.Ken = 500;
    req.Steu = 7;
    req.Abt = 77;  // no device serves it
    std::string text;
    // A group without a device is no error: the result is 0, and the engine writes the end record
    // itself so that the text is still closed.
    EXPECT_EQ(engine::ReadAllToText(eng(), req, text), 0);
    const auto l = lines(text);
    ASSERT_EQ(l.size(), 1u) << text;
    EXPECT_EQ(l[0][0], '1');
}

TEST_F(ReadAllTest, WriteToTargetsHandsBackTheRequestWhenNobodyAccepts) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    Telegram req;
    req.Ken = 240;  // never written to a device
    Telegram out;
    // Without a device that takes the record, the result is 3 and the output holds the request
    // itself, marked by Flag 1, instead of an answer.
    EXPECT_EQ(engine::WriteToTargets(eng(), req, out), 3);
    EXPECT_EQ(out.Ken, 240);
    EXPECT_EQ(out.Flag, 1);
}

TEST_F(ReadAllTest, SingleDeviceTakesTheFirstRecordOfTheStream) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    for (std::uint8_t k : {4, 5}) net->putRecord(2, journalRecord(k));
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    Telegram req;
    req.Ken = 500;
    req.Steu = 7;
    req.Abt = 1;
    Telegram out;
    EXPECT_EQ(engine::ReadAllDevice(eng(), 2, req, out), 0);
    // Scale 2 holds records 4 and 5, and only the first of them is handed back, with the number of
    // the device it came from in DID.
    EXPECT_EQ(out.Data[0], 4);
    EXPECT_EQ(out.DID, 2);
    EXPECT_EQ(net->lastRequest(2).Fnc, 0xC2);
}

TEST_F(ReadAllTest, Record241CarriesItsFieldsInHeaderOrder) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    testing::internal::CaptureStdout();
    // The bytes within each multi-byte argument differ, so a wrong width, order or byte order
    // shows in the stored record: 0x0102 must arrive as 02 01. The call also prints to standard
    // output, which is why the capture starts before it.
    EXPECT_EQ(engine::WriteId241(eng(), 0x0102, 0x03040506, 7, 0x0A0B0C0D), 255);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Done 0 \n");
    const auto stored = net->records(1, 241, 1);
    ASSERT_EQ(stored.size(), 1u);
    // Mode u8, SANr u16, AbtNr u16, PluNr u32, VK1 u32, VK2 u32, little-endian.
    const std::vector<std::uint8_t> expected{1, 0, 0, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03,
                                             7, 0, 0, 0,    0x0D, 0x0C, 0x0B, 0x0A};
    // The fields are packed without padding: 1 + 2 + 2 + 4 + 4 + 4 = 17 bytes. Aligning the 32-bit
    // values would move everything after the mode.
    EXPECT_EQ(stored[0].data, expected);
    EXPECT_EQ(engine::WriteId244(eng(), 1, 1), 0);
    EXPECT_EQ(net->lastRequest(1).Ken, 244);
}

}  // namespace
