// Run-length packing: the code's edge cases as a table, the capacity rule
// of the encoder, the decoder's limits, and round trips of random blocks.
#include "ovrix_link/rle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ovrix::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes distinct(std::size_t n) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}

Block view(Bytes& b) {
    return Block{static_cast<std::uint16_t>(b.size()), static_cast<std::uint16_t>(b.size()), b.data()};
}

// Packs into a buffer of `capacity`; the status and the packed bytes.
std::pair<Status, Bytes> pack(Bytes in, std::size_t capacity) {
    Bytes out(capacity, 0xEE);
    Block input = view(in);
    Block output{static_cast<std::uint16_t>(capacity), 0, out.data()};
    const Status s = rle_pack(input, output, nullptr);
    out.resize(s == 0 ? output.usedSize : 0);
    return {s, out};
}

std::pair<Status, Bytes> unpack(Bytes in, std::size_t capacity) {
    Bytes out(capacity, 0xEE);
    Block input = view(in);
    Block output{static_cast<std::uint16_t>(capacity), 0, out.data()};
    const Status s = rle_unpack(input, output, nullptr);
    out.resize(output.usedSize);
    return {s, out};
}

TEST(RunLength, EdgeCases) {
    struct Row {
        const char* name;
        Bytes plain;
        Bytes packed;
    };
    Bytes literal126{125};
    const Bytes d126 = distinct(126);
    literal126.insert(literal126.end(), d126.begin(), d126.end());
    Bytes literal127 = literal126;
    literal127.push_back(0);
    literal127.push_back(distinct(127)[126]);
    const Row rows[] = {
        {"200 equal bytes: runs of 129 and 71", Bytes(200, 0x41), {0x80, 0x41, 0xBA, 0x41}},
        {"two equal bytes are no run", {1, 1, 2}, {0x02, 1, 1, 2}},
        {"three equal bytes are a run", {1, 1, 1, 2}, {0xFE, 1, 0x00, 2}},
        {"a literal item ends where a run begins", {5, 1, 1, 1}, {0x00, 5, 0xFE, 1}},
        {"126 different bytes are one literal item", distinct(126), literal126},
        {"127 different bytes are items of 126 and 1", distinct(127), literal127},
        {"a run of 129 and two bytes behind it",
         [] {
             Bytes b(129, 7);
             b.push_back(7);
             b.push_back(9);
             return b;
         }(),
         {0x80, 7, 0x01, 7, 9}},
        {"empty input", {}, {}},
    };
    for (const Row& r : rows) {
        const auto [status, packed] = pack(r.plain, r.plain.size() + 16);
        EXPECT_EQ(status, 0) << r.name;
        EXPECT_EQ(packed, r.packed) << r.name;
        const auto [back, plain] = unpack(r.packed, 4096);
        EXPECT_EQ(back, 0) << r.name;
        EXPECT_EQ(plain, r.plain) << r.name;
    }
}

TEST(RunLength, EncoderKeepsRoomBehindItsItems) {
    // 10 bytes without runs need 11; a literal item leaves two bytes free.
    EXPECT_EQ(pack(distinct(10), 12).first, kRleOverflow);
    EXPECT_EQ(pack(distinct(10), 13).first, 0);
    // A run leaves one byte free: 2 bytes packed need a capacity of 3.
    EXPECT_EQ(pack(Bytes(50, 3), 2).first, kRleOverflow);
    EXPECT_EQ(pack(Bytes(50, 3), 3).second, (Bytes{0xCF, 3}));
    // With the block's own length as capacity a block packs only when that
    // saves at least two bytes.
    EXPECT_EQ(pack({1, 1, 1, 2}, 4).first, kRleOverflow);
    EXPECT_EQ(pack(Bytes(4, 1), 4).first, 0);
}

TEST(RunLength, OutputStartsAtItsUsedSize) {
    Bytes in{4, 4, 4, 4};
    Bytes out{0xAA, 0xBB, 0, 0, 0, 0};
    Block input = view(in);
    Block output{6, 2, out.data()};
    ASSERT_EQ(rle_pack(input, output), 0);
    EXPECT_EQ(output.usedSize, 4);
    EXPECT_EQ(out, (Bytes{0xAA, 0xBB, 0xFD, 4, 0, 0}));
}

TEST(RunLength, DecoderLimits) {
    // 0x80 repeats 129 times, not a no-op.
    EXPECT_EQ(unpack({0x80, 0x20}, 200).second, Bytes(129, 0x20));
    // An item that would pass the capacity is not written at all.
    const auto [overflow, part] = unpack({0x01, 'a', 'b', 0xFD, 'c'}, 5);
    EXPECT_EQ(overflow, kRleOverflow);
    EXPECT_EQ(part, (Bytes{'a', 'b'}));
    // A last item cut short stops at the end of the input.
    struct Row {
        const char* name;
        Bytes packed;
        Bytes decoded;
    };
    const Row cut[] = {
        {"literal announces three, has two", {0x00, 'x', 0x02, 'a', 'b'}, {'x'}},
        {"run without its byte", {0x00, 'x', 0xFE}, {'x'}},
        {"a lone literal header", {0x05}, {}},
    };
    for (const Row& r : cut) {
        const auto [status, out] = unpack(r.packed, 100);
        EXPECT_EQ(status, kRleOverflow) << r.name;
        EXPECT_EQ(out, r.decoded) << r.name;
        Bytes o(100);
        std::size_t used = 0;
        EXPECT_EQ(rleUnpack(r.packed, o, used), RleEnd::Truncated) << r.name;
    }
}

TEST(RunLength, OutputWithoutBuffer) {
    Bytes in(300, 9);
    Block input = view(in);
    std::vector<std::uint8_t> storage;
    Block output{10, 0, nullptr};
    EXPECT_EQ(rle_pack(input, output), 1);
    EXPECT_EQ(rle_pack(input, output, &storage), 0);
    ASSERT_EQ(output.bufAddr, storage.data());
    EXPECT_EQ(output.usedSize, 6);
    // Given back when the output does not suffice.
    Block small{3, 0, nullptr};
    EXPECT_EQ(rle_pack(input, small, &storage), kRleOverflow);
    EXPECT_EQ(small.bufAddr, nullptr);
    EXPECT_TRUE(storage.empty());
}

TEST(RunLength, PackBufPacksIntoItsOwnCapacity) {
    Bytes in(1000, 0);
    Bytes out(40000);
    std::uint16_t length = 1000;
    ASSERT_EQ(rle_pack_buf(length, out, in), 0);
    EXPECT_EQ(length, 16u);  // seven runs of 129 and one of 97
}

TEST(RunLength, RandomBlocksRoundTrip) {
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t n = random() % 1901;
        Bytes plain(n);
        // Runs of random lengths over a small alphabet, so that runs, pairs
        // and literals mix.
        for (std::size_t i = 0; i < n;) {
            const std::uint8_t b = static_cast<std::uint8_t>(random() % (round % 2 ? 4 : 256));
            const std::size_t run = 1 + random() % (round % 3 ? 3 : 200);
            for (std::size_t k = 0; k < run && i < n; ++k) plain[i++] = b;
        }
        const auto [status, packed] = pack(plain, n + 200);
        ASSERT_EQ(status, 0) << round;
        const auto [back, decoded] = unpack(packed, 1900);
        ASSERT_EQ(back, 0) << round;
        ASSERT_EQ(decoded, plain) << round;
        // Headers within the encoder's ranges.
        for (std::size_t k = 0; k < packed.size();) {
            const auto h = static_cast<std::int8_t>(packed[k]);
            ASSERT_TRUE(h <= 125 && h != -1) << round;
            k += h >= 0 ? static_cast<std::size_t>(h) + 2 : 2;
        }
    }
}

}  // namespace
}  // namespace ovrix::link
