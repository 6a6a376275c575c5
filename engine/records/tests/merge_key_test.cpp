// Merge keys: the place of every kind's key, the choice of record 207, and
// the three ways keys compare.
#include "records/merge_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "golden_bytes.h"
#include "records/kenid_attributes.h"
#include "records/telegram.h"

namespace records {
namespace {

// One row of the expected key table: a kind letter, the place of its key within the data bytes,
// the key's length and the way it compares.
struct KindCase {
    char kind;
    int offset;
    int length;
    CompareKind compare;
};

// The last row, Q, stands for a letter with no key of its own: it gets the same answer as N, a key
// of length 0 that compares as bytes. E and T do not start at byte 0, so a reader must add the
// offset before it compares.
TEST(MergeKeyTable, PlaceAndCompareOfEveryKind) {
    const KindCase cases[] = {
        {'B', 0, 1, CompareKind::Numeric}, {'W', 0, 2, CompareKind::Numeric}, {'L', 0, 4, CompareKind::Numeric},
        {'N', 0, 0, CompareKind::Bytes},   {'K', 0, 20, CompareKind::Bytes},  {'X', 0, 13, CompareKind::Bytes},
        {'E', 4, 13, CompareKind::Bytes},  {'T', 17, 10, CompareKind::Bytes}, {'Y', 0, 14, CompareKind::DateTime},
        {'Q', 0, 0, CompareKind::Bytes},
    };
    for (const KindCase& c : cases) {
        const MergeKeyInfo k = mergeKeyOfKind(c.kind);
        EXPECT_EQ(k.offset, c.offset) << c.kind;
        EXPECT_EQ(k.length, c.length) << c.kind;
        EXPECT_EQ(k.kind, c.compare) << c.kind;
        // 17 is the largest offset in the table, that of T. T ends at 17 + 10 = 27 and K at 0 + 20
        // = 20, so this bound keeps a key from reaching past the furthest start plus the longest
        // key.
        EXPECT_LE(k.offset + k.length, kMaxMergeKeyLength + 17) << c.kind;
    }
}

TEST(MergeKeyTable, Record207ChoosesByTheControlWord) {
    // The second hex digit from the right makes the choice: 0x13 has 1 there and gives E, 0x23 has
    // 2 and gives T. Digits above 3 give N, and the bits above the low byte do not count, so
    // 0x1F03 chooses as 0x03 does.
    const std::pair<std::uint16_t, char> cases[] = {{0x03, 'L'}, {0x13, 'E'}, {0x23, 'T'},  {0x33, 'X'},
                                                    {0x43, 'N'}, {0xF3, 'N'}, {0x1F03, 'L'}};
    for (auto [steu, kind] : cases) EXPECT_EQ(mergeKindOf(207, steu, 'L'), kind) << steu;
    // Any other record keeps its attribute letter whatever the control word.
    EXPECT_EQ(mergeKindOf(206, 0x23, 'W'), 'W');
}

// These letters are what mergeKindOf takes as its third argument. 207 has L in the table, the
// letter the test above passes in for it, and 999 has no entry and so falls back to N.
TEST(MergeKeyTable, KindsOfTheRecordsFromTheFixedAttributes) {
    const std::pair<std::uint16_t, char> cases[] = {{200, 'B'}, {206, 'W'}, {207, 'L'}, {271, 'K'},
                                                    {280, 'X'}, {278, 'Y'}, {241, 'N'}, {999, 'N'}};
    for (auto [ken, kind] : cases) EXPECT_EQ(KenIdAttribute(Telegram{.Ken = ken}, 'K'), kind) << ken;
}

// Keys cut from golden data: each kind's key is its own bytes, and a key one
// byte further on compares differently.
TEST(MergeKeyGolden, KeysAtTheirPlacesInTheData) {
    const auto data = testing_bytes::golden<kTelegramDataSize>();
    // N cannot stand in this list: with a key length of 0 any two keys are equal, and the unequal
    // check below would fail.
    for (char kind : {'B', 'W', 'L', 'K', 'X', 'E', 'T'}) {
        const MergeKeyInfo k = mergeKeyOfKind(kind);
        const std::uint8_t* key = data.data() + k.offset;
        EXPECT_EQ(compareMergeKeys(key, key, k.length, k.kind), 0) << kind;
        // The second key starts one byte late, so a wrong offset or length of 0 would not pass.
        // The furthest byte read is 27, by T: 17 + 1 + 10 bytes.
        EXPECT_NE(compareMergeKeys(key, key + 1, k.length, k.kind), 0) << kind;
    }
}

// Two keys given as raw bytes, in the order compareMergeKeys takes them: the best so far, then the
// candidate.
struct CompareCase {
    const char* name;
    std::vector<std::uint8_t> best;
    std::vector<std::uint8_t> candidate;
    CompareKind kind;
    int result;  // 0 equal, 1 candidate smaller, 2 candidate larger
};

// Numeric keys are little-endian and take their width from the length: {0, 1} is 256, and {0x10,
// 0x27, 0, 0} is 10000. Two-byte keys are unsigned, so 0xFFFF is 65535 and above 1, while four
// bytes of 0xFF are -1.
TEST(MergeKeyCompare, NumericBytesAndDateTime) {
    const CompareCase cases[] = {
        {"Byte", {7}, {5}, CompareKind::Numeric, 1},
        {"WordLittleEndian", {5, 0}, {0, 1}, CompareKind::Numeric, 2},  // 256 > 5
        {"WordZeroExtended", {1, 0}, {0xFF, 0xFF}, CompareKind::Numeric, 2},
        {"Equal", {5, 0}, {5, 0}, CompareKind::Numeric, 0},
        // 4-byte keys are signed: -1 lies below 1, the lowest below the highest.
        {"LongNegative", {1, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, CompareKind::Numeric, 1},
        {"LongLowestAndHighest", {0xFF, 0xFF, 0xFF, 0x7F}, {0, 0, 0, 0x80}, CompareKind::Numeric, 1},
        {"LongPositive", {0x10, 0x27, 0, 0}, {0x11, 0x27, 0, 0}, CompareKind::Numeric, 2},
        {"BytesUnsigned", {'A', 'B'}, {'A', 0xC4}, CompareKind::Bytes, 2},
        {"NoKey", {}, {}, CompareKind::Bytes, 0},
        {"DateTimeByteThreeLeads",
         {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 2, 3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         CompareKind::DateTime,
         2},
        {"DateTimeByteZeroLast",
         {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         CompareKind::DateTime,
         1},
        // Signed: byte 3 of 0xFF prints "-1", which sorts before "01".
        {"DateTimeSignedBytes",
         {1, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 2, 3, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         CompareKind::DateTime,
         1},
        {"DateTimeLaterFields",
         {1, 2, 3, 4, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 2, 3, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         CompareKind::DateTime,
         1},
    };
    for (const CompareCase& c : cases) {
        // The comparison gets one length for both keys, taken from the first, so a shorter
        // candidate would be read past its end.
        ASSERT_EQ(c.best.size(), c.candidate.size()) << c.name;
        EXPECT_EQ(compareMergeKeys(c.best.data(), c.candidate.data(), static_cast<int>(c.best.size()), c.kind),
                  c.result)
            << c.name;
    }
}

}  // namespace
}  // namespace records
