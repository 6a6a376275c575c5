// Opening and closing connections, the map read and "-NETMAP", through the
// dispatcher as a host sends them.
#include "engine/connections.h"

#include <gtest/gtest.h>

#include <ostream>

#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/net_map.h"
#include "engine/net_map_read.h"
#include "engine/report_channel.h"
#include "engine/tcp_link.h"
#include "engine_test_support.h"
#include "ini_file.h"
#include "link_test_support.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

// A bound of the test's own waits, in real time whatever clock the engine
// runs on.
platform::Deadline within(std::uint64_t ms) { return platform::Deadline::in(ms, platform::systemClock()); }

using engine_testing::eng;

// The tests work on the engine that eng() returns, so the fixture puts the default ini file in
// place before each test and closes the connections after it.
class ConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override { engine_testing::installDefaultIni(); }
    // Goes through the dispatcher, so the result is answer text such as "0" or "-1". Tests that
    // call engine::OpenTcp directly compare the integer it returns instead.
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    // GoogleTest runs this even when an ASSERT has left the test body early, so a failed test does
    // not hand its open connections on to the next one.
    void TearDown() override { engine_testing::closeConnectionsAtOnce(); }
};

class OpenWithScales : public ConnectionsTest, public ::testing::WithParamInterface<int> {};

// The parameter is the number of scales. The map text must hold one header line and one line per
// scale, so 3 scales give 4 line feeds.
TEST_P(OpenWithScales, AnswersZeroAndListsEveryScale) {
    const int scales = GetParam();
    auto net = linktest::startNetwork({.scales = scales, .departments = {1, 2}});
    ASSERT_TRUE(net);
    EXPECT_EQ(send("-OPENTCP=" + linktest::openItems(*net)), "0");
    EXPECT_EQ(eng().netMap.NodeList.count, scales);
    const std::string map = send("-NETMAP");
    std::size_t lines = 0;
    for (char c : map) lines += c == '\n';
    EXPECT_EQ(lines, static_cast<std::size_t>(scales) + 1);
    // rfind with position 0 can match only at the start of the text, so the header must be the
    // very first line.
    EXPECT_EQ(map.rfind("State;Device;NodeID;DepCnt;DepNo;NetMode;FCG;DevG;DevType;ProgNo\n", 0), 0u);
    // The leading line feed ties the match to a whole row. Read against the header, the row says
    // state 2, device 1, node 1, two departments [1,2].
    EXPECT_NE(map.find("\n2;1;1;2;[1,2];0;0;1;[USER];000001-D   \n"), std::string::npos);
    EXPECT_EQ(send("-CLOSETCP"), "0");
}

// 1 and 3 scales fit into one map page of nine entries. 63 is the highest device number and fills
// exactly seven pages, so the end of the map falls on a page boundary.
INSTANTIATE_TEST_SUITE_P(Counts, OpenWithScales, ::testing::Values(1, 3, 63));

TEST_F(ConnectionsTest, MapComesInPagesOfNine) {
    auto net = linktest::startNetwork({.scales = 20});
    ASSERT_TRUE(net);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    EXPECT_EQ(eng().netMap.NodeList.count, 20);
    // The list is indexed from 1, so with 20 scales the last used place is 20 and not 19. It holds
    // the device number.
    EXPECT_EQ(eng().netMap.NodeList.at[20], 20);
    // Pages of 9, 9 and 2 entries, the end of the map, then the status read.
    EXPECT_EQ(net->counters(1).requests, 5);
    // The count of five does not tell the order. This shows that the status read came after the
    // map pages on the same scale.
    EXPECT_EQ(net->lastRequest(1).Ken, 238);
}

TEST_F(ConnectionsTest, AbsentScalesAreMarkedUnreachable) {
    // The fault is set in the prepare function, so device 1 already refuses when the open makes
    // its first connect.
    auto net =
        linktest::startNetwork({.scales = 3}, [](kqsim::Network& n) { n.setFaults(1, {.refuseConnection = true}); });
    ASSERT_TRUE(net);
    // The scan passes the refusing device 1 and reads the map from device 2.
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    EXPECT_EQ(eng().config.first_device, 1);  // place 1's device, as the map says
    const auto& m = eng().netMap;
    // The two tables number reachability differently: an unreachable scale has status 1 and State
    // 1, one that answers has status 0 and State 2.
    EXPECT_EQ(m.NodeStatusTable[1].status, 1);
    EXPECT_EQ(m.NodeStatusTable[2].status, 0);
    EXPECT_EQ(m.NetMap[1].State, 1);
    EXPECT_EQ(m.NetMap[3].State, 2);
    // Only a lower bound, because the test needs device 1 to have been tried and does not fix how
    // often.
    EXPECT_GE(net->counters(1).resets, 1);
}

// The open answers "-1" when no device gives a map. A work folder that does not exist has its own
// result, "-3".
TEST_F(ConnectionsTest, NoScaleAtAllIsAnUnreadableMap) {
    // A block where nothing listens: every connect is refused at once.
    EXPECT_EQ(send("-OPENTCP=I127.201.202.0;M1"), "-1");
}

TEST_F(ConnectionsTest, EmptyValueAndMissingWorkFolder) {
    EXPECT_EQ(send("-OPENTCP="), "no valid parameters");
    EXPECT_EQ(eng().config.last_error, 70005);
    // Nothing listens on this block either, so an open that got as far as the map read would
    // answer "-1". The "-3" shows that the folder named by W decides first.
    EXPECT_EQ(send("-OPENTCP=I127.201.202.0;W/no/such/folder/here"), "-3");
    // Closing answers "0" although neither open above succeeded, so a host may close without
    // knowing whether its open worked.
    EXPECT_EQ(send("-CLOSETCP"), "0");
}

TEST_F(ConnectionsTest, RangeLetterIsOverriddenAndDeviceLetterMovesTheBase) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    // I names device 5's own address; D 5 takes the base back from it.
    const std::string base = net->baseAddress();
    // Keeps the base up to and including its last dot and puts 5 behind it. A base ending in .0
    // gives .5, and D5 then leads back to .0.
    const std::string deviceFive = base.substr(0, base.rfind('.') + 1) + "5";
    ASSERT_EQ(engine::OpenTcp(eng(), "R10;I" + deviceFive + ";D5;M0"), 0);
    EXPECT_EQ(eng().config.device_range, 63);
    EXPECT_EQ(eng().config.ip_offset, base);
}

// The second open is sent without a close in between, so the engine itself has to end the first
// connection.
TEST_F(ConnectionsTest, ReopeningClosesTheOldConnections) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    // The simulator notices the disconnect some time after OpenTcp has returned, hence the wait of
    // up to 3 seconds. The exact count is compared only afterwards, so a second disconnect would
    // show.
    EXPECT_TRUE(linktest::eventually([&] { return net->counters(1).disconnects >= 1; }, 3000));
    EXPECT_EQ(net->counters(1).disconnects, 1);
    // Two opens give two connections to scale 1, so one open carries all its requests to a scale
    // over a single connection.
    EXPECT_EQ(net->counters(1).connections, 2);
}

TEST_F(ConnectionsTest, FirstMapReadOfTheDaySetsTheScaleClocks) {
    vela_testing::TempDir dir;
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    platform::FakeClock clock;
    platform::LocalTime day;
    day.year = 2026;
    day.month = 12;
    day.day = 17;
    day.hour = 10;
    day.weekday = 4;
    clock.setLocal(day);
    // FakeClock sleeps do not pass in real time: the write loop runs fast.
    platform::ScopedClock use(clock);
    // Both opens name this temporary file with F, so the second one finds what the first has
    // stored. F stands first, and the items after it give the simulated network's address.
    const std::string ini = dir.file("kQVela.ini");
    engine::setDefaultValues(eng());
    engine::writekQIni(eng(), ini);
    ASSERT_EQ(engine::OpenTcp(eng(), "F" + ini + ";" + linktest::openItems(*net)), 0);
    // Both scales get the time, not just the one the map is read from.
    EXPECT_EQ(net->counters(1).timeWrites, 1);
    EXPECT_EQ(net->counters(2).timeWrites, 1);
    // Byte 0 of the scale's time is the day of the month. 17 can only come from the fake clock's
    // date set above.
    EXPECT_EQ(net->time(1)[0], 17);
    ASSERT_EQ(engine::OpenTcp(eng(), "F" + ini + ";" + linktest::openItems(*net)), 0);
    EXPECT_EQ(net->counters(1).timeWrites, 1);  // once a day
}

// The map read stores the first device (with its update stamp) and the last
// page's device range, never what the open's letters put into memory for
// this open alone.
TEST_F(ConnectionsTest, MapReadStoresOnlyTheFirstDevice) {
    auto net = linktest::startNetwork({.scales = 3});
    ASSERT_TRUE(net);
    const std::string ini = engine_testing::standardIni();
    // These keys are in the file before the open and must read back unchanged, even where a letter
    // changes the same setting in memory. X0 sets the log level to 0, for instance, while the file
    // keeps 3.
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"timing/report", "500"},
        {"timing/receive", "50"},
        {"timing/send", "40"},
        {"debug/log_level", "3"},
        {"debug/log_udpserver", "127.0.0.9"},
        {"general/ip_offset", "127.0.0.5"},
        {"general/port_mapping", "0"},
        {"DmsServer/Mode", "0"},
    };
    // Cuts at the first slash: "timing/report" becomes section "timing" and key "report".
    auto split = [](const std::string& k) {
        return std::make_pair(k.substr(0, k.find('/')), k.substr(k.find('/') + 1));
    };
    for (const auto& [key, value] : kept) engine_testing::setIniKey(split(key).first, split(key).second, value);
    // The values 7 and "old" cannot result from this open, so reading 1 and another stamp
    // afterwards proves that the map read wrote both keys.
    engine_testing::setIniKey("general", "first_device", "7");
    engine_testing::setIniKey("general", "last_update", "old");
    for (const std::string& items : {linktest::openItems(*net), "FDEFAULT;X0;" + linktest::openItems(*net)}) {
        ASSERT_EQ(send("-OPENTCP=" + items), "0") << items;
        // The file is read anew after each open. The engine's config would not do, since it holds
        // the values of the letters as well.
        engine::TIniFile file(eng(), ini);
        for (const auto& [key, value] : kept)
            EXPECT_EQ(file.readString(split(key).first, split(key).second, ""), value) << key << " after " << items;
        EXPECT_EQ(file.readString("general", "first_device", ""), "1") << items;
        EXPECT_EQ(file.readString("general", "device_range", ""), "3") << items;
        EXPECT_NE(file.readString("general", "last_update", ""), "old") << items;
        // Put back so that the second pass has to write a stamp of its own.
        engine_testing::setIniKey("general", "last_update", "old");
        // Declared only after the open, so the open runs on the real clock and just the close uses
        // the fake one. The scope ends with the pass.
        platform::FakeClock quick;  // the close wait need not pass in real time
        platform::ScopedClock use(quick);
        send("-CLOSETCP");
    }
}

TEST_F(ConnectionsTest, OpenEthnetTakesTheGivenAddressOverTheFile) {
    auto net = linktest::startNetwork({.scales = 2});
    ASSERT_TRUE(net);
    send("-VERSION");  // sets up the data folder and ini_file
    const std::string ini = eng().config.ini_file;
    EXPECT_EQ(engine::OpenEthnet(eng(), ini, net->baseAddress()), 0);
    EXPECT_EQ(eng().config.ip_offset, net->baseAddress());
    EXPECT_EQ(eng().netMap.NodeList.count, 2);
    platform::FakeClock quick;  // the close wait need not pass in real time
    platform::ScopedClock use(quick);
    EXPECT_EQ(engine::CloseEthnet(eng()), 0);
    // tcp_result goes back to -1 although the close itself returns 0, so the two values must not
    // be mixed up.
    EXPECT_EQ(eng().config.tcp_result, -1);
}

TEST_F(ConnectionsTest, LinkLinesReachTheConfiguredTraceAddress) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    // A trace viewer on the network's own block, named in the file F reads.
    const std::string viewer = net->baseAddress().substr(0, net->baseAddress().rfind('.') + 1) + "250";
    // The listener is bound before the open, because a datagram sent to a port without a receiver
    // is lost.
    platform::UdpPort listener = platform::UdpPort::open({platform::inetAddr(viewer), engine::kTracePort});
    ASSERT_TRUE(listener.valid());
    vela_testing::TempDir dir;
    const std::string ini = dir.file("trace.ini");
    engine::setDefaultValues(eng());
    // Address and level are written to the file, and the open picks them up from there through F.
    eng().config.log_udpserver = viewer;
    eng().config.log_level = 1;
    engine::writekQIni(eng(), ini);
    ASSERT_EQ(engine::OpenTcp(eng(), "F" + ini + ";" + linktest::openItems(*net)), 0);
    std::array<std::uint8_t, 600> buf{};
    bool sawMap = false;
    // Other trace lines may arrive before the map line, so the loop reads on until it comes. If
    // nothing arrives for 2 seconds the ASSERT ends the test, so the loop cannot run forever.
    while (!sawMap) {
        const auto r = listener.receiveFrom(buf, nullptr, within(2000));
        ASSERT_TRUE(r.ok()) << "no <DATA NETMAP> datagram";
        // Only the received bytes are compared, not the whole buffer, so the datagram must be
        // exactly this line with its line end.
        sawMap = std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.bytes)) ==
                 "<DATA NETMAP> Kennung: 240\r\n";
    }
}

TEST_F(ConnectionsTest, ScaleTimeTextAndMemoryReport) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    // Day, month, two-digit year, hour, minute, second, weekday and summer time flag. Weekday 6
    // prints as Sonntag, flag 1 as MESZ and flag 0 as MEZ.
    const std::uint8_t sunday[8] = {5, 4, 26, 7, 8, 9, 6, 1};
    net->setTime(1, sunday);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    std::string text;
    engine::ScaleTimeText(eng(), text);
    EXPECT_EQ(text, "Sonntag  05.04.2026 07:08:09 MESZ");
    const std::uint8_t odd[8] = {5, 4, 26, 7, 8, 9, 9, 0};
    net->setTime(1, odd);
    engine::ScaleTimeText(eng(), text);
    EXPECT_EQ(text, "9  05.04.2026 07:08:09 MEZ");  // a weekday without a name prints its number

    // The memory report goes to standard output and not into a string, so the output has to be
    // captured around the call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine::PrintMemoryUsage(eng()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Abt : 0001  Ger : 01 \n"), std::string::npos) << out;
    // With scale 1 the formula gives 21 for offset 2: 10 * 2 + 1.
    EXPECT_NE(out.find("Bed  Max 1 Used 21\n"), std::string::npos) << out;  // kqsim: 10 * offset + scale

    // The fault is set while the connection is open. The text must then become "RxError" and not
    // keep the time read before.
    net->setFaults(1, {.statusNibble = 0x3000});
    engine::ScaleTimeText(eng(), text);
    EXPECT_EQ(text, "RxError");
}

struct LetterCase {
    const char* name;
    const char* items;
    // A plain function pointer, so the lambdas cannot capture and reach the engine through eng().
    bool (*check)();
};

// GoogleTest prints the parameter with this operator. Without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LetterCase& c) { return os << c.name; }

class OpenLetters : public ConnectionsTest, public ::testing::WithParamInterface<LetterCase> {};

// Nothing listens on this block: the open fails at the map read, after
// every letter has taken effect.
TEST_P(OpenLetters, TakeEffectInTheirOrder) {
    // The items stand behind a fixed address and M1, so a case can override both. The result stays
    // -1 whatever the letters do.
    EXPECT_EQ(engine::OpenTcp(eng(), std::string("I127.201.203.0;M1;") + GetParam().items), -1);
    EXPECT_TRUE(GetParam().check());
}

// X and D count only the low byte: 257 - 256 is level 1, and 261 - 256 is device 5, which turns
// the last octet 0 into -5. D64 stays 64, lies past the highest device 63 and changes nothing. The
// names become part of the test names, so they hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenLetters,
    ::testing::Values(
        LetterCase{"Timeouts", "B7;S8;T9",
                   [] {
                       auto& c = eng().config;
                       return c.report == 7 && c.send == 8 && c.receive == 9;
                   }},
        LetterCase{"LogLevelLowByte", "X257", [] { return eng().config.log_level == 1; }},
        LetterCase{"OemAndPortLetters", "O1;P5;U3;Q9", [] { return eng().config.OemToAnsi_mode == 1; }},
        LetterCase{"RangeAlways63", "R10", [] { return eng().config.device_range == 63; }},
        LetterCase{"DeviceOutOfRangeIgnored", "D64", [] { return eng().config.ip_offset == "127.201.203.0"; }},
        LetterCase{"DeviceLowByteCounts", "D261", [] { return eng().config.ip_offset == "127.201.203.-5"; }},
        LetterCase{"LaterItemsWin", "M0;I127.201.203.9",
                   [] { return eng().config.port_mapping == 0 && eng().config.ip_offset == "127.201.203.9"; }},
        LetterCase{"NoFileNoKelso", "", [] { return eng().config.kelso_mode == 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither the file nor R10 decides the range, whichever is read last: it is 63 both times.
TEST_F(ConnectionsTest, DefaultFileAndRangeInEitherOrder) {
    for (const char* items : {"FDEFAULT;R10", "R10;FDEFAULT"}) {
        send("-VERSION");  // the data folder and its kQVela.ini
        EXPECT_EQ(engine::OpenTcp(eng(), std::string(items) + ";I127.201.203.0;M1"), -1);
        EXPECT_EQ(eng().config.device_range, 63) << items;
    }
}

TEST_F(ConnectionsTest, SelectedStoreFileIsReadWhateverTheFileLetterSays) {
    send("-VERSION");
    vela_testing::TempDir other;
    // StoreNo 3 selects this name, with the number padded to three digits.
    const std::string store = platform::joinPath(eng().config.data_folder, "Store003.cfg");
    engine::setDefaultValues(eng());
    eng().config.report = 333;
    engine::writekQIni(eng(), store);
    eng().config.StoreNo = 3;
    // The file named by F is never created. The report time of 333 can therefore come only from
    // the store file.
    EXPECT_EQ(engine::OpenTcp(eng(), "F" + other.file("anything.ini") + ";I127.201.203.0;M1"), -1);
    EXPECT_EQ(eng().config.ini_file, store);
    EXPECT_EQ(eng().config.report, 333);
}

TEST_F(ConnectionsTest, InactiveEntryLeavesAHoleAndEndsTheStatusPoll) {
    auto net = linktest::startNetwork({.scales = 3}, [](kqsim::Network& n) {
        // mapEntry gives a copy, so the changed entry has to be set back. State 0 makes it
        // inactive.
        kqsim::MapEntry e = n.mapEntry(2);
        e.state = 0;
        n.setMapEntry(2, e);
    });
    ASSERT_TRUE(net);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    const auto& m = eng().netMap;
    // The inactive entry still counts and keeps its place with device 0, so place 3 stays device 3
    // and does not move up.
    EXPECT_EQ(m.NodeList.count, 3);
    EXPECT_EQ(m.NodeList.at[2], 0);
    EXPECT_EQ(m.NodeList.at[3], 3);
    EXPECT_EQ(net->counters(3).requests, 0);  // the status poll stopped at the hole
    EXPECT_EQ(m.NetMap[1].State, 2);
}

TEST_F(ConnectionsTest, WrongNetworkDuringTheScanMovesToTheNextDevice) {
    auto net = linktest::startNetwork({.scales = 2}, [](kqsim::Network& n) { n.setFaults(1, {.wrongNetwork = true}); });
    ASSERT_TRUE(net);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    // currentNode names the device that delivered the map, here the second one tried.
    EXPECT_EQ(eng().netMap.currentNode, 2);
    EXPECT_EQ(eng().netMap.NodeList.count, 2);
    EXPECT_EQ(eng().netMap.NodeStatusTable[1].status, 1);  // wrong network: unreachable
}

TEST_F(ConnectionsTest, NodeNumbersBeyondTheTableAreNotStored) {
    auto net = linktest::startNetwork({.scales = 1}, [](kqsim::Network& n) {
        // Node 64 with device 64 is the last one the map table takes, and node 200 with device 65
        // lies past it. Both are counted, so the list has 1 + 2 = 3 places.
        kqsim::MapEntry far;
        far.device = 64;
        far.nodeId = 64;
        n.appendMapEntry(far);
        far.nodeId = 200;
        far.device = 65;
        n.appendMapEntry(far);
    });
    ASSERT_TRUE(net);
    ASSERT_EQ(engine::OpenTcp(eng(), linktest::openItems(*net)), 0);
    const auto& m = eng().netMap;
    EXPECT_EQ(m.NetMap[64].Device, 64);  // node 64 is a legal map node
    EXPECT_EQ(m.NodeList.count, 3);
    EXPECT_EQ(m.NodeList.at[3], 0);  // past the tables: a hole, never an index
    const std::string csv = engine::NetMapCsvText(eng());
    // The separators on both sides make this match a whole column and not digits inside another
    // number.
    EXPECT_EQ(csv.find(";200;"), std::string::npos);
}

}  // namespace
