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
    EXPECT_EQ(r.cstr(4), "ab");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, FailureIsStickyAndYieldsZeros) {
    const std::array<std::uint8_t, 3> data{0xFF, 0xFE, 0xFD};
    ByteReader r(data);
    EXPECT_EQ(r.u16le(), 0xFEFF);
    EXPECT_EQ(r.u32be(), 0u);  // would run past the end
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);      // even though one byte is left
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, EveryTruncatedPrefixFails) {
    const std::array<std::uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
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
    w.text("xyz", 4, ' ');
    EXPECT_TRUE(w.full());
    const std::array<std::uint8_t, 10> expect{0x34, 0x12, 0xA1, 0xB2, 0xC3, 0xD4, 'x', 'y', 'z', ' '};
    EXPECT_EQ(frame, expect);
    w.u8(1);
    EXPECT_FALSE(w.ok());
}

TEST(ByteWriter, OverflowWritesNothing) {
    std::array<std::uint8_t, 3> frame{9, 9, 9};
    ByteWriter w(frame);
    w.u8(1);
    w.u32le(0xFFFFFFFF);
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(frame[1], 9);
    EXPECT_FALSE(w.full());
}
