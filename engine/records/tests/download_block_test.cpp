// The software download's block and acknowledgement, both ways.
#include "records/download_block.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "golden_bytes.h"

namespace records {
namespace {

TEST(DownloadBlock, GoldenDataBehindTheNumberCutTo1024) {
    // Five bytes more than a block holds, so the surplus has to be cut off.
    const auto data = testing_bytes::golden<kDownloadBlockData + 5>();
    const std::vector<std::uint8_t> b = buildDownloadBlock(0x1234, data);
    ASSERT_EQ(b.size(), kDownloadBlockSize);
    // The number comes first, low byte before high byte: 0x1234 is stored as 34 12.
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    for (std::size_t i = 0; i < kDownloadBlockData; ++i) ASSERT_EQ(b[2 + i], data[i]) << i;
    const auto back = readDownloadBlock(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->number, 0x1234);
    EXPECT_TRUE(std::equal(back->data.begin(), back->data.end(), data.begin(), data.begin() + kDownloadBlockData));
}

// 32766 is 0x7FFE, hence FE 7F. A short block is not padded. Fewer than two bytes hold no number
// and give no result, while exactly two are a valid block without data.
TEST(DownloadBlock, ShortLastBlockAndTruncatedHeads) {
    const std::uint8_t one[] = {0xA5};
    const std::vector<std::uint8_t> b = buildDownloadBlock(32766, one);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0xFE, 0x7F, 0xA5}));
    EXPECT_FALSE(readDownloadBlock(std::span(b).first(0)));
    EXPECT_FALSE(readDownloadBlock(std::span(b).first(1)));
    const auto empty = readDownloadBlock(std::span(b).first(2));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->number, 32766);
    EXPECT_TRUE(empty->data.empty());
}

// FF FF is read as a signed 16-bit value, so it gives -1 and not 65535.
TEST(DownloadBlock, NumbersAreSigned) {
    const std::uint8_t minusOne[] = {0xFF, 0xFF};
    EXPECT_EQ(readDownloadBlock(minusOne)->number, -1);
}

// Sizes round up to whole blocks: 1025 bytes need 2. The last case shows that the count is not
// capped at the maximum, so callers have to compare it with the limit themselves.
TEST(DownloadBlock, BlockCountOfFileSizes) {
    const struct {
        std::int64_t size;
        std::int64_t blocks;
    } cases[] = {{0, 0},
                 {1, 1},
                 {1024, 1},
                 {1025, 2},
                 {2048, 2},
                 {kMaxDownloadBlocks * 1024, kMaxDownloadBlocks},
                 {kMaxDownloadBlocks * 1024 + 1, kMaxDownloadBlocks + 1}};
    for (const auto& c : cases) EXPECT_EQ(downloadBlockCount(c.size), c.blocks) << c.size;
}

// One code byte, 6 or 21, and then the number with its low byte first, as in the block itself.
TEST(DownloadAck, Layout) {
    EXPECT_EQ(buildDownloadAck(kDownloadAck, 0x0102), (std::array<std::uint8_t, 3>{6, 0x02, 0x01}));
    EXPECT_EQ(buildDownloadAck(kDownloadNak, -1), (std::array<std::uint8_t, 3>{21, 0xFF, 0xFF}));
}

// The three calls expect different answers within one process, so the variable has to be read anew
// on each call. It ends up unset, which keeps later tests on the default.
TEST(DownloadPort, FromTheEnvironment) {
    ::setenv("VELA_KQ_DLPORT", "25001", 1);
    EXPECT_EQ(downloadPort(), 25001);
    ::setenv("VELA_KQ_DLPORT", "0", 1);  // not a port: the default
    EXPECT_EQ(downloadPort(), 5001);
    ::unsetenv("VELA_KQ_DLPORT");
    EXPECT_EQ(downloadPort(), 5001);
}

}  // namespace
}  // namespace records
