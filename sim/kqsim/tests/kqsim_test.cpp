// kqsim against a minimal raw-socket client: the frames it answers, byte
// for byte, without the engine in between.
#include "kqsim/kqsim.h"
#include "kqsim/stores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/process.h"
#include "records/download_block.h"
#include "records/net_map_entry.h"
#include "records/vl2_codec.h"
#include "vela_testing/temp_dir.h"

namespace {

// A bound of the test's own waits, in real time whatever clock the engine
// runs on.
platform::Deadline within(std::uint64_t ms) { return platform::Deadline::in(ms, platform::systemClock()); }

using records::Telegram;

// A network on a fresh 127.a.b.0 block; a driven one serves only when
// polled, on the time the poll gives.
std::unique_ptr<kqsim::Network> startOnFreeBlock(kqsim::Options options, bool driven = false) {
    // A port already set from outside is kept. The setting lasts for the process, so later tests
    // find it and use the same port.
    if (platform::getEnv("VELA_KQ_PORT").empty())
        platform::setEnv("VELA_KQ_PORT", "21010");  // no privilege needed to listen
    if (platform::getEnv("VELA_KQ_DLPORT").empty()) platform::setEnv("VELA_KQ_DLPORT", "25001");
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        options.baseAddress = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + ".0";
        auto net = std::make_unique<kqsim::Network>(options);
        if (driven ? net->startDriven() : net->start()) return net;
    }
    // Null after 20 failed blocks; the tests check for it before they use the network.
    return nullptr;
}

std::unique_ptr<kqsim::Network> startDrivenOnFreeBlock(kqsim::Options options) {
    return startOnFreeBlock(std::move(options), true);
}

// One TCP connection to scale n, open for as long as the object lives. The constructor can't
// report a failed connect, so a test checks ok() first. Sending and receiving are also available
// apart, for answers that come late, in a series or not at all.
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
        // A telegram that can't be framed fails here before anything is written.
        return records::buildRequestFrame(request, frame) && m_socket.write(frame, within(2000)).ok();
    }
    bool waitReadable(int ms) {
        platform::Waitable* items[] = {&m_socket};
        bool ready[1] = {};
        // The result is a count of ready items, so a timeout gives false; with 0 ms this is a
        // plain look at whether something has arrived.
        return platform::waitReadable(items, ready, within(static_cast<std::uint64_t>(ms))) > 0;
    }
    bool receive(std::uint8_t& network, Telegram& answer) {
        records::TcpFrame in{};
        std::size_t got = 0;
        // TCP is a byte stream and may deliver a frame in pieces, so reading goes on behind the
        // bytes already held until the fixed frame size is full. Decoding sooner would take zero
        // bytes for part of the answer.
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

// The low digit of steu picks the operation, as the tests below use it: 0 writes, 2 reads, 3 and 4
// give the first and last record, 5 and 6 the next and previous one from the key in Data, 7 all of
// them. A request that carries a key or data must set Len as well.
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
    // The key is stored low byte first: 300 is 0x012C and becomes 0x2C, 0x01. The other ten bytes
    // stay zero.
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
    // Scales 6 to 10 would not fit either; the message names the first one that fails.
    EXPECT_NE(net.error().find("scale 5"), std::string::npos) << net.error();
}

TEST(KqSim, MapEntryAsTheMapCarriesIt) {
    kqsim::MapEntry e;
    e.device = 3;
    e.nodeId = 4;
    // The fields carry different values where they can, so that two fields swapped in the
    // conversion show up.
    e.departments = {0x0102, 7};
    e.netMode = 6;
    e.fcg = 8;
    e.devG = 2;
    e.progNo = "ABCDEFGHIJKLMN";  // cut to 11
    e.devType = 5;
    const records::NetMapEntry n = kqsim::toNetMapEntry(e);
    EXPECT_EQ(n.State, 1);
    EXPECT_EQ(n.Device, 3);
    EXPECT_EQ(n.NodeID, 4);
    EXPECT_EQ(n.DepCnt, 2);
    EXPECT_EQ(n.DepNo[0], 0x0102);
    EXPECT_EQ(n.DepNo[1], 7);
    // Slots behind the department count are zero.
    EXPECT_EQ(n.DepNo[2], 0);
    EXPECT_EQ(n.NetMode, 6);
    EXPECT_EQ(n.FCG, 8);
    EXPECT_EQ(n.DevG, 2);
    // ProgNo is a fixed field of 11 characters without a terminator, hence the string built from
    // its two ends.
    EXPECT_EQ(std::string(n.ProgNo.begin(), n.ProgNo.end()), "ABCDEFGHIJK");
    EXPECT_EQ(n.DevType, 5);

    e.departments.assign(20, 9);  // at most 16
    e.progNo = "12";              // blank-padded
    const records::NetMapEntry m = kqsim::toNetMapEntry(e);
    EXPECT_EQ(m.DepCnt, 16);
    EXPECT_EQ(std::string(m.ProgNo.begin(), m.ProgNo.end()), "12         ");
}

TEST(KqSim, MapPagesOfNineThenStatus) {
    auto net = startOnFreeBlock({.scales = 11});
    ASSERT_TRUE(net);
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    // Data byte 0 says how many entries the caller already has. With 11 scales, 0 brings nodes 1
    // to 9, 9 brings nodes 10 and 11, and 11 brings a nonzero status with no data.
    Telegram map = request(240, 5, 0);
    map.Class = 0x25;
    map.Len = 1;
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(c.exchange(map, network, a));
    EXPECT_EQ(network, net->networkByte());
    // Nine entries of 52 bytes make 468; a tenth would need 520, more than a Telegram's 497 data
    // bytes.
    EXPECT_EQ(a.Len, 9 * 52);
    EXPECT_EQ(a.status(), 0);
    EXPECT_EQ(a.Data[52 * 8 + 2], 9);  // ninth entry: node 9
    // The entries read back as the engine reads them.
    const records::NetMapEntry third =
        records::decodeNetMapEntry(std::span(a.Data).subspan<2 * 52, records::kNetMapEntrySize>());
    EXPECT_EQ(third.NodeID, 3);
    EXPECT_EQ(third.Device, 3);
    EXPECT_EQ(third.DevG, 1);
    EXPECT_EQ(std::string(third.ProgNo.begin(), third.ProgNo.end()), "000001-D   ");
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
    // The keys go in unsorted, and they are chosen so that a comparison byte by byte would fail:
    // 258 is stored as 02 01 and 5 as 05 00, which would put 258 first.
    for (std::uint16_t k : {300, 5, 0x0102}) net->putRecord(1, article(k));
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    auto keyOf = [](const Telegram& t) { return t.Data[0] | t.Data[1] << 8; };
    ASSERT_TRUE(c.exchange(request(206, 3), network, a));
    EXPECT_EQ(keyOf(a), 5);
    // Next and previous start from the key in the request, not from a position the scale
    // remembers, so each request must name the record it goes on from.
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
    // Written in falling order, so that the rising order of the stream below comes from the key
    // and not from the order of arrival.
    for (std::uint16_t k : {2, 1}) {
        Telegram w = request(206, 0);
        w.Len = 12;
        w.Data[0] = static_cast<std::uint8_t>(k);
        ASSERT_TRUE(c.exchange(w, network, a));
        EXPECT_EQ(a.status(), 0);
    }
    ASSERT_EQ(net->records(1, 206, 1).size(), 2u);
    // One request brings three telegrams: exchange takes the first, and each further receive takes
    // one more without sending. The last is the end record, a single byte 0xFF.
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
    // Only the length and the first byte are compared, so a difference in the later bytes of the
    // time doesn't fail the test.
    EXPECT_EQ(a.Data[0], 24);
    ASSERT_TRUE(c.exchange(request(259, 2), network, a));
    EXPECT_EQ(a.Len, 100);
}

TEST(KqSim, DescriptionAndUsbVersionOfEachScale) {
    auto net = startOnFreeBlock({.scales = 2});
    ASSERT_TRUE(net);
    // An empty optional takes the description away, while scale 1 keeps its default; the two
    // scales must answer the same request differently.
    net->setDescription(2, std::nullopt);
    net->setUsbVersion(1, "USB-TEST");
    RawClient one(*net, 1);
    RawClient two(*net, 2);
    ASSERT_TRUE(one.ok() && two.ok());
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(one.exchange(request(320, 2), network, a));
    EXPECT_EQ(a.status(), 0);
    ASSERT_EQ(a.Len, records::kScaleDescriptionSize);
    EXPECT_EQ(records::decodeScaleDescription(std::span(a.Data).first<records::kScaleDescriptionSize>()).ScaleType,
              kqsim::defaultDescription(1).ScaleType);
    ASSERT_TRUE(two.exchange(request(320, 2), network, a));
    EXPECT_EQ(a.status(), 0x4000);  // scale 2 has no description

    // The USB version answers only the selector 1003.
    Telegram usb = request(314, 2, 0);
    usb.Len = 485;
    // 1003 is 0x03EB, so the selector goes out as 0xEB, 0x03.
    usb.Data[0] = 1003 & 0xFF;
    usb.Data[1] = 1003 >> 8;
    ASSERT_TRUE(one.exchange(usb, network, a));
    EXPECT_EQ(a.status(), 0);
    // Building the string from a pointer stops at the first zero byte, so this also shows that the
    // text ends inside its field of 25 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.Data.data() + 12)), "USB-TEST");
    // Only the low byte changes; with 0x03 still in the high byte the selector is now 0x0301, or
    // 769, which the scale doesn't know.
    usb.Data[0] = 1;
    ASSERT_TRUE(one.exchange(usb, network, a));
    EXPECT_EQ(a.status(), 0x4000);
}

TEST(KqSim, NetworkConfigurationFromTheEntryAndPrimaryConfigurationTakenOn) {
    auto net = startOnFreeBlock({.scales = 2, .departments = {3, 0x0102}});
    ASSERT_TRUE(net);
    // The entry is read, changed and set as a whole, which leaves its device, node ID and
    // departments as they were.
    kqsim::MapEntry entry = net->mapEntry(2);
    entry.netMode = 1;
    entry.fcg = 5;
    entry.devG = 6;
    entry.progNo = "123456-DE  ";
    entry.devType = 7;
    net->setMapEntry(2, entry);
    RawClient c(*net, 2);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    // Record 200: one record, device, node, departments, net mode, circles,
    // program number and device type.
    ASSERT_TRUE(c.exchange(request(200, 3), network, a));
    // Device 2, node 2 and a count of two departments, then the departments 3 and 0x0102 with the
    // low byte first.
    const std::uint8_t head[] = {2, 2, 2, 3, 0, 0x02, 0x01};
    ASSERT_EQ(a.Len, 50);
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), a.Data.begin()));
    // The department list has room for 16 numbers of two bytes behind the first three bytes, so
    // the net mode sits at 3 + 32 = 35. The program number fills 38 to 48 and the device type is
    // byte 49, the last of 50.
    EXPECT_EQ(std::vector<int>(a.Data.begin() + 35, a.Data.begin() + 38), (std::vector<int>{1, 5, 6}));
    EXPECT_EQ(std::string(a.Data.begin() + 38, a.Data.begin() + 49), "123456-DE  ");
    EXPECT_EQ(a.Data[49], 7);
    // The scale holds a single record 200, so asking for the one after it ends the list.
    ASSERT_TRUE(c.exchange(request(200, 5), network, a));
    EXPECT_EQ(a.Steu & 0xF000, 0x4000);

    // Record 2 written: the scale restarts with it.
    Telegram primary = request(2, 0);
    primary.Fnc = 0xE2;
    // Record 2 has no node ID, so its fields lie one byte lower than in record 200: the net mode
    // at 34 instead of 35, the device type at 48 instead of 49, and 49 bytes in all.
    primary.Len = 49;
    // The second byte counts one department, and 9, 0 is its number, low byte first.
    const std::uint8_t config[] = {1, 1, 9, 0};
    std::copy(std::begin(config), std::end(config), primary.Data.begin());
    primary.Data[34] = 2;
    primary.Data[35] = 4;
    primary.Data[36] = 8;
    std::copy_n("654321-AT", 9, primary.Data.begin() + 37);
    primary.Data[48] = 1;
    ASSERT_TRUE(c.exchange(primary, network, a));
    EXPECT_EQ(net->counters(2).restarts, 1);
    // The restart belongs to the scale that was written to; its neighbour goes on undisturbed.
    EXPECT_EQ(net->counters(1).restarts, 0);
    const kqsim::MapEntry after = net->mapEntry(2);
    EXPECT_EQ(after.departments, std::vector<std::uint16_t>{9});
    EXPECT_EQ(std::vector<int>({after.netMode, after.fcg, after.devG, after.devType}), (std::vector<int>{2, 4, 8, 1}));
    // Nine characters were written into the field of 11, and the entry holds just those, without
    // filler.
    EXPECT_EQ(after.progNo, "654321-AT");
    EXPECT_EQ(after.nodeId, 2);  // the node ID stays the scale's own
}

TEST(KqSim, ResetDatagramIsCounted) {
    auto net = startOnFreeBlock({.portMapping = 1, .scales = 2});
    ASSERT_TRUE(net);
    platform::UdpPort u = platform::UdpPort::open({platform::makeIpv4(127, 0, 0, 1), 0});
    const std::uint8_t reset[11] = {0, 0, 0, 0, 0x09, 'R', 'E', 'S', 'E', 'T', 0};
    ASSERT_TRUE(u.sendTo(reset, {platform::inetAddr(net->address(2)), net->port(2)}).ok());
    // The test looks for the reset in the counter, up to 1000 times with waits of at most 2 ms
    // between, so it ends early once the reset is counted and can't hang if it never is.
    for (int i = 0; i < 1000 && net->counters(2).resets == 0; ++i) u.waitReadable(within(2));
    EXPECT_EQ(net->counters(2).resets, 1);
    EXPECT_EQ(net->counters(1).resets, 0);
    // With port mapping the scales are told apart by consecutive port numbers.
    EXPECT_EQ(net->port(2), net->port(1) + 1);
}

// Blocks count only after a record-244 write; each is acknowledged with its
// number and kept once; a block after a gap is refused naming the last one held.
TEST(KqSim, DownloadBlocksAfterRecord244) {
    auto net = startOnFreeBlock({.portMapping = 1, .scales = 2});
    ASSERT_TRUE(net);
    platform::UdpPort u = platform::UdpPort::open({platform::makeIpv4(127, 0, 0, 1), 0});
    const platform::Endpoint to{platform::inetAddr(net->downloadAddress(2)), net->downloadPort()};
    // Even with port mapping, blocks go to an address that ends in the scale's own number, on one
    // download port.
    EXPECT_EQ(net->downloadAddress(2), net->address(1).substr(0, net->address(1).rfind('.')) + ".2");
    const std::uint8_t piece[3][2] = {{0x11, 0x12}, {0x21, 0x22}, {0x31, 0x32}};
    auto block = [&](std::int16_t n, int which) { return records::buildDownloadBlock(n, piece[which]); };
    std::array<std::uint8_t, 8> ack{};
    auto answer = [&]() -> std::vector<std::uint8_t> {
        // Silence for 300 ms comes back as an empty vector, so "no answer" can be checked like any
        // other answer.
        const auto r = u.receiveFrom(ack, nullptr, within(300));
        return r.ok() ? std::vector<std::uint8_t>(ack.begin(), ack.begin() + static_cast<std::ptrdiff_t>(r.bytes))
                      : std::vector<std::uint8_t>{};
    };

    // Without the record-244 write the block is neither acknowledged nor counted, though its
    // number is the right one to begin with.
    ASSERT_TRUE(u.sendTo(block(0, 0), to).ok());
    EXPECT_TRUE(answer().empty());  // no download announced
    EXPECT_EQ(net->counters(2).downloadBlocks, 0);

    RawClient c(*net, 2);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(c.exchange(request(244, 0, 2), network, a));
    EXPECT_EQ(net->counters(2).downloadStarts, 1);
    // Block 0 comes a second time after block 1, as when an acknowledgement was lost. It must be
    // acknowledged again with its own number but not stored again. An answer is 6 followed by the
    // block number, low byte first.
    for (int b : {0, 1, 0}) {
        ASSERT_TRUE(u.sendTo(block(static_cast<std::int16_t>(b), b), to).ok());
        EXPECT_EQ(answer(), (std::vector<std::uint8_t>{6, static_cast<std::uint8_t>(b), 0})) << b;
    }
    // Block 3 after block 1 leaves out block 2. The answer is 21 with the number 1, the last block
    // held, from which a sender can tell where to go on.
    ASSERT_TRUE(u.sendTo(block(3, 2), to).ok());
    EXPECT_EQ(answer(), (std::vector<std::uint8_t>{21, 1, 0}));
    EXPECT_EQ(net->downloadBytes(2), (std::vector<std::uint8_t>{0x11, 0x12, 0x21, 0x22}));
    // The count covers blocks that arrived, not blocks kept: 0, 1, the repeated 0 and the refused
    // 3 make four, while the stored bytes come from two of them.
    EXPECT_EQ(net->counters(2).downloadBlocks, 4);
    EXPECT_TRUE(net->downloadBytes(1).empty());
}

TEST(KqSim, StoreLoadsFromAVl2File) {
    vela_testing::TempDir dir;
    const std::string line = records::BuildListRequestLine(206);
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(platform::writeFile(dir.file("store.vl2"), line + "\nnot a record line\n", true));
    // The network is never started; loading a store needs no sockets.
    kqsim::Network net({.baseAddress = "127.0.0.0", .scales = 1});
    // The result counts the records taken, so the second line, which isn't a record, is passed
    // over without failing the load.
    EXPECT_EQ(net.loadVl2File(1, dir.file("store.vl2")), 1);
    records::Telegram t;
    std::string copy = line;
    // The line is decoded here a second time to learn its department, under which the store must
    // have filed the record.
    ASSERT_GE(records::StmVl2ToBin(copy, t), 0);
    EXPECT_EQ(net.records(1, 206, t.Abt).size(), 1u);
    EXPECT_EQ(net.loadVl2File(1, dir.file("missing.vl2")), -1);
}

TEST(KqSim, StoreFilesAboveTheLimitAreRefusedUnread) {
    vela_testing::TempDir dir;
    const std::string big = dir.file("big.bin");
    // The file must exist before resize_file can stretch it.
    ASSERT_TRUE(platform::writeFile(big, ""));
    // One byte over the limit, the smallest size that has to be refused.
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
// GoogleTest finds this overload by name and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class KqSimArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(KqSimArguments, RefusedWithAMessage) {
    vela_testing::TempDir dir;
    ASSERT_TRUE(platform::writeFile(dir.file("big.bin"), ""));
    std::filesystem::resize_file(dir.file("big.bin"), kqsim::kMaxStoreFileBytes + 1);
    // The base and a run time of one second come first for all cases, so a program that wrongly
    // accepted its arguments would still end by itself.
    std::vector<std::string> argv{KQSIM_PROGRAM, "--base", "127.0.0.0", "--seconds", "1"};
    for (std::string a : GetParam().arguments) {
        // The path of the large file is known only at run time, so the table writes BIG in its
        // place: "1:BIG" becomes "1:" and the path in the temporary directory.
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

// In the case store_too_large_in_all each argument is within its own range and only the product is
// too much: 64 scales with 16 departments and 1000 records each make 1,024,000, above 500,000. The
// function at the end gives each test its case's name, so names must be unique and made of
// letters, digits and underscores.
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
                     2,
                     "more than 500000"},
        ArgumentCase{"seventeen_departments",
                     {"--departments", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"},
                     2,
                     "more than 16 departments"},
        ArgumentCase{"department_0", {"--departments", "0"}, 2, "--departments 0"},
        ArgumentCase{
            "store_for_a_missing_scale", {"--scales", "2", "--store", "3:/nonexistent"}, 1, "there are 2 scales"},
        ArgumentCase{"store_file_past_the_limit", {"--scales", "1", "--store", "1:BIG"}, 1, "larger than"},
        ArgumentCase{"vl2_file_past_the_limit", {"--scales", "1", "--vl2", "1:BIG"}, 1, "larger than"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KqSimDriven, LateAnswerFallsDueOnTheCallersTime) {
    auto net = startDrivenOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    net->setFaults(1, {.lateMs = 40'000});
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.send(request(238, 2, 0)));
    // poll returns the number of answers it sent. This call takes the request at 1,000 ms, which
    // fixes the answer's time at 1,000 + 40,000 = 41,000; one millisecond earlier nothing may go
    // out.
    EXPECT_EQ(net->poll(1'000), 0);
    EXPECT_EQ(net->counters(1).requests, 1);
    EXPECT_EQ(net->poll(40'999), 0);
    EXPECT_FALSE(c.waitReadable(0));
    EXPECT_EQ(net->poll(41'000), 1);
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(c.receive(network, a));
    EXPECT_EQ(a.Ken, 238);
    EXPECT_EQ(a.Len, 8);
}

TEST(KqSimDriven, NothingIsServedBetweenPolls) {
    auto net = startDrivenOnFreeBlock({.scales = 2});
    ASSERT_TRUE(net);
    RawClient c(*net, 2);
    // The connect succeeds before any poll because the operating system completes it for a
    // listening socket; the simulator counts the connection only once it is polled.
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.send(request(259, 2, 0)));
    // This waits in real time, which must make no difference to a driven network.
    EXPECT_FALSE(c.waitReadable(20));
    EXPECT_EQ(net->counters(2).requests, 0);
    EXPECT_EQ(net->poll(0), 1);
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(c.receive(network, a));
    EXPECT_EQ(a.Len, 100);
    EXPECT_EQ(net->counters(2).connections, 1);
}

TEST(KqSimDriven, DrivingClockServesOnEveryReading) {
    auto net = startDrivenOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    net->setFaults(1, {.lateMs = 30'000});
    kqsim::DrivingClock clock(*net, 5'000);
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.send(request(238, 2, 0)));
    int readings = 0;
    // The bound of 100 readings ends the loop if the answer never comes; the check behind it then
    // fails.
    while (!c.waitReadable(0) && readings < 100) {
        clock.millis();
        ++readings;
    }
    // Taken at 5 s, due at 35 s: the seventh reading sends it.
    EXPECT_EQ(readings, 7);
    // Each reading moves the time on by 5 s, so the eighth gives 8 * 5,000.
    EXPECT_EQ(clock.millis(), 40'000u);
    // Going on after the answer must not send it again.
    clock.sleepMs(1);
    EXPECT_EQ(net->counters(1).answers, 1);
}

TEST(KqSimDriven, HeldAnswerOfAClosedConnectionNeverReachesANewOne) {
    auto net = startDrivenOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    net->setFaults(1, {.holdAnswers = true});
    {
        RawClient first(*net, 1);
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(first.send(request(238, 2, 0)));
        // The request is taken here, and its answer is held back for a connection that is about to
        // close.
        net->poll(0);
        ASSERT_EQ(net->counters(1).requests, 1);
    }
    // The client closed its socket at the end of the block above, but the simulator notices only
    // when it is polled.
    net->poll(0);
    ASSERT_EQ(net->counters(1).disconnects, 1);
    // The simulator's new connection may get the closed one's handle number.
    RawClient second(*net, 1);
    ASSERT_TRUE(second.ok());
    net->poll(0);
    // Holding must be switched off as well as the held answers released, or the answer to the
    // second client's own request would be kept back too.
    net->setFaults(1, {});
    net->releaseAnswers(1);
    EXPECT_EQ(net->poll(0), 0);
    EXPECT_FALSE(second.waitReadable(0));
    // The new connection still works and its first telegram is the answer to its own request, 259
    // rather than the 238 left from the closed one.
    ASSERT_TRUE(second.send(request(259, 2, 0)));
    EXPECT_EQ(net->poll(0), 1);
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(second.receive(network, a));
    EXPECT_EQ(a.Ken, 259);
}

TEST(KqSim, FourByteKeysOrderAsSignedNumbers) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    // Record 207 orders by its 4-byte key; 0xFFFFFFFF is -1, below 1.
    for (std::uint32_t key : {1u, 0xFFFFFFFFu, 2u}) {
        kqsim::Record r{207, 1, std::vector<std::uint8_t>(8, 0)};
        // The key goes in low byte first, so -1 becomes four bytes of 0xFF.
        for (int i = 0; i < 4; ++i) r.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(key >> (8 * i));
        net->putRecord(1, r);
    }
    const auto stored = net->records(1, 207, 1);
    ASSERT_EQ(stored.size(), 3u);
    // The store itself is in key order, -1, 1, 2, though the records were put in as 1, -1, 2.
    EXPECT_EQ(stored[0].data[0], 0xFF);
    EXPECT_EQ(stored[1].data[0], 1);
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    ASSERT_TRUE(c.exchange(request(207, 3), network, a));
    // Byte 3 is the key's highest byte; of the three keys only -1 has 0xFF there.
    EXPECT_EQ(a.Data[3], 0xFF);
    // Record 207 by its text key (bits 4 to 7 of the control word 2): the
    // 10 bytes at 17, all zero here, so the largest is the last stored.
    ASSERT_TRUE(c.exchange(request(207, 0x24), network, a));
    EXPECT_EQ(a.Data[0], 2);
}

TEST(KqSim, RecordsGoWhereTheirClassKeepsThem) {
    kqsim::Network net({.baseAddress = "127.0.0.0", .scales = 3, .departments = {1}});
    kqsim::MapEntry third = net.mapEntry(3);
    // Scale 3 alone leaves department 1, so a record for that department reaches two scales, and
    // one for the whole network still reaches three.
    third.departments = {2};
    net.setMapEntry(3, third);
    // Record 206 once in the network, 207 per department, 214 per device.
    EXPECT_EQ(kqsim::putByClass(net, *kqsim::recordFromVl2(kqsim::departmentLine(1, "Fleisch"))), 3);
    EXPECT_EQ(kqsim::putByClass(net, *kqsim::recordFromVl2(kqsim::articleLine(1, 1))), 2);
    // putByClass goes by the device number passed as its last argument, here 2. Scales have their
    // own number as device unless told otherwise, so only scale 2 takes the record.
    EXPECT_EQ(kqsim::putByClass(net,
                                *kqsim::recordFromVl2("300214000300010201"
                                                      "1"
                                                      "4000000000017"),
                                2),
              1);
    EXPECT_EQ(net.records(3, 207, 1).size(), 0u);
    EXPECT_EQ(net.records(2, 214, 1).size(), 1u);
    EXPECT_EQ(net.records(1, 214, 1).size(), 0u);
}

TEST(KqSim, TextBlocksAreReadWithTheirArticle) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    for (const auto& line : {kqsim::blockLine(1, 1, 0, "Brot"), kqsim::blockLine(1, 1, 2, "Mehl"),
                             kqsim::blockLine(3, 1, 0, "Semmel"), kqsim::blockLine(3, 1, 2, "Salz")}) {
        net->putRecord(1, *kqsim::recordFromVl2(line));
    }
    // Four lines leave two records: the blocks of one article are merged into a single record.
    ASSERT_EQ(net->records(1, 209, 1).size(), 2u);
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    Telegram block = request(209, 5);
    // The key is the article number in bytes 0 to 3 and the block number in byte 4. The next step
    // moves the article on but keeps the block, so the answer is block 2 of article 3, not another
    // block of article 1.
    block.Len = 5;
    block.Data[0] = 1;  // the article after 1 ...
    block.Data[4] = 2;  // ... its block 2
    ASSERT_TRUE(c.exchange(block, network, a));
    EXPECT_EQ(a.Data[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.Data.data() + 5), 4), "Salz");
    block.Data[4] = 5;  // article 3 has no block 5
    ASSERT_TRUE(c.exchange(block, network, a));
    EXPECT_EQ(a.status(), 0x4000);
}

TEST(KqSim, ListFaults) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    for (std::uint16_t k : {1, 2, 3}) net->putRecord(1, article(k));
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    Telegram next = request(206, 5);
    next.Len = 2;
    next.Data[0] = 1;
    net->setFaults(1, {.repeatRecord = true});
    ASSERT_TRUE(c.exchange(next, network, a));
    EXPECT_EQ(a.Data[0], 1);  // the record the request names, again
    // Setting faults replaces the whole set, so the repetition ends here and the next record, 2,
    // comes again, under the wrong ID.
    net->setFaults(1, {.answerKen = 207});
    ASSERT_TRUE(c.exchange(next, network, a));
    EXPECT_EQ(a.Ken, 207);
    EXPECT_EQ(a.Data[0], 2);
    // The count starts with this call: the first-record read uses up the one answer allowed, and
    // the next request gets silence.
    net->setFaults(1, {.stopAfterListAnswers = 1});
    ASSERT_TRUE(c.exchange(request(206, 3), network, a));
    ASSERT_TRUE(c.send(next));
    EXPECT_FALSE(c.waitReadable(200));  // stopped in the middle of the list
    // This also lifts the stop, so the scale answers again on the same connection.
    net->setFaults(1, {.endStatus = 0x2000});
    Telegram all = request(206, 7);
    all.Fnc = 0xC2;
    ASSERT_TRUE(c.exchange(all, network, a));
    // The exchange above took record 1; these three take records 2 and 3 and the end record, which
    // carries the status set as a fault.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.receive(network, a));
    EXPECT_EQ(a.Data[0], 0xFF);
    EXPECT_EQ(a.status(), 0x2000);
}

TEST(KqSim, AScaleThatAnswersTwiceSendsEachAnswerAgainRightBehindIt) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    for (std::uint16_t k : {1, 2}) net->putRecord(1, article(k));
    net->setFaults(1, {.answersTwice = true});
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    std::uint8_t network = 0;
    Telegram a;
    Telegram copy;
    ASSERT_TRUE(c.exchange(request(206, 3), network, a));
    ASSERT_TRUE(c.receive(network, copy));
    EXPECT_EQ(records::toBytes(copy), records::toBytes(a));
    EXPECT_EQ(a.Data[0], 1);
    // The second copy comes from the scale, not from a second request.
    EXPECT_EQ(net->counters(1).requests, 1);
    net->setFaults(1, {});
    ASSERT_TRUE(c.exchange(request(206, 3), network, a));
    EXPECT_FALSE(c.waitReadable(200));  // switched off: one answer again
}

// A journal line of receipt 7 on 5 March 2026 with its line number and a
// type byte that tells the lines apart.
kqsim::JournalLine journalLine(std::uint16_t pos) {
    kqsim::JournalLine l{};
    l[0] = 7;
    l[2] = 5;
    l[3] = 3;
    l[4] = 26;
    // Only the low byte of the line number is set, so pos must stay below 256.
    l[7] = static_cast<std::uint8_t>(pos);
    l[9] = static_cast<std::uint8_t>(40 + pos);
    return l;
}

// The line numbers (bytes 7 and 8) of the lines of a journal answer.
std::vector<int> linesOf(const Telegram& a) {
    std::vector<int> pos;
    // A line takes 34 bytes, so an answer with Len 68 gives two numbers; an empty answer gives
    // none.
    for (std::size_t at = 0; at + 34 <= a.Len; at += 34) pos.push_back(a.Data[at + 7] | a.Data[at + 8] << 8);
    return pos;
}

TEST(KqSim, JournalFromThePositionAskedForAndItsFaults) {
    auto net = startOnFreeBlock({.scales = 1});
    ASSERT_TRUE(net);
    // Set out of order and with two lines to an answer, so the answers show both the sorting and
    // the limit.
    net->setJournal(1, {journalLine(4), journalLine(1), journalLine(3), journalLine(2)}, 2);
    RawClient c(*net, 1);
    ASSERT_TRUE(c.ok());
    // A request for receipt 7 of the day from line `pos` on.
    auto ask = [&](std::uint16_t pos) {
        Telegram r = request(814, 3, 0);
        // The request names its position in the same layout as a line's first nine bytes: receipt,
        // date and line number.
        r.Len = 9;
        r.Data[0] = 7;
        r.Data[2] = 5;
        r.Data[3] = 3;
        r.Data[4] = 26;
        r.Data[7] = static_cast<std::uint8_t>(pos);
        r.Data[8] = static_cast<std::uint8_t>(pos >> 8);
        std::uint8_t network = 0;
        Telegram a;
        // ASSERT_TRUE returns without a value and can't be used in a function that returns one, so
        // a failed exchange is only noted here and an empty telegram goes back.
        EXPECT_TRUE(c.exchange(r, network, a));
        return a;
    };
    // No line has number 0, so the answer starts at the first line behind that position.
    EXPECT_EQ(linesOf(ask(0)), (std::vector<int>{1, 2}));
    EXPECT_EQ(linesOf(ask(3)), (std::vector<int>{3, 4}));
    const Telegram none = ask(5);
    EXPECT_EQ(none.status(), 0x4000);
    EXPECT_TRUE(linesOf(none).empty());

    // Alternating: the two sets by turns, whatever is asked for, from the
    // first set again whenever the faults are set.
    net->setFaults(1, {.journal = kqsim::JournalFault::Alternating});
    EXPECT_EQ(linesOf(ask(3)), (std::vector<int>{1, 2}));
    EXPECT_EQ(linesOf(ask(3)), (std::vector<int>{3, 4}));
    // Position 5 has no lines, as shown above, yet the fault answers by turn, and the third turn
    // is the first set again.
    EXPECT_EQ(linesOf(ask(5)), (std::vector<int>{1, 2}));
    net->setFaults(1, {.journal = kqsim::JournalFault::Alternating});
    EXPECT_EQ(linesOf(ask(0)), (std::vector<int>{1, 2}));

    net->setFaults(1, {.journal = kqsim::JournalFault::Endless});
    // None of these positions exists in the journal, and still each gets one line with the number
    // asked for, so a reader going on from the last line would never reach the end. 500 is 0x01F4
    // and needs both bytes of the line number.
    for (std::uint16_t pos : {9, 10, 500}) {
        const Telegram a = ask(pos);
        ASSERT_EQ(linesOf(a), std::vector<int>{pos});
        EXPECT_EQ(a.Data[9], 41);  // the first line, moved to the position asked for
    }
}

}  // namespace
