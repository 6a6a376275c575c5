// The simulated scale against a raw client on loopback: what it answers,
// how a fetch goes out in acknowledged groups, and its faults. The scale is
// driven by poll() from the test's thread.
#include "ovrixsim/ovrixsim.h"

#include <gtest/gtest.h>

#include <array>

#include "ovrix_link/tcp_telegram.h"
#include "platform/net.h"
#include "tables_testing/table_gen.h"
#include "vela_testing/temp_dir.h"

namespace {

std::string tel(std::initializer_list<std::string_view> fields) { return ovrix::link::escTelegram(fields); }

platform::Deadline within(std::uint64_t ms) { return platform::Deadline::in(ms, platform::systemClock()); }

// Cuts the answer at each ESC. A field counts only once its ESC has arrived, so text after the
// last ESC is dropped: "WARE  \x1bn04\x1bQU" gives "WARE  " and "n04".
std::vector<std::string> split(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') continue;
        out.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

// A scale serving one generated table, with one client connected to it. Both ends run on the
// test's thread, so the scale only moves on inside exchange(), which polls it.
class Sim : public ::testing::Test {
protected:
    Sim() {
        tables_testing::GenTable t;
        t.kind = tables::HeaderKind::HE93;
        t.name = "WARE  ";
        // The fourth value is the optional flag, the fifth the key flag. loadTableFile carries
        // only optional fields into the records, so HIDE appears among the attributes and nowhere
        // else.
        t.fields = {{"ARNU", tables::INTEGER, 6, true, true},
                    {"NAME", tables::STRING, 12},
                    {"CODE", tables::VARDATA, 8},
                    {"HIDE", tables::INTEGER, 3, false}};
        // Keys run from 11 to 77 in steps of 11. The '@' in the name and the 0x1B in CODE must
        // both come back escaped, as "@40" and "@1B"; a raw ESC would end the field early.
        for (int n = 1; n <= 7; ++n)
            t.records.push_back({{std::int64_t{n * 11}, "it@m " + std::to_string(n), tables_testing::Bytes{0x1B, 0x41},
                                  std::int64_t{5}}});
        EXPECT_TRUE(tables_testing::writeTable(dir.file("ware.qt"), t));
        // Seven records in groups of three go out as 3, 3 and 1, so a fetch needs two
        // acknowledgements.
        options.recordsPerGroup = 3;
        scale = std::make_unique<ovrixsim::Scale>(options);
        EXPECT_TRUE(scale->listen()) << scale->error();
        EXPECT_TRUE(scale->addTableFile(dir.file("ware.qt"), "WARE")) << scale->error();
        client = platform::TcpSocket::create({});
        // The port is known only after listen(). The connection is made before the first poll(),
        // since the listening socket queues it.
        client.connect({platform::makeIpv4(127, 0, 0, 1), scale->port()}, within(2000));
    }
    // Sends a telegram and collects what the scale answers to it.
    std::vector<std::string> exchange(const std::string& telegram) {
        // An empty telegram sends nothing and only listens, which shows whether the scale stays
        // quiet on its own.
        if (!telegram.empty()) {
            EXPECT_TRUE(client.write(platform::asBytes(telegram), within(2000)).ok());
        }
        std::string got;
        std::array<std::uint8_t, 8192> buffer{};
        // The scale answers within the poll that takes the request; a quiet
        // read after the first bytes ends the answer.
        for (int i = 0; i < 50; ++i) {
            scale->poll();
            const platform::IoResult r = client.read(buffer, within(5));
            if (r.ok()) got.append(reinterpret_cast<const char*>(buffer.data()), r.bytes);
            // A quiet read ends the loop only after some bytes have come; a closed connection ends
            // it at once and keeps what arrived before.
            if (r.status == platform::IoStatus::Closed || (!r.ok() && !got.empty())) break;
        }
        return split(got);
    }

    // Members are destroyed in reverse order, so the client and the scale go before the directory
    // that holds their table file.
    vela_testing::TempDir dir;
    ovrixsim::Options options;
    std::unique_ptr<ovrixsim::Scale> scale;
    platform::TcpSocket client;
};

TEST_F(Sim, ProgramAndWarehouseAnswers) {
    const auto prog = exchange(tel({"PROG  ", "N00", "HOVE9", "HORE62", "HODA1", "BLKI1", "BLK "}));
    const std::vector<std::string> expected = {"PROG  ",
                                               "n00",
                                               "FLAG64",
                                               "VERS2",
                                               "REV 50",
                                               "DATE1600000000",
                                               "PROGQTS25000001",
                                               "KUNDSimulated scale",
                                               "SONDovrixsim",
                                               "LDBV3",
                                               "LDBR7",
                                               "IBDT1600000100",
                                               "COPG850",
                                               "QUIT0",
                                               "BLK 1"};
    EXPECT_EQ(prog, expected);
    // The acknowledgement gets no answer and uses up no block number: the next answer below is BLK
    // 2.
    EXPECT_TRUE(exchange(tel({"PROG  ", "N00", "ACK 1", "BLK "})).empty());
    const auto ware = exchange(tel({"WARE  ", "N04", "BLK "}));
    EXPECT_EQ(ware, (std::vector<std::string>{"WARE  ", "n04", "WRSO0", "WRIS0", "WLISPLST WARE UHR  TIME", "QUIT0",
                                              "BLK 2"}));
    exchange(tel({"UHR   ", "N04", "UUHR1700000000"}));  // no closing BLK: taken when nothing follows
    EXPECT_EQ(scale->counters().clock, 1700000000u);
    EXPECT_EQ(scale->counters().acks, 1);
}

TEST_F(Sim, AttributesAndAFetchInAcknowledgedGroups) {
    // Each attribute reads name=length;min;max;type;key;optional, so ARNU ends in "1;1" as an
    // optional key field and HIDE in "0;0".
    const auto att = exchange(tel({"WARE  ", "K01", "BLK "}));
    // Limits the header leaves at 0 are read with the library's defaults.
    EXPECT_EQ(att,
              (std::vector<std::string>{"WARE  ", "k01", "ARNU=6;-2147483648;2147483647;6;1;1", "NAME=12;0;12;1;0;1",
                                        "CODE=8;0;8;9;0;1", "HIDE=3;-32768;32767;6;0;0", "QUIT0", "BLK 1"}));
    std::vector<std::string> got = exchange(tel({"WARE  ", "H01", "BLK "}));
    // Three records, each its own block (HIDE is not carried); then the
    // scale waits.
    ASSERT_EQ(got.size(), 18u);
    // The attribute answer took block 1, so the records start at 2. Each block has six fields,
    // hence 18 for three records, with the third block's number at index 17.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6),
              (std::vector<std::string>{"WARE  ", "h01", "ARNU11", "NAMEit@40m 1", "CODE@1BA", "BLK 2"}));
    EXPECT_EQ(got[17], "BLK 4");
    // Without an acknowledgement the second group must not follow.
    EXPECT_TRUE(exchange("").empty());
    // Acknowledging the last block of a group releases the next one: ACK 4 brings blocks 5 to 7,
    // and ACK 7 brings block 8.
    got = exchange(tel({"WARE  ", "H01", "ACK 4", "BLK "}));
    EXPECT_EQ(got.back(), "BLK 7");
    got = exchange(tel({"WARE  ", "H01", "ACK 7", "BLK "}));
    // The last record's block carries QUIT0 as well, which makes seven fields instead of six. That
    // is how the client sees the end of the fetch.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[2], "ARNU77");
    EXPECT_EQ(got[5], "QUIT0");
    EXPECT_EQ(got[6], "BLK 8");
    EXPECT_EQ(scale->counters().records, 7);
    EXPECT_EQ(scale->counters().groups, 3);
}

// Resetting f to {} before each case switches the previous fault off. All cases share one
// connection, so the block numbers run on from case to case.
TEST_F(Sim, Faults) {
    ovrixsim::Faults f;
    f.wrongTableName = -1;
    f.errorLevel = 3;
    scale->setFaults(f);
    EXPECT_EQ(exchange(tel({"UHR   ", "N01", "UUHR5", "BLK "})),
              (std::vector<std::string>{"WRONG ", "n01", "ELEV30 simulated error", "QUIT52001", "BLK 1"}));
    f = {};
    // The silent request takes no block number either: the keep-alive block in the next case is
    // BLK 2, right after the BLK 1 above.
    f.silent = true;
    scale->setFaults(f);
    EXPECT_TRUE(exchange(tel({"WARE  ", "N01", "BLK "})).empty());
    f = {};
    // The keep-alive block does not count for this fault, because the connection is still there
    // for its acknowledgement. The drop comes after the first data block, whose ARNU11 still
    // reaches the client.
    f.dropAfterBlock = 1;
    f.dummyFrame = true;
    scale->setFaults(f);
    // The keep-alive block goes alone; its acknowledgement brings the data.
    EXPECT_EQ(exchange(tel({"WARE  ", "H01", "BLK "})), (std::vector<std::string>{"WARE  ", "h01", "DUMMY", "BLK 2"}));
    const auto got = exchange(tel({"WARE  ", "H01", "ACK 2", "BLK "}));
    EXPECT_EQ(got[2], "ARNU11");
    EXPECT_EQ(scale->counters().drops, 1);
    std::array<std::uint8_t, 16> buffer{};
    // exchange() may already have met the end of the stream; another read reports it again.
    EXPECT_EQ(client.read(buffer, within(1000)).status, platform::IoStatus::Closed);
}

// No fault is set here. The request itself causes the error, and the answer still echoes the
// requested name and closes with a block number.
TEST_F(Sim, UnknownTableIsTheScalesError) {
    EXPECT_EQ(exchange(tel({"XXXX  ", "H01", "BLK "})),
              (std::vector<std::string>{"XXXX  ", "h01", "ELEV30 simulated error", "QUIT52010", "BLK 1"}));
}

TEST(SimAddress, OnlyLoopback) {
    ovrixsim::Options o;
    o.address = "192.168.1.1";
    ovrixsim::Scale s(o);
    EXPECT_FALSE(s.listen());
    EXPECT_NE(s.error().find("not a loopback"), std::string::npos);
}

// start() takes the place of listen() and the poll() calls of the other tests, so the client can
// simply block in its reads. No table file is added, yet the N02 request is answered.
TEST(SimThread, ServesOnItsOwnThread) {
    ovrixsim::Scale s;
    ASSERT_TRUE(s.start());
    platform::TcpSocket c = platform::TcpSocket::create({});
    ASSERT_EQ(c.connect({platform::makeIpv4(127, 0, 0, 1), s.port()}, within(2000)), 0);
    const std::string request = tel({"WARE  ", "N02", "BLK "});
    ASSERT_TRUE(c.write(platform::asBytes(request), within(2000)).ok());
    std::string got;
    std::array<std::uint8_t, 512> buffer{};
    // The searched text includes the ESC, so the loop ends only when the last field is complete. A
    // failed or timed-out read leaves the test through the ASSERT.
    while (got.find("BLK 1\x1b") == std::string::npos) {
        const platform::IoResult r = c.read(buffer, within(5000));
        ASSERT_TRUE(r.ok());
        got.append(reinterpret_cast<const char*>(buffer.data()), r.bytes);
    }
    EXPECT_EQ(split(got).front(), "WARE  ");
    s.stop();
    EXPECT_EQ(s.counters().requests, 1);
}

}  // namespace

namespace {

// ARNU is the key field. 22 matches the second record, which is replaced as a whole: its CODE is
// gone, not merged. 999 matches none and is appended as the eighth.
TEST_F(Sim, SentRecordsReplaceTheirKeyOrAreAddedAndEachIsAnswered) {
    EXPECT_EQ(exchange(tel({"WARE  ", "S04", "ARNU22", "NAMEnew name", "BLK "})),
              (std::vector<std::string>{"WARE  ", "s04", "QUIT0", "BLK 1"}));
    exchange(tel({"WARE  ", "S04", "ARNU999", "NAMEadded", "BLK "}));
    const ovrixsim::ServedTable t = scale->table("WARE");
    ASSERT_EQ(t.records.size(), 8u);
    EXPECT_EQ(t.records[1], (std::vector<std::string>{"ARNU22", "NAMEnew name"}));
    EXPECT_EQ(t.records[7], (std::vector<std::string>{"ARNU999", "NAMEadded"}));
    EXPECT_EQ(scale->counters().recordsReceived, 2);
    EXPECT_EQ(scale->counters().recordsStored, 2);
}

TEST_F(Sim, RefusedRecordIsAnsweredWithItsStatusAndNotKept) {
    ovrixsim::Faults f;
    // Counts the records sent, so 1000 is stored and 1001 refused. The table therefore ends at 7 +
    // 1 = 8 records, and the refusal still takes a block number.
    f.refuseSentBlock = 2;
    f.refuseStatus = 52040;
    f.refuseLevel = 3;
    scale->setFaults(f);
    exchange(tel({"WARE  ", "S04", "ARNU1000", "BLK "}));
    EXPECT_EQ(exchange(tel({"WARE  ", "S04", "ARNU1001", "BLK "})),
              (std::vector<std::string>{"WARE  ", "s04", "ELEV30 simulated error", "QUIT52040", "BLK 2"}));
    EXPECT_EQ(scale->table("WARE").records.size(), 8u);
    EXPECT_EQ(scale->counters().refused, 1);
}

// All three frames arrive without an acknowledgement between them, unlike the groups of a fetch,
// and they count as one list.
TEST_F(Sim, ListDialogueIsKeepAliveFramesAndAClosingFrame) {
    EXPECT_EQ(exchange(tel({"WARE  ", "L04", "BLK "})),
              (std::vector<std::string>{"WARE  ", "l04", "DUMMY", "BLK 1", "WARE  ", "l04", "DUMMY", "BLK 2", "WARE  ",
                                        "l04", "QUIT0", "BLK 3"}));
    EXPECT_EQ(scale->counters().lists, 1);
}

TEST_F(Sim, ConnectionDropsAfterTheAnsweredRecordOfTheFault) {
    ovrixsim::Faults f;
    f.dropAfterSentBlock = 1;
    scale->setFaults(f);
    // Four fields are the complete answer: name, s04, QUIT0 and BLK 1. The drop must come after
    // it, not instead of it.
    EXPECT_EQ(exchange(tel({"WARE  ", "S04", "ARNU5", "BLK "})).size(), 4u);
    EXPECT_EQ(scale->counters().drops, 1);
    std::array<std::uint8_t, 16> buffer{};
    EXPECT_EQ(client.read(buffer, within(1000)).status, platform::IoStatus::Closed);
}

}  // namespace
