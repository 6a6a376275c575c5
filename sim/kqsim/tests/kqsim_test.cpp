// kqsim against a minimal raw-socket client: the frames it answers, byte
// for byte, without the engine in between.
#include "kqsim/kqsim.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/net.h"
#include "records/vl2_codec.h"
#include "vela_testing/temp_dir.h"
#include "platform/env.h"
#include "platform/process.h"

namespace {

// A bound of the test's own waits, in real time whatever clock the engine
// runs on.
platform::Deadline within(std::uint64_t ms) { return platform::Deadline::in(ms, platform::systemClock()); }


using records::Telegram;

std::unique_ptr<kqsim::Network> startOnFreeBlock(kqsim::Options options) {
    if (platform::getEnv("VELA_KQ_PORT").empty()) platform::setEnv("VELA_KQ_PORT", "21010");  // no privilege needed to listen
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        options.baseAddress = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + ".0";
        auto net = std::make_unique<kqsim::Network>(options);
        if (net->start()) return net;
    }
    return nullptr;
}

class RawClient {
public:
    RawClient(const kqsim::Network& net, int n) {
        m_socket = platform::TcpSocket::create({});
        m_ok = m_socket.connect({platform::inetAddr(net.address(n)), net.port(n)}, within(2000)) == 0;
    }
    bool ok() const { return m_ok; }

    // One request frame out, one answer frame in (2 seconds at most each).
    bool exchange(const Telegram& request, std::uint8_t& network, Telegram& answer) {
        return send(request) && receive(network, answer);
    }
    bool send(const Telegram& request) {
        records::TcpFrame frame{};
        return records::buildRequestFrame(request, frame) && m_socket.write(frame, within(2000)).ok();
    }
    bool waitReadable(int ms) {
        platform::Waitable* items[] = {&m_socket};
        bool ready[1] = {};
        return platform::waitReadable(items, ready, within(ms)) > 0;
    }
    bool receive(std::uint8_t& network, Telegram& answer) {
        records::TcpFrame in{};
        std::size_t got = 0;
        while (got < in.size()) {
            const auto r = m_socket.read(std::span(in).subspan(got), within(2000));
            if (!r.ok()) return false;
            got += r.bytes;
        }
        records::readAnswerFrame(in, network, answer);
        return true;
    }

private:
    platform::TcpSocket m_socket;
    bool m_ok = false;
};

Telegram request(std::uint16_t ken, std::uint16_t steu, std::uint16_t abt = 1) {
    Telegram t;
    t.DID = 1;
    t.Class = 0x20;
    t.Fnc = 0x12;
    t.Ken = ken;
    t.Steu = steu;
    t.Abt = abt;
    return t;
}

kqsim::Record article(std::uint16_t key) {
    kqsim::Record r{206, 1, std::vector<std::uint8_t>(12, 0)};
    r.data[0] = static_cast<std::uint8_t>(key);
    r.data[1] = static_cast<std::uint8_t>(key >> 8);
    return r;
}

TEST(KqSim, RefusesAddressesOutsideLoopback) {
    kqsim::Network net({.baseAddress = "10.0.0.1", .scales = 1});
    EXPECT_FALSE(net.start());
}

TEST(KqSim, RefusesScalesWhoseAddressWouldPassTheLastOctet) {
    // .250 with ten scales: scale 5 would be .255, which no host can have.
    kqsim::Network net({.baseAddress = "127.79.84.250", .port = 21010, .scales = 10});
    EXPECT_FALSE(net.start());
    EXPECT_NE(net.error().find("scale 5"), std::string::npos) << net.error();
}

TEST(KqSim, MapEntryBytes) {
    kqsim::MapEntry e;
    e.device = 3;
    e.nodeId = 4;
    e.departments = {0x0102, 7};
    e.devG = 2;
    e.progNo = "ABCDEFGHIJKLMN";  // cut to 11
    e.devType = 5;
    std::array<std::uint8_t, 52> b{};
    kqsim::encodeMapEntry(e, b.data());
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(b[2], 4);
    EXPECT_EQ(b[3], 2);
    EXPECT_EQ(b[4], 0x02);
    EXPECT_EQ(b[5], 0x01);
    EXPECT_EQ(b[38], 2);
    EXPECT_EQ(b[39], 'A');
    EXPECT_EQ(b[49], 'K');
    EXPECT_EQ(b[50], 5);
}

TEST(KqSim, MapPagesOfNineThenStatus) {
    auto net = startOnFreeBlock({.scales = 11});
    ASSERT_TRUE(net);
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    Telegram map = request(240, 5, 0);
    map.Class = 0x25;
    map.Len = 1;
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(c.exchange(map, network, a));
    EXPECT_EQ(network, net->networkByte());
    EXPECT_EQ(a.Len, 9 * 52);
    EXPECT_EQ(a.status(), 0);
    EXPECT_EQ(a.Data[52 * 8 + 2], 9);  // ninth entry: node 9
    map.Data[0] = 9;
    ASSERT_TRUE(c.exchange(map, network, a));
    EXPECT_EQ(a.Len, 2 * 52);
    map.Data[0] = 11;
    ASSERT_TRUE(c.exchange(map, network, a));
    EXPECT_NE(a.status(), 0);
    EXPECT_EQ(a.Len, 0);
}

TEST(KqSim, FirstAndNextByKeyInBothDirections) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    for (std::uint16_t k : {300, 5, 0x0102}) net->putRecord(1, article(k));
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    auto keyOf = [](const Telegram& t) { return t.Data[0] | t.Data[1] << 8; };
    ASSERT_TRUE(c.exchange(request(206, 3), network, a));
    EXPECT_EQ(keyOf(a), 5);
    Telegram next = request(206, 5);
    next.Len = 2;
    next.Data[0] = 5;
    ASSERT_TRUE(c.exchange(next, network, a));
    EXPECT_EQ(keyOf(a), 0x0102);  // little-endian keys: 258 before 300
    ASSERT_TRUE(c.exchange(request(206, 4), network, a));
    EXPECT_EQ(keyOf(a), 300);
    Telegram prev = request(206, 6);
    prev.Len = 2;
    prev.Data[0] = 5;
    ASSERT_TRUE(c.exchange(prev, network, a));
    EXPECT_EQ(a.status(), 0x4000);  // nothing below the smallest key
}

TEST(KqSim, WriteStoresAndReadAllStreamsWithEndRecord) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    for (std::uint16_t k : {2, 1}) {
        Telegram w = request(206, 0);
        w.Len = 12;
        w.Data[0] = static_cast<std::uint8_t>(k);
        ASSERT_TRUE(c.exchange(w, network, a));
        EXPECT_EQ(a.status(), 0);
    }
    ASSERT_EQ(net->records(1, 206, 1).size(), 2u);
    Telegram all = request(206, 7);
    all.Fnc = 0xC2;
    ASSERT_TRUE(c.exchange(all, network, a));
    EXPECT_EQ(a.Data[0], 1);
    ASSERT_TRUE(c.receive(network, a));
    EXPECT_EQ(a.Data[0], 2);
    ASSERT_TRUE(c.receive(network, a));
    EXPECT_EQ(a.Data[0], 0xFF);
    EXPECT_EQ(a.Len, 1);
}

TEST(KqSim, StatusTimeAndMemoryReport) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    Telegram set = request(238, 0, 0);
    set.Len = 8;
    const std::uint8_t when[8] = {24, 12, 26, 8, 15, 30, 3, 0};
    std::copy(when, when + 8, set.Data.begin());
    ASSERT_TRUE(c.exchange(set, network, a));
    EXPECT_EQ(net->counters(1).timeWrites, 1);
    ASSERT_TRUE(c.exchange(request(238, 2, 0), network, a));
    EXPECT_EQ(a.Len, 8);
    EXPECT_EQ(a.Data[0], 24);
    ASSERT_TRUE(c.exchange(request(259, 2), network, a));
    EXPECT_EQ(a.Len, 100);
}

TEST(KqSim, ResetDatagramIsCounted) {
    auto net = startOnFreeBlock({.portMapping = 1, .scales = 2});
    ASSERT_TRUE(net);
    platform::UdpPort u = platform::UdpPort::open({platform::makeIpv4(127, 0, 0, 1), 0});
    const std::uint8_t reset[11] = {0, 0, 0, 0, 0x09, 'R', 'E', 'S', 'E', 'T', 0};
    ASSERT_TRUE(u.sendTo(reset, {platform::inetAddr(net->address(2)), net->port(2)}).ok());
    for (int i = 0; i < 1000 && net->counters(2).resets == 0; ++i) u.waitReadable(within(2));
    EXPECT_EQ(net->counters(2).resets, 1);
    EXPECT_EQ(net->counters(1).resets, 0);
    EXPECT_EQ(net->port(2), net->port(1) + 1);
}

TEST(KqSim, StoreLoadsFromAVl2File) {
    vela_testing::TempDir dir;
    const std::string line = records::BuildListRequestLine(206);
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(platform::writeFile(dir.file("store.vl2"), line + "\nnot a record line\n", true));
    kqsim::Network net({.baseAddress = "127.0.0.0", .scales = 1});
    EXPECT_EQ(net.loadVl2File(1, dir.file("store.vl2")), 1);
    records::Telegram t;
    std::string copy = line;
    ASSERT_GE(records::StmVl2ToBin(copy, t), 0);
    EXPECT_EQ(net.records(1, 206, t.Abt).size(), 1u);
    EXPECT_EQ(net.loadVl2File(1, dir.file("missing.vl2")), -1);
}

TEST(KqSim, StoreFilesAboveTheLimitAreRefusedUnread) {
    vela_testing::TempDir dir;
    const std::string big = dir.file("big.bin");
    ASSERT_TRUE(platform::writeFile(big, ""));
    std::filesystem::resize_file(big, kqsim::kMaxStoreFileBytes + 1);  // sparse: no disk space taken
    kqsim::Network net({.baseAddress = "127.0.0.0", .scales = 1});
    EXPECT_EQ(net.loadTelegramFile(1, big), kqsim::kStoreFileTooLarge);
    EXPECT_EQ(net.loadVl2File(1, big), kqsim::kStoreFileTooLarge);
}

// The program refuses arguments outside their ranges before it opens a
// socket, with a message naming the argument and a nonzero exit code.
struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
};
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class KqSimArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(KqSimArguments, RefusedWithAMessage) {
    vela_testing::TempDir dir;
    ASSERT_TRUE(platform::writeFile(dir.file("big.bin"), ""));
    std::filesystem::resize_file(dir.file("big.bin"), kqsim::kMaxStoreFileBytes + 1);
    std::vector<std::string> argv{KQSIM_PROGRAM, "--base", "127.0.0.0", "--seconds", "1"};
    for (std::string a : GetParam().arguments) {
        if (const auto at = a.find("BIG"); at != std::string::npos) a.replace(at, 3, dir.file("big.bin"));
        argv.push_back(a);
    }
    platform::ChildOptions options;
    options.timeoutMs = 10'000;
    const platform::ChildResult r = platform::runChild(argv, options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.output;
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("scale 1 at"), std::string::npos) << "no scale may start: " << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, KqSimArguments,
    ::testing::Values(
        ArgumentCase{"port_above_65535", {"--port", "70000"}, 2, "--port 70000 is not a number from 1 to 65535"},
        ArgumentCase{"negative_scale_count", {"--scales", "-1"}, 2, "--scales -1 is not a number from 1 to 64"},
        ArgumentCase{"scale_count_past_the_map", {"--scales", "65"}, 2, "--scales 65"},
        ArgumentCase{"port_mapping_2", {"--port-mapping", "2"}, 2, "--port-mapping 2"},
        ArgumentCase{"number_with_letters", {"--records", "12abc"}, 2, "--records 12abc"},
        ArgumentCase{"records_past_the_key", {"--records", "65536"}, 2, "--records 65536"},
        ArgumentCase{"store_too_large_in_all",
                     {"--scales", "64", "--departments", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "--records", "1000"},
                     2, "more than 500000"},
        ArgumentCase{"seventeen_departments",
                     {"--departments", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}, 2, "more than 16 departments"},
        ArgumentCase{"department_0", {"--departments", "0"}, 2, "--departments 0"},
        ArgumentCase{"store_for_a_missing_scale", {"--scales", "2", "--store", "3:/nonexistent"}, 1,
                     "there are 2 scales"},
        ArgumentCase{"store_file_past_the_limit", {"--scales", "1", "--store", "1:BIG"}, 1, "larger than"},
        ArgumentCase{"vl2_file_past_the_limit", {"--scales", "1", "--vl2", "1:BIG"}, 1, "larger than"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KqSim, LateAnswerComesAfterItsDelay) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    net->setFaults(1, {.lateMs = 150});
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.exchange(request(238, 2, 0), network, a));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(a.Len, 8);
}

TEST(KqSim, HeldAnswerOfAClosedConnectionNeverReachesANewOne) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    net->setFaults(1, {.holdAnswers = true});
    {
        RawClient first(*net, 1);
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(first.send(request(238, 2, 0)));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (net->counters(1).requests < 1 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (net->counters(1).disconnects < 1 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(net->counters(1).disconnects, 1);
    // The simulator's new connection may get the closed one's handle number.
    RawClient second(*net, 1);
    ASSERT_TRUE(second.ok());
    net->setFaults(1, {});
    net->releaseAnswers(1);
    EXPECT_FALSE(second.waitReadable(200));
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(second.exchange(request(259, 2, 0), network, a));
    EXPECT_EQ(a.Ken, 259);
}

}  // namespace
