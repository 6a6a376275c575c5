// The network map entry of record 240: every field from its place, and the
// encoder the simulator serves the map with as the decoder's inverse.
#include "records/net_map_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "golden_bytes.h"

namespace records {
namespace {

using testing_bytes::golden;
using testing_bytes::littleEndian;

// The entry's one-number fields as its layout table gives them.
struct EntryField {
    // A field's name for the failure message, its place in the entry's bytes, and a getter that
    // widens the member to 32 bits so that one loop can compare them all.
    const char* name;
    std::size_t offset;
    std::size_t size;
    std::uint32_t (*get)(const NetMapEntry&);
};
// The lambdas capture nothing, which lets them convert to the plain function pointer in the row.
// Bytes 4 to 35 and 39 to 49 are missing here because they hold the two arrays, DepNo and ProgNo,
// which expectEntryOf checks by itself.
constexpr EntryField kFields[] = {
    {"State", 0, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.State; }},
    {"Device", 1, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.Device; }},
    {"NodeID", 2, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.NodeID; }},
    {"DepCnt", 3, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.DepCnt; }},
    {"NetMode", 36, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.NetMode; }},
    {"FCG", 37, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.FCG; }},
    {"DevG", 38, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.DevG; }},
    {"DevType", 50, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.DevType; }},
    {"Spare", 51, 1, [](const NetMapEntry& e) -> std::uint32_t { return e.Spare; }},
};
constexpr std::size_t kDepNoAt = 4;
constexpr std::size_t kProgNoAt = 39;

// Takes its expected values from the raw bytes and not from constants, so the same check serves
// the golden entry and any altered copy of it.
void expectEntryOf(const NetMapEntry& e, std::span<const std::uint8_t> bytes) {
    for (const EntryField& f : kFields) EXPECT_EQ(f.get(e), littleEndian(bytes, f.offset, f.size)) << f.name;
    for (std::size_t i = 0; i < e.DepNo.size(); ++i) {
        EXPECT_EQ(e.DepNo[i], littleEndian(bytes, kDepNoAt + 2 * i, 2)) << "DepNo " << i;
    }
    // Both strings are built with a fixed length of 11, so a zero byte inside the text does not
    // cut the comparison short.
    EXPECT_EQ(std::string(e.ProgNo.begin(), e.ProgNo.end()),
              std::string(reinterpret_cast<const char*>(bytes.data()) + kProgNoAt, 11));
}

TEST(NetMapEntryGolden, ReadsEveryFieldFromItsPlace) {
    const auto bytes = golden<kNetMapEntrySize>();
    const NetMapEntry e = decodeNetMapEntry(bytes);
    expectEntryOf(e, bytes);
    EXPECT_EQ(encodeNetMapEntry(e), bytes);
}

// XOR with a value other than zero always changes the byte, and each round starts from a fresh
// golden entry, so exactly one byte differs. A field read from a wrong place then disagrees with
// its own bytes, and a byte the encoder drops shows in the round trip.
TEST(NetMapEntryGolden, CorruptedByteChangesOneFieldOnly) {
    for (std::size_t i = 0; i < kNetMapEntrySize; ++i) {
        auto bad = golden<kNetMapEntrySize>();
        bad[i] ^= 0xA5;
        const NetMapEntry e = decodeNetMapEntry(bad);
        expectEntryOf(e, bad);
        EXPECT_EQ(encodeNetMapEntry(e), bad) << i;
    }
}

// Starts from fields and not from bytes, so an error that decoder and encoder share cannot hide
// here as it could in a round trip.
TEST(NetMapEntryGolden, EncodesFieldsTheSimulatorSets) {
    NetMapEntry e;
    e.State = 1;
    e.Device = 3;
    e.NodeID = 4;
    e.DepCnt = 2;
    e.DepNo[0] = 0x0102;
    e.DepNo[1] = 7;
    e.NetMode = 5;
    e.FCG = 6;
    e.DevG = 2;
    const std::string_view prog = "ABCDE1-RXYZ";
    std::copy(prog.begin(), prog.end(), e.ProgNo.begin());
    e.DevType = 9;
    const NetMapEntryBytes b = encodeNetMapEntry(e);
    // DepNo is written low byte first: 0x0102 becomes 0x02, 0x01, and 7 becomes 7, 0.
    const std::uint8_t head[] = {1, 3, 4, 2, 0x02, 0x01, 7, 0};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), b.begin()));
    // The DepNo elements from index 2 on were never set, so these zeros, like Spare at byte 51,
    // rest on a new NetMapEntry starting out cleared.
    for (std::size_t i = 8; i < 36; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[36], 5);
    EXPECT_EQ(b[37], 6);
    EXPECT_EQ(b[38], 2);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(&b[39]), 11), prog);
    EXPECT_EQ(b[50], 9);
    EXPECT_EQ(b[51], 0);
}

}  // namespace
}  // namespace records
