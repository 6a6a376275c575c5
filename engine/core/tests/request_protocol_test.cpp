// Writes and merged reads against kqsim networks.
#include "engine/request_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/connections.h"
#include "engine/engine_config.h"
#include "engine/net_map.h"
#include "engine/tcp_link.h"
#include "engine_test_support.h"
#include "link_test_support.h"

namespace {

using engine_testing::eng;

using records::Telegram;

// Waits of this file, unless a case says otherwise: long enough for a
// sanitized build on a busy machine, and a wait that is met returns at once.
template <typename Pred>
bool eventually(Pred pred, int timeoutMs = 30000) {
    return linktest::eventually(pred, timeoutMs);
}

kqsim::Record article(std::uint16_t key, std::uint8_t filler = 0) {
    kqsim::Record r;
    r.ken = 206;
    r.abt = 1;
    r.data.assign(40, filler);
    r.data[0] = static_cast<std::uint8_t>(key);
    r.data[1] = static_cast<std::uint8_t>(key >> 8);
    return r;
}

Telegram readFirst(std::uint16_t steu = 3) {
    Telegram t;
    t.Ken = 206;
    t.Steu = steu;
    t.Abt = 1;
    t.Len = 2;
    return t;
}

class ProtocolTest : public ::testing::Test {
protected:
    void open(const kqsim::Network& net) { ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(net)), 0); }
    void TearDown() override { engine_testing::closeConnectionsAtOnce(); }
};

TEST_F(ProtocolTest, WindowOfEightOutstandingAnswers) {
    auto net = linktest::startNetwork({.scales = 10});
    ASSERT_TRUE(net);
    open(*net);
    for (int n = 1; n <= 10; ++n) net->setFaults(n, {.holdAnswers = true});
    const auto before = net->events().size();
    Telegram write = readFirst(0);
    write.Len = 40;
    std::atomic<int> result{-1};
    std::thread writer([&] { result = engine::RememberAndWrite(eng(), write); });
    auto requests = [&] {
        int q = 0;
        for (int n = 1; n <= 10; ++n) q += net->counters(n).requests;
        return q;
    };
    const int statusReads = requests();  // nothing of the write yet
    const bool eight = eventually([&] { return requests() - statusReads >= 8; });
    // A ninth frame must not leave while all eight answers are held.
    const bool ninthEarly = eventually([&] { return requests() - statusReads > 8; }, 200);
    net->releaseAnswers();
    for (int n = 1; n <= 10; ++n) net->setFaults(n, {});
    writer.join();
    EXPECT_TRUE(eight);
    EXPECT_FALSE(ninthEarly);
    EXPECT_EQ(result.load(), 0);
    // In the simulator's order of events the ninth request follows an answer.
    const auto ev = net->events();
    int requestsSeen = 0;
    bool answerBeforeNinth = false;
    for (std::size_t i = before; i < ev.size(); ++i) {
        if (ev[i][0] == 'a') answerBeforeNinth = answerBeforeNinth || requestsSeen >= 8;
        if (ev[i][0] == 'q' && ++requestsSeen == 9) break;
    }
    EXPECT_TRUE(answerBeforeNinth);
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(net->records(n, 206, 1).size(), 1u) << "scale " << n;
}

TEST_F(ProtocolTest, FullWindowOfSilentScalesEndsOnTheReplacedClock) {
    // Ten targets, the first eight take their frame and never answer: the
    // window stays full, so the wait must end by the answer time-out, not
    // by all frames having left.
    struct Case {
        const char* name;
        int (*run)();
        int expected;
    };
    static const Case kCases[] = {
        {"write", [] { return engine::RememberAndWrite(eng(), readFirst(0)); }, 3},
        {"merged read",
         [] {
             Telegram req = readFirst(3), out;
             return engine::VLeseDaten(eng(), req, out);
         },
         4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto net = linktest::startNetwork({.scales = 10});
        ASSERT_TRUE(net);
        open(*net);
        for (int n = 1; n <= 8; ++n) net->setFaults(n, {.silent = true});
        platform::FakeClock clock;  // moves by the loops' own pauses
        platform::ScopedClock use(clock);
        std::atomic<int> result{-1};
        std::thread runner([&] { result = c.run(); });
        const bool ended = eventually([&] { return result.load() != -1; }, 20000);
        if (!ended) net->stop();  // closed connections end the loop; the test still fails
        runner.join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(result.load(), c.expected);
        EXPECT_GE(clock.seconds() - 1'700'000'000, 55);
        EXPECT_EQ(net->lastRequest(9).Ken, 238);  // the ninth scale saw only the status poll
        engine::CloseTcp(eng());
    }
}

TEST_F(ProtocolTest, MergedReadOfDisagreeingScalesKeepsTheSmallestKeyAndMarksIt) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    net->putRecord(1, article(7));
    net->putRecord(2, article(5));
    open(*net);
    Telegram req = readFirst(3);
    Telegram out;
    EXPECT_EQ(engine::VLeseDaten(eng(), req, out), 1);
    EXPECT_EQ(out.Data[0], 5);
    EXPECT_EQ(out.Steu & 0x0F00, 0x0F00);

    Telegram largest = readFirst(4);
    EXPECT_EQ(engine::VLeseDaten(eng(), largest, out), 1);
    EXPECT_EQ(out.Data[0], 7);
}

TEST_F(ProtocolTest, MergedReadOfAgreeingScalesIsUnmarked) {
    auto net = linktest::startNetwork({.scales = 3});
    ASSERT_TRUE(net);
    for (int n = 1; n <= 3; ++n) net->putRecord(n, article(9, 0x41));
    open(*net);
    Telegram req = readFirst(3);
    Telegram out;
    EXPECT_EQ(engine::VLeseDaten(eng(), req, out), 0);
    EXPECT_EQ(out.Data[0], 9);
    EXPECT_EQ(out.Steu & 0x0F00, 0);
    EXPECT_EQ(out.Len, 40);
}

TEST_F(ProtocolTest, BadStatusAnswerIsNeverKept) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    net->putRecord(1, article(3));
    net->putRecord(2, article(8));
    open(*net);
    net->setFaults(1, {.statusNibble = 0x2000});
    Telegram req = readFirst(3);
    Telegram out;
    EXPECT_EQ(engine::VLeseDaten(eng(), req, out), 1);
    EXPECT_EQ(out.Data[0], 8);  // the smaller key came with a bad status
}

TEST_F(ProtocolTest, SilentScaleEndsTheMergedReadOnTheReplacedClock) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    net->putRecord(1, article(4));
    net->putRecord(2, article(4));
    open(*net);
    net->setFaults(2, {.silent = true});
    linktest::SteppingClock clock(500);
    platform::ScopedClock use(clock);
    Telegram req = readFirst(3);
    Telegram out;
    EXPECT_EQ(engine::VLeseDaten(eng(), req, out), 3);
    EXPECT_EQ(out.Data[0], 4);  // the answer that came is still handed out
}

// A stale frame that arrives only after the next request went out (the
// scale's copy of an earlier answer, delayed on its way) is dropped, and
// the read goes on to the answer that belongs to it: one about another
// record ID, and on a next-record read one whose key does not lie beyond
// the key asked after.
TEST_F(ProtocolTest, AStaleFrameAfterTheRequestIsDroppedAndTheRightAnswerTaken) {
    struct Case {
        const char* name;
        kqsim::Faults stale;  // how the scale answers the earlier request
        Telegram earlier;
        Telegram read;
        std::uint8_t expected;
    };
    Telegram after3 = readFirst(5);
    after3.Data[0] = 3;
    const Case cases[] = {
        {"another record ID", {.holdAnswers = true, .answerKen = 207}, readFirst(3), readFirst(3), 3},
        {"key not advancing", {.holdAnswers = true}, readFirst(3), after3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = linktest::startNetwork({.scales = 1});
        ASSERT_TRUE(net);
        for (std::uint16_t key : {3, 5}) net->putRecord(1, article(key));
        open(*net);
        const int before = net->counters(1).requests;
        net->setFaults(1, c.stale);
        Telegram earlier = c.earlier;
        earlier.DID = 1;
        ASSERT_EQ(engine::SendRequest(eng(), earlier), 1);
        ASSERT_TRUE(eventually([&] { return net->counters(1).requests == before + 1; }));
        // The engine gave the earlier request up; its answer is still held.
        engine::ResetDeviceCounters(eng());
        net->setFaults(1, {.holdAnswers = true});
        // Both answers go out once the read's request has arrived: the
        // stale one first.
        std::thread releaser([&] {
            if (eventually([&] { return net->counters(1).requests == before + 2; })) net->releaseAnswers(1);
        });
        Telegram req = c.read;
        Telegram out;
        const int result = engine::VLeseDaten(eng(), req, out);
        releaser.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out.Ken, 206);
        EXPECT_EQ(out.Data[0], c.expected);
        engine_testing::closeConnectionsAtOnce();
    }
}

TEST_F(ProtocolTest, SingleReadTakesTheFirstGoodAnswer) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    net->putRecord(2, article(6));
    open(*net);
    Telegram req = readFirst(3);
    Telegram out;
    EXPECT_EQ(engine::SLeseDaten(eng(), req, out), 0);  // scale 1 has none (0x4000), scale 2 answers
    EXPECT_EQ(out.Data[0], 6);
    EXPECT_EQ(out.DID, 2);

    Telegram none = readFirst(3);
    none.Abt = 42;  // no device serves it
    EXPECT_EQ(engine::SLeseDaten(eng(), none, out), 2);
}

TEST_F(ProtocolTest, WriteWithoutAnInstalledSinkClearsThePendingFlag) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    open(*net);
    Telegram write = readFirst(0);
    write.Len = 40;
    engine::RememberRequest(eng(), write);
    eng().protocol.sink = nullptr;  // the default sink, as at load
    EXPECT_EQ(engine::VerteileDaten(eng(), write), 0);
    EXPECT_EQ(eng().protocol.writePending, 0);
    EXPECT_EQ(net->records(2, 206, 1).size(), 1u);
}

TEST_F(ProtocolTest, WriteWithoutTargetsIsNoGoodAnswer) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    open(*net);
    Telegram map;
    map.Ken = 240;  // write attribute N
    EXPECT_EQ(engine::RememberAndWrite(eng(), map), 3);
}

}  // namespace
