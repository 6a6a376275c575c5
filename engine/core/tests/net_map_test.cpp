// Net map tables, the lists derived from them and the target selection.
#include "engine/net_map.h"

#include <gtest/gtest.h>

#include <ostream>

#include "engine/engine_config.h"
#include "engine/request_protocol.h"
#include "engine_test_support.h"
#include "platform/file.h"
#include "records/kenid_attributes.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

using engine::NetMapEntry;

// An active map entry for the tests. `prog` must hold at least 11 characters because exactly 11
// are copied, hence the three blanks after "123451-D". Department slots not given keep their
// initial value.
NetMapEntry entry(std::uint8_t node, std::uint8_t device, std::initializer_list<std::uint16_t> deps,
                  std::uint8_t devG = 1, std::uint8_t devType = 0, const char* prog = "123451-D   ") {
    NetMapEntry e;
    e.State = 1;
    e.NodeID = node;
    e.Device = device;
    e.DepCnt = static_cast<std::uint8_t>(deps.size());
    std::size_t i = 0;
    for (auto d : deps) e.DepNo[i++] = d;
    e.DevG = devG;
    e.DevType = devType;
    std::copy(prog, prog + 11, e.ProgNo.begin());
    return e;
}

// Places the entries as a map read would: place k holds the k-th node.
void setMap(std::initializer_list<NetMapEntry> entries) {
    // The reset clears everything in the map state, including targets of an earlier selection and
    // the record ID table. The table has to be put back at once, because SelectTargets works from
    // it.
    auto& m = eng().netMap;
    m = {};
    m.kenIds = records::KenIdTable();
    int place = 0;
    for (const auto& e : entries) {
        // Two numberings meet here: NetMap is indexed by node ID, NodeList and DeviceList by
        // place, counted from 1.
        m.NetMap[e.NodeID] = e;
        ++place;
        // An inactive entry uses up its place but leaves it 0 in both lists, so code walking the
        // places has to cope with gaps.
        if (e.State != 0) {
            m.NodeList.at[static_cast<std::size_t>(place)] = e.NodeID;
            m.DeviceList[static_cast<std::size_t>(place)] = e.Device;
        }
    }
    // The count covers the gaps too, so that the last places are still reached. The derived lists
    // are built last because they depend on the map entries and lists filled above.
    m.NodeList.count = static_cast<std::uint8_t>(place);
    engine::BuildNetMapLists(eng().netMap);
}

class NetMapTest : public ::testing::Test {
protected:
    // Puts in the record ID table for tests that don't call setMap, which would install it itself.
    void SetUp() override { eng().netMap.kenIds = records::KenIdTable(); }
};

TEST_F(NetMapTest, DecodesTheFiftyTwoByteEntry) {
    // Byte 1 is the device and byte 2 the node, the reverse of the argument order of entry(). The
    // values differ from each other so that a mix-up of the two shows.
    std::array<std::uint8_t, 52> bytes{};
    bytes[0] = 1;
    bytes[1] = 7;
    bytes[2] = 9;
    bytes[3] = 2;
    bytes[4] = 0x34;  // DepNo[0] 0x1234, little-endian
    bytes[5] = 0x12;
    bytes[38] = 3;
    const char prog[] = "ABCDE1-RXYZ";
    // Copies 11 characters without the closing zero. They fill bytes 39 to 49, right up to the
    // device type at byte 50.
    std::copy(prog, prog + 11, bytes.begin() + 39);
    bytes[50] = 5;
    const NetMapEntry e = engine::decodeNetMapEntry(bytes);
    EXPECT_EQ(e.Device, 7);
    EXPECT_EQ(e.NodeID, 9);
    EXPECT_EQ(e.DepNo[0], 0x1234);
    EXPECT_EQ(e.DevG, 3);
    EXPECT_EQ(std::string(e.ProgNo.begin(), e.ProgNo.end()), "ABCDE1-RXYZ");
    EXPECT_EQ(e.DevType, 5);
}

TEST_F(NetMapTest, DerivedListsAreSortedAndDistinct) {
    // The slots hold 20, 5, 12, 5, 0 and 20. Sorted, without doubles and without the 0 of an empty
    // slot, that leaves 5, 12 and 20. Department 12 comes from the group 9 device, so that group
    // is left out of DevGList but not out of the departments.
    setMap({entry(1, 1, {20, 5}, 2, 4), entry(2, 2, {12, 5}, 9), entry(3, 3, {0, 20}, 1, 4)});
    const auto& m = eng().netMap;
    ASSERT_EQ(m.DepartmentList.count, 3);
    // DepartmentList starts at index 0, whereas CashDeviceList and DevGList start at 1. Device
    // type 4 is what puts devices 1 and 3 into the cash list.
    EXPECT_EQ(m.DepartmentList.at[0], 5);
    EXPECT_EQ(m.DepartmentList.at[1], 12);
    EXPECT_EQ(m.DepartmentList.at[2], 20);
    ASSERT_EQ(m.CashDeviceList.count, 2);
    EXPECT_EQ(m.CashDeviceList.at[1], 1);
    EXPECT_EQ(m.CashDeviceList.at[2], 3);
    ASSERT_EQ(m.DevGList.count, 2);  // group 9 never counts
    EXPECT_EQ(m.DevGList.at[1], 1);
    EXPECT_EQ(m.DevGList.at[2], 2);
    EXPECT_EQ(engine::NetMapQuery(eng(), 11, 0, 0), 3);
    // The index passed with query 12 counts from 0 like the list itself: 2 is the third
    // department, 20.
    EXPECT_EQ(engine::NetMapQuery(eng(), 12, 2, 0), 20);
    EXPECT_EQ(engine::NetMapQuery(eng(), 9, 0, 0), 3);
    EXPECT_EQ(engine::NetMapQuery(eng(), 14, 0, 0), 2);
    EXPECT_EQ(engine::NetMapQuery(eng(), 9, 500, 0), 0);  // out of the table: nothing
}

TEST_F(NetMapTest, ReadOfAllDepartmentsReachesEveryActiveDeviceButGroupNine) {
    // Has a department of its own, 8, so a selection that ignored State would add a third target.
    NetMapEntry inactive = entry(4, 4, {8});
    inactive.State = 0;
    setMap({entry(1, 1, {3, 4}), entry(2, 2, {6}, 9), entry(3, 3, {7}), inactive});
    records::Telegram t;
    t.Ken = 206;
    t.Steu = 3;
    // Abt and Ger stay 0, which asks for all departments. Each device is still listed once, with
    // its first department: node 1 gets 3 and not also 4.
    ASSERT_EQ(engine::SelectTargets(eng(), t), 2);
    const auto& tl = eng().netMap.TargetList;
    EXPECT_EQ(tl.node[1], 1);
    EXPECT_EQ(tl.department[1], 3);
    EXPECT_EQ(tl.node[2], 3);
    EXPECT_EQ(tl.department[2], 7);
    EXPECT_EQ(eng().netMap.NodePairTable[1].status, 0x0F);
    // NodePairTable goes by node, not by place in the target list: there are two targets, yet
    // entry 2 stays 0 because node 2 was passed over.
    EXPECT_EQ(eng().netMap.NodePairTable[2].status, 0);
}

// One selection request and the number of targets it must find in the fixed map of CountsTargets.
struct SelectCase {
    const char* name;
    std::uint16_t ken;
    std::uint16_t steu;
    std::uint16_t abt;
    std::uint8_t ger;
    int targets;
};

// Test names and failure messages show the case name, not its bytes.
std::ostream& operator<<(std::ostream& os, const SelectCase& c) { return os << c.name; }

// Takes SetUp from NetMapTest and adds only the parameter interface; TestWithParam would bring in
// a second ::testing::Test base.
class SelectTable : public NetMapTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectTable, CountsTargets) {
    // Device 1 cash, departments 1 and 2; device 2 scale, department 1 twice.
    setMap({entry(1, 1, {1, 2}, 1, 4), entry(2, 2, {1, 1}, 1, 0)});
    records::Telegram t;
    t.Ken = GetParam().ken;
    t.Steu = GetParam().steu;
    t.Abt = GetParam().abt;
    t.Ger = GetParam().ger;
    EXPECT_EQ(engine::SelectTargets(eng(), t), GetParam().targets);
}

// A named department counts matching slots: department 1 is found once in device 1 and twice in
// device 2, so 3 targets, or 2 when device 2 is named. A device without a department counts once,
// although it serves two. Names become part of the test names, so they must be unique and consist
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SelectTable,
                         ::testing::Values(SelectCase{"DepartmentAllDevicesOncePerSlot", 206, 3, 1, 0, 3},
                                           SelectCase{"DepartmentAndDevice", 206, 3, 1, 2, 2},
                                           SelectCase{"DeviceWithoutDepartment", 206, 3, 0, 1, 1},
                                           SelectCase{"NetMapIsNeverWritten", 240, 0, 0, 0, 0},
                                           SelectCase{"CashOnlyRecordReachesTheCashDevice", 222, 2, 0, 0, 1},
                                           SelectCase{"ListModeHasNoRule", 206, 7, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetMapTest, TargetListStopsAtSixtyFourEntries) {
    auto& m = eng().netMap;
    // Filled by hand instead of through setMap, so the derived lists stay empty; selecting by a
    // named department works from NetMap and NodeList.
    m = {};
    m.kenIds = records::KenIdTable();
    for (int n = 1; n <= 64; ++n) {
        m.NetMap[static_cast<std::size_t>(n)] =
            entry(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n), {5, 5});
        m.NodeList.at[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n);
    }
    m.NodeList.count = 64;
    records::Telegram t;
    t.Ken = 206;
    t.Steu = 3;
    t.Abt = 5;
    EXPECT_EQ(engine::SelectTargets(eng(), t), 64);  // 128 matches, 64 places
}

TEST_F(NetMapTest, CTypeRecordIsRefusedToOtherProgramsWithOneLogEntry) {
    vela_testing::TempDir dir;
    // Must be set before the selection, because the refusal is logged to VelaX.Log in this folder.
    eng().config.data_folder = dir.path();
    setMap({entry(1, 1, {1}, 1, 0, "1X3451-R   "), entry(2, 2, {1}, 1, 0, "1C3451-D   ")});
    records::Telegram t;
    t.Ken = 308;
    t.Steu = 3;
    t.Abt = 1;
    // Both devices serve department 1 and differ only in node, device and program number, so the
    // program decides. The refused one leaves no gap: node 2 moves up to place 1.
    ASSERT_EQ(engine::SelectTargets(eng(), t), 1);
    EXPECT_EQ(eng().netMap.TargetList.node[1], 2);
    const auto log = platform::readFile(dir.file("VelaX.Log"), true);
    ASSERT_TRUE(log.has_value());
    const auto first = log->find("Typ:LX Ken:00308 Abt:0001 Ger:00 OK:1");
    EXPECT_NE(first, std::string::npos);
    // Searching from first + 1 skips the entry already found; a further "Typ:L" would mean a
    // second entry.
    EXPECT_EQ(log->find("Typ:L", first + 1), std::string::npos);  // one entry only
}

TEST_F(NetMapTest, CountryVariantFollowsTheProgramNumber) {
    std::array<char, 11> prog{};
    const char variant[] = "123451-R   ";
    std::copy(variant, variant + 11, prog.begin());
    EXPECT_EQ(engine::CountryVariantOf(prog), 370);
    // Index 7 is the letter behind the hyphen in "123451-R". Changing it alone turns 370 into 0,
    // the answer for a letter without a variant.
    prog[7] = 'Q';
    EXPECT_EQ(engine::CountryVariantOf(prog), 0);
}

TEST(DeviceErrors, TextsByCode) {
    EXPECT_EQ(engine::ErrorText(104), "Ethernet schon geffnet");
    EXPECT_EQ(engine::ErrorText(106), "Empfangs Timeout Error");
    EXPECT_EQ(engine::ErrorText(107), "Keine aktive Waage im Verbund");
    EXPECT_EQ(engine::ErrorText(109), "Datenpaket zu lang > 508 char");
    // An empty text is a regular answer, so callers can't count on having something to show: 110
    // gives none, 111 the bare word Error.
    EXPECT_EQ(engine::ErrorText(110), "");
    EXPECT_EQ(engine::ErrorText(111), "Error");
}

// A control value and the place of the merge key in Data it must lead to; length 0 means the
// record has no key.
struct KeyCase {
    const char* name;
    std::uint16_t ken;
    std::uint16_t steu;
    int length;
    int offset;
};

// Test names and failure messages show the case name, not its bytes.
std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.name; }

class MergeKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MergeKeyTable, KeyPlaceOfTheRecord) {
    // This suite doesn't build on NetMapTest, so it has to install the record ID table itself.
    eng().netMap.kenIds = records::KenIdTable();
    records::Telegram t;
    t.Ken = GetParam().ken;
    t.Steu = GetParam().steu;
    const auto k = engine::MergeKey(eng().netMap.kenIds, t);
    EXPECT_EQ(k.length, GetParam().length);
    EXPECT_EQ(k.offset, GetParam().offset);
}

// For record 207 the upper digit of Steu picks the key: 0x13 takes the 13 bytes from offset 4,
// 0x23 the 10 bytes from 17, just behind them (4 + 13 = 17). Kind 5 in 0x53 is unknown and gives
// length 0, the same as a record ID without an entry.
INSTANTIATE_TEST_SUITE_P(Cases, MergeKeyTable,
                         ::testing::Values(KeyCase{"WordKey206", 206, 3, 2, 0},
                                           KeyCase{"Record207Text", 207, 0x23, 10, 17},
                                           KeyCase{"Record207Ean", 207, 0x13, 13, 4},
                                           KeyCase{"Record207UnknownKind", 207, 0x53, 0, 0},
                                           KeyCase{"DateTime278", 278, 3, 14, 0}, KeyCase{"NoEntry", 999, 3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompareKeys, NumericBytesAndDateTime) {
    using engine::CompareKind;
    // The result names the greater key: 1 for the first, 2 for the second, 0 when equal. `big` is
    // 0 + 1 * 256 = 256, though its first byte is smaller than that of `five`.
    const std::uint8_t five[] = {5, 0}, seven[] = {7, 0}, big[] = {0, 1};
    EXPECT_EQ(engine::CompareKeys(seven, five, 2, CompareKind::Numeric), 1);
    EXPECT_EQ(engine::CompareKeys(five, big, 2, CompareKind::Numeric), 2);  // 256 > 5: little-endian
    EXPECT_EQ(engine::CompareKeys(five, five, 2, CompareKind::Numeric), 0);
    // 0xC4 is 196 unsigned and so above 'B' (66); compared as signed characters it would be
    // negative and the result would turn round.
    const std::uint8_t a[] = {'A', 'B'}, b[] = {'A', 0xC4};
    EXPECT_EQ(engine::CompareKeys(a, b, 2, CompareKind::Bytes), 2);  // unsigned bytes
    std::uint8_t t1[14] = {1, 2, 3, 4}, t2[14] = {1, 2, 3, 5};
    EXPECT_EQ(engine::CompareKeys(t1, t2, 14, CompareKind::DateTime), 2);  // byte 3 leads
    // With byte 3 now equal, the earlier bytes decide: 1 against 0 in byte 0 makes the first key
    // the greater one.
    t2[3] = 4;
    t2[0] = 0;
    EXPECT_EQ(engine::CompareKeys(t1, t2, 14, CompareKind::DateTime), 1);
}

}  // namespace
