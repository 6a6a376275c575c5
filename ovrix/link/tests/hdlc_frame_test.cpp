// HDLC frames: the check tables against their check values, golden
// encodings with stuffing, and the judging of received frames (round
// trips, every truncated prefix, corrupted bytes, the length limits).
#include "ovrix_link/hdlc_frame.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace ovrix::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes encode(std::uint8_t address, std::uint8_t control, const Bytes& info, bool crc) {
    Bytes out;
    encodeFrame(out, address, control, info, crc);
    return out;
}

// Feeds a frame's bytes behind DLE STX to an assembler; gives up when they
// run out.
struct Received {
    FrameAssembler::Step step = FrameAssembler::Step::More;
    JudgedFrame frame;
    Bytes info;
};
// Starts at index 2 because the assembler expects the bytes behind DLE STX, and stops at the first
// step other than More. If the wire runs out first, giveUp ends the frame as a silent line would.
// The assembler is shared by all calls, so start() must come before the first push.
Received receive(const Bytes& wire, bool crc) {
    static FrameAssembler a;  // 4 KB of raw buffer, reused
    a.start();
    Received r;
    for (std::size_t i = 2; i < wire.size() && r.step == FrameAssembler::Step::More; ++i) r.step = a.push(wire[i]);
    if (r.step == FrameAssembler::Step::More) a.giveUp();
    std::vector<std::uint8_t> info(kInfoBytes);
    r.frame = judgeFrame(a.raw(), a.stop(), crc, info);
    // judgeFrame writes into a buffer of full size; only the first infoLength bytes belong to this
    // frame.
    r.info.assign(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(r.frame.infoLength));
    return r;
}

// The table is that of the bit-reversed CCITT polynomial, 0x8408, which shows up as entry 128.
// 0x6F91 is the register for the nine digits when it starts at 0xFFFF and is not inverted at the
// end. The LRC starts at 0xFF: the digits XOR to 0x31, and 0xFF ^ 0x31 is 0xCE. Both verify
// functions return 0 for a match and 1 for a mismatch.
TEST(HdlcChecks, TablesAndCheckValues) {
    const auto& t = crc16Table();
    EXPECT_EQ(t.size(), 256u);
    EXPECT_EQ(t[0], 0x0000);
    EXPECT_EQ(t[1], 0x1189);
    EXPECT_EQ(t[128], 0x8408);
    EXPECT_EQ(t[255], 0x0F78);
    const Bytes digits = bytesOf("123456789");
    EXPECT_EQ(crc16_calc(digits, digits.size()), 0x6F91);
    EXPECT_EQ(lrc_calc(digits, digits.size()), 0xCE);
    EXPECT_EQ(crc16_verify(digits, digits.size(), 0x6F91), 0);
    EXPECT_EQ(crc16_verify(digits, digits.size(), 0x6F92), 1);
    EXPECT_EQ(lrc_verify(digits, digits.size(), 0xCE), 0);
    EXPECT_EQ(lrc_verify(digits, digits.size(), 0xCF), 1);
}

TEST(HdlcChecks, ADoubledDleCountsOnce) {
    // 41 10 10 42 stands for 41 10 42: CRC 0x911E, LRC FF^41^10^42.
    const Bytes stuffed{0x41, 0x10, 0x10, 0x42};
    EXPECT_EQ(crc16_calc(stuffed, stuffed.size()), 0x911E);
    EXPECT_EQ(lrc_calc(stuffed, stuffed.size()), 0xEC);
}

TEST(HdlcFrames, GoldenEncodings) {
    struct Row {
        const char* name;
        std::uint8_t address, control;
        Bytes info;
        bool crc;
        Bytes wire;
    };
    // The check covers address, control and information, with a doubled DLE counted once. The CRC
    // goes out low byte first; the LRC is followed by its complement: FF^03^11 is ED, then 12.
    // Doubling applies to address, control and information but not to the check bytes, as the last
    // row shows.
    const Row rows[] = {
        {"RR with P/F, CRC", 3, 0x11, {}, true, {0x10, 0x02, 0x03, 0x11, 0x10, 0x03, 0xD8, 0xDB}},
        {"RR with P/F, LRC", 3, 0x11, {}, false, {0x10, 0x02, 0x03, 0x11, 0x10, 0x03, 0xED, 0x12}},
        {"address and control 0x10, DLE in the information",
         0x10,
         0x10,
         {0x41, 0x10, 0x42},
         true,
         {0x10, 0x02, 0x10, 0x10, 0x10, 0x10, 0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x44, 0xEF}},
        {"short frame with address 0x10 covers address and control",
         0x10,
         0x73,
         {},
         true,
         {0x10, 0x02, 0x10, 0x10, 0x73, 0x10, 0x03, 0x35, 0x24}},
        {"short frame carries no information",
         0x10,
         0x73,
         {0x55},
         false,
         {0x10, 0x02, 0x10, 0x10, 0x73, 0x10, 0x03, 0x9C, 0x63}},
        {"I-frame, LRC",
         1,
         0x32,
         {0x41, 0x42, 0x43},
         false,
         {0x10, 0x02, 0x01, 0x32, 0x41, 0x42, 0x43, 0x10, 0x03, 0x8C, 0x73}},
        {"a check byte 0x10 goes out once",
         1,
         0x10,
         {0x2C},
         true,
         {0x10, 0x02, 0x01, 0x10, 0x10, 0x2C, 0x10, 0x03, 0x10, 0x1D}},
    };
    for (const Row& r : rows) EXPECT_EQ(encode(r.address, r.control, r.info, r.crc), r.wire) << r.name;
}

TEST(HdlcFrames, InformationFramesByControlByte) {
    for (unsigned c = 0; c < 256; ++c) {
        const auto control = static_cast<std::uint8_t>(c);
        // Clears bit 4, the P/F bit, so that a control byte counts the same with or without it. An
        // even byte is an I-frame; 0x03, 0xE3 and 0x87 are UI, TEST and FRMR.
        const std::uint8_t u = control & 0xEF;
        const bool expected = (control & 1) == 0 || u == 0x03 || u == 0xE3 || u == 0x87;
        EXPECT_EQ(isInformationFrame(control), expected) << c;
    }
}

TEST(HdlcFrames, RoundTripsWithBothChecks) {
    Bytes info(300);
    // The pattern gives 0x10 by itself at index 185 (185 * 7 + 1 = 1296, low byte 0x10). With the
    // two set below, a DLE has to survive at the start, in the middle and at the end.
    for (std::size_t i = 0; i < info.size(); ++i) info[i] = static_cast<std::uint8_t>(i * 7 + 1);
    info[0] = 0x10;
    info[299] = 0x10;
    for (const bool crc : {true, false}) {
        for (const std::uint8_t address : {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{0x10}}) {
            for (const std::uint8_t control :
                 {std::uint8_t{0x10}, std::uint8_t{0xBE}, std::uint8_t{0x13}, std::uint8_t{0xE3}, std::uint8_t{0x97}}) {
                const Received r = receive(encode(address, control, info, crc), crc);
                EXPECT_EQ(r.step, FrameAssembler::Step::Complete);
                ASSERT_EQ(r.frame.verdict, FrameVerdict::Good) << int(address) << "/" << int(control);
                EXPECT_EQ(r.frame.address, address);
                EXPECT_EQ(r.frame.control, control);
                EXPECT_EQ(r.info, info);
            }
            // 0x73 is not an information frame, so the frame is good with an empty field.
            const Received s = receive(encode(address, 0x73, {}, crc), crc);
            EXPECT_EQ(s.frame.verdict, FrameVerdict::Good);
            EXPECT_EQ(s.frame.control, 0x73);
            EXPECT_TRUE(s.info.empty());
        }
    }
}

// A receiver set to the wrong check still reports address and control, so they can be read from a
// frame whose verdict is Check.
TEST(HdlcFrames, TheOtherCheckKindIsACheckError) {
    const Bytes wire = encode(3, 0x73, {}, true);
    const Received r = receive(wire, false);
    EXPECT_EQ(r.frame.verdict, FrameVerdict::Check);
    EXPECT_EQ(r.frame.address, 3);
    EXPECT_EQ(r.frame.control, 0x73);
}

TEST(HdlcFrames, EveryTruncatedPrefixFails) {
    const Bytes wire = encode(0x10, 0x10, {0x41, 0x10, 0x42, 0x43}, true);
    // From the bare DLE STX up to a frame that lacks only its last check byte. Lengths 3, 5 and 8
    // cut a doubled DLE in half, and 12 cuts between the closing DLE and ETX.
    for (std::size_t n = 2; n < wire.size(); ++n) {
        const Received r = receive(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n)), true);
        EXPECT_NE(r.frame.verdict, FrameVerdict::Good) << n;
    }
}

TEST(HdlcFrames, EveryCorruptedByteFails) {
    const Bytes wire = encode(1, 0x32, {0x41, 0x42, 0x43, 0x44, 0x45}, true);
    // The first two bytes are left out because receive never looks at them. The rest includes the
    // closing DLE ETX, where a flipped bit hides the end of the frame, and the check bytes
    // themselves.
    for (std::size_t i = 2; i < wire.size(); ++i) {
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
            Bytes bad = wire;
            bad[i] ^= flip;
            const Received r = receive(bad, true);
            EXPECT_NE(r.frame.verdict, FrameVerdict::Good) << i << "^" << int(flip);
        }
    }
}

TEST(HdlcFrames, AnUndoubledDleInTheInformationIsAFrameError) {
    // 10 41 inside the field, with a check that covers it as sent.
    Bytes wire{0x10, 0x02, 0x01, 0x32, 0x41, 0x10, 0x41, 0x42};
    // Takes in everything from the address on, as the encoder's check does, so that the verdict
    // falls on the lone DLE and not on a wrong check.
    const std::span<const std::uint8_t> covered(wire.data() + 2, wire.size() - 2);
    const std::uint16_t c = crc16_calc(covered, covered.size());
    wire.insert(wire.end(), {0x10, 0x03, static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)});
    const Received r = receive(wire, true);
    EXPECT_EQ(r.frame.verdict, FrameVerdict::Dle);
    EXPECT_EQ(r.frame.control, 0x32);
}

TEST(HdlcFrames, LengthLimitOfTheEtxPosition) {
    struct Row {
        const char* name;
        // All information bytes, the ones to be doubled included; `doubled` says how many of them
        // are 0x10.
        std::size_t plain;
        std::size_t doubled;
        FrameVerdict verdict;
    };
    // DLE STX, address, control: information from position 4; 1997 bytes
    // put the ETX at position 2002.
    const Row rows[] = {
        {"1997 bytes", 1997, 0, FrameVerdict::Good},
        {"1998 bytes", 1998, 0, FrameVerdict::TooLong},
        {"1990 bytes and 7 doubled", 1990, 7, FrameVerdict::Good},
        {"1990 bytes and 8 doubled", 1990, 8, FrameVerdict::TooLong},
    };
    for (const Row& r : rows) {
        // The limit counts bytes on the line: 1990 with 7 doubled is 1983 + 14 = 1997 and just
        // fits, while 8 doubled gives 1982 + 16 = 1998 and is too long.
        Bytes info(r.plain - r.doubled, 0x41);
        info.insert(info.end(), r.doubled, 0x10);
        const Received got = receive(encode(1, 0x32, info, true), true);
        EXPECT_EQ(got.frame.verdict, r.verdict) << r.name;
        if (r.verdict == FrameVerdict::Good) {
            EXPECT_EQ(got.info.size(), r.plain) << r.name;
        }
    }
}

TEST(HdlcFrames, ReadingStopsAtPosition4006) {
    FrameAssembler a;
    FrameAssembler::Step step = FrameAssembler::Step::More;
    std::size_t pushed = 0;
    while (step == FrameAssembler::Step::More) {
        step = a.push(0x41);
        ++pushed;
    }
    EXPECT_EQ(step, FrameAssembler::Step::Full);
    // DLE STX holds the first two positions, so 4004 pushed bytes end at 4006. Without a DLE ETX
    // among them the frame fails on its delimiter.
    EXPECT_EQ(pushed, 4004u);
    EXPECT_EQ(a.stop(), 4006u);
    std::vector<std::uint8_t> info(kInfoBytes);
    EXPECT_EQ(judgeFrame(a.raw(), a.stop(), true, info).verdict, FrameVerdict::Delimiter);
}

TEST(HdlcFrames, ADleBeforeSilenceLeavesTheCheckToDecide) {
    // The line goes quiet right after a DLE: the delimiter test passes and
    // the missing check bytes fail the check.
    FrameAssembler a;
    // Without the final DLE there would be nothing that looks like the start of a closing
    // delimiter. The frame gets past that test only because reading ended in the AfterDle place.
    for (std::uint8_t b : {std::uint8_t{1}, std::uint8_t{0x32}, std::uint8_t{0x41}, DLE}) a.push(b);
    EXPECT_EQ(a.place(), FrameAssembler::Place::AfterDle);
    a.giveUp();
    std::vector<std::uint8_t> info(kInfoBytes);
    EXPECT_EQ(judgeFrame(a.raw(), a.stop(), true, info).verdict, FrameVerdict::Check);
}

}  // namespace
}  // namespace ovrix::link
