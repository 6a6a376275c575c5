/*
 * Checks the byte reader and writer, and the fixed-width load and store functions, against byte
 * arrays written out by hand. Each value has distinct bytes, so a swapped order or a wrong offset
 * changes the result. Reader and writer keep a position and a failure state, so the calls inside a
 * test depend on their order.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using platform::ByteReader;
using platform::ByteWriter;

TEST(ByteReader, ReadsBothByteOrders) {
    const std::array<std::uint8_t, 12> data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 'a', 'b', 0, 'c'};
    ByteReader r(data);
    EXPECT_EQ(r.u16le(), 0x0201);
    EXPECT_EQ(r.u16be(), 0x0304);
    EXPECT_EQ(r.u32le(), 0x08070605u);
    // The field is four bytes wide and its text ends at the zero: \"ab\" comes back, yet the 'c'
    // is consumed too, which leaves nothing remaining.
    EXPECT_EQ(r.cstr(4), "ab");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, FailureIsStickyAndYieldsZeros) {
    const std::array<std::uint8_t, 3> data{0xFF, 0xFE, 0xFD};
    ByteReader r(data);
    EXPECT_EQ(r.u16le(), 0xFEFF);
    // One byte is left and four are needed, so the read gives zero and marks the reader as failed.
    EXPECT_EQ(r.u32be(), 0u);  // would run past the end
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);  // even though one byte is left
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, EveryTruncatedPrefixFails) {
    const std::array<std::uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
    // The three reads need 2 + 4 + 2 = 8 bytes. With n = 7 only the last one falls short, with n =
    // 0 already the first.
    for (std::size_t n = 0; n < data.size(); ++n) {
        ByteReader r(std::span(data.data(), n));
        r.u16le();
        r.u32be();
        r.u16be();
        EXPECT_FALSE(r.ok()) << n;
    }
}

TEST(ByteWriter, FillsFrameExactly) {
    std::array<std::uint8_t, 10> frame{};
    ByteWriter w(frame);
    w.u16le(0x1234);
    w.u32be(0xA1B2C3D4);
    // Three characters in a field of four: the rest is filled with the given blank, which makes 2
    // + 4 + 4 = 10 bytes.
    w.text("xyz", 4, ' ');
    EXPECT_TRUE(w.full());
    const std::array<std::uint8_t, 10> expect{0x34, 0x12, 0xA1, 0xB2, 0xC3, 0xD4, 'x', 'y', 'z', ' '};
    EXPECT_EQ(frame, expect);
    // A full frame is still ok; only the write beyond it fails.
    w.u8(1);
    EXPECT_FALSE(w.ok());
}

TEST(ByteWriter, OverflowWritesNothing) {
    std::array<std::uint8_t, 3> frame{9, 9, 9};
    ByteWriter w(frame);
    w.u8(1);
    // Two bytes are left for four, so none is stored and the second byte keeps its 9.
    w.u32le(0xFFFFFFFF);
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(frame[1], 9);
    EXPECT_FALSE(w.full());
}

// The in-place codings are what the reader and writer use: the same bytes
// either way, in both orders.
TEST(FixedWidth, CodesLikeTheReaderAndWriter) {
    std::array<std::uint8_t, 12> frame{};
    ByteWriter w(frame);
    w.u16le(0x0102);
    w.u32le(0x03040506);
    w.u16be(0x0708);
    w.u32be(0x090A0B0C);
    ASSERT_TRUE(w.full());

    std::array<std::uint8_t, 12> inPlace{};
    const std::span<std::uint8_t> s(inPlace);
    // The subspans have a fixed size and sit at the offsets 0, 2, 6 and 8, where the writer's
    // position stood for the same values.
    platform::storeU16le(s.subspan<0, 2>(), 0x0102);
    platform::storeU32le(s.subspan<2, 4>(), 0x03040506);
    platform::storeU16be(s.subspan<6, 2>(), 0x0708);
    platform::storeU32be(s.subspan<8, 4>(), 0x090A0B0C);
    const std::array<std::uint8_t, 12> expect{0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    EXPECT_EQ(frame, expect);
    EXPECT_EQ(inPlace, expect);

    const std::span<const std::uint8_t> c(expect);
    EXPECT_EQ(platform::loadU16le(c.subspan<0, 2>()), 0x0102);
    EXPECT_EQ(platform::loadU32le(c.subspan<2, 4>()), 0x03040506u);
    EXPECT_EQ(platform::loadU16be(c.subspan<6, 2>()), 0x0708);
    EXPECT_EQ(platform::loadU32be(c.subspan<8, 4>()), 0x090A0B0Cu);
    // High bits come back unsigned and whole.
    const std::array<std::uint8_t, 4> high{0xFF, 0xFE, 0xFD, 0xFC};
    // Every byte here has its top bit set, so a sign extension while combining them would spoil
    // the upper bits.
    EXPECT_EQ(platform::loadU32le(high), 0xFCFDFEFFu);
    EXPECT_EQ(platform::loadU32be(high), 0xFFFEFDFCu);
    EXPECT_EQ(platform::loadU16le(std::span(high).first<2>()), 0xFEFF);
}
