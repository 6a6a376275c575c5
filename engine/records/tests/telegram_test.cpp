// Telegram and TCP frame records: byte layout, the request frame's length
// field and padding, the answer frame's network byte.
#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

#include "golden_bytes.h"
#include "records/telegram.h"

namespace records {
namespace {

using testing_bytes::golden;
using testing_bytes::littleEndian;

// The Telegram's header as its layout table gives it: offset, size, field.
struct HeaderField {
    // Not only for messages: expectTelegramAt finds the length field by this name, so "Len" must
    // keep its spelling.
    const char* name;
    std::size_t offset;
    std::size_t size;
    // A lambda without captures converts to a plain function pointer, which lets the table be
    // constexpr. One- and two-byte fields are all widened to the same return type.
    std::uint32_t (*get)(const Telegram&);
};
// The fields lie back to back, so Ken, Steu and Abt start at odd offsets. The header ends after
// Ger at 13, and the data begin at 14.
constexpr HeaderField kHeader[] = {
    {"Node", 0, 1, [](const Telegram& t) -> std::uint32_t { return t.Node; }},
    {"DID", 1, 1, [](const Telegram& t) -> std::uint32_t { return t.DID; }},
    {"Len", 2, 2, [](const Telegram& t) -> std::uint32_t { return t.Len; }},
    {"Class", 4, 1, [](const Telegram& t) -> std::uint32_t { return t.Class; }},
    {"Fnc", 5, 1, [](const Telegram& t) -> std::uint32_t { return t.Fnc; }},
    {"Flag", 6, 1, [](const Telegram& t) -> std::uint32_t { return t.Flag; }},
    {"Ken", 7, 2, [](const Telegram& t) -> std::uint32_t { return t.Ken; }},
    {"Steu", 9, 2, [](const Telegram& t) -> std::uint32_t { return t.Steu; }},
    {"Abt", 11, 2, [](const Telegram& t) -> std::uint32_t { return t.Abt; }},
    {"Ger", 13, 1, [](const Telegram& t) -> std::uint32_t { return t.Ger; }},
};

// Every header field and data byte of `t` against the Telegram laid out
// from `at` in `bytes`; the length field counts `lengthExtra` more there.
void expectTelegramAt(const Telegram& t, std::span<const std::uint8_t> bytes, std::size_t at,
                      std::uint32_t lengthExtra = 0) {
    for (const HeaderField& f : kHeader) {
        std::uint32_t expected = littleEndian(bytes, at + f.offset, f.size);
        // A request frame that says 507 must read as 497. The subtraction is unsigned and would
        // wrap for a length below ten, so such a frame needs its own test and cannot go through
        // this helper.
        if (std::string_view(f.name) == "Len") expected -= lengthExtra;
        EXPECT_EQ(f.get(t), expected) << f.name;
    }
    // ASSERT in a helper ends only the helper: the first wrong data byte stops this loop, while
    // the calling test goes on.
    for (std::size_t k = 0; k < kTelegramDataSize; ++k) ASSERT_EQ(t.Data[k], bytes[at + 14 + k]) << "Data " << k;
}

TEST(TelegramGolden, ReadsEveryFieldFromItsPlace) {
    const auto bytes = golden<kTelegramSize>();
    Telegram t;
    ASSERT_TRUE(fromBytes(bytes, t));
    expectTelegramAt(t, bytes, 0);
    EXPECT_EQ(toBytes(t), bytes);
}

TEST(TelegramGolden, CorruptedByteChangesOneFieldOnly) {
    const auto bytes = golden<kTelegramSize>();
    // The places are Node, the high bytes of Len, Ken and Steu, then Ger and the first and last
    // data byte.
    for (std::size_t i : {0u, 3u, 8u, 10u, 13u, 14u, 510u}) {
        auto bad = bytes;
        // XOR with a nonzero value is sure to change the byte, whatever it held, and the fresh
        // copy in each round keeps it the only change.
        bad[i] ^= 0xA5;
        Telegram t;
        ASSERT_TRUE(fromBytes(bad, t));
        expectTelegramAt(t, bad, 0);
        EXPECT_EQ(toBytes(t), bad) << i;
    }
}

TEST(TcpFrameGolden, RequestFrameAsTheScaleReadsIt) {
    const auto frame = golden<kTcpFrameSize>();
    Telegram request;
    readRequestFrame(frame, request);
    // The length field counts the ten header bytes from Class to Ger.
    expectTelegramAt(request, frame, 0, 10);
}

TEST(TcpFrameGolden, RequestFrameBuiltAndReadBack) {
    Telegram t;
    ASSERT_TRUE(fromBytes(golden<kTelegramSize>(), t));
    // The golden length is replaced by one that fits: 497 data bytes and ten header bytes make
    // 507, within the frame's limit of 508.
    t.Len = 497;
    TcpFrame frame{};
    ASSERT_TRUE(buildRequestFrame(t, frame));
    Telegram sent = t;
    // The builder writes 255 as the node whatever the Telegram holds, so the expected record
    // differs from the source in this one field.
    sent.Node = 255;
    expectTelegramAt(sent, frame, 0, 10);
    EXPECT_EQ(frame[511], 0);
    EXPECT_EQ(frame[512], 0);
    Telegram back;
    readRequestFrame(frame, back);
    EXPECT_EQ(toBytes(back), toBytes(sent));
}

TEST(TcpFrameGolden, RequestFrameLengthBelowTenReadsAsNoData) {
    auto frame = golden<kTcpFrameSize>();
    // The length is now 9, less than the ten header bytes it should count. The reader must give 0
    // and not wrap below zero to a huge length.
    frame[2] = 9;
    frame[3] = 0;
    Telegram request;
    readRequestFrame(frame, request);
    EXPECT_EQ(request.Len, 0);
}

// An answer carries the network byte first, so the Telegram's 511 bytes lie at 1 to 511 and byte
// 512 belongs to no field. Unlike in a request, the length is taken as it stands.
TEST(TcpFrameGolden, AnswerFrameAsTheEngineReadsIt) {
    const auto frame = golden<kTcpFrameSize>();
    std::uint8_t network = 0;
    Telegram answer;
    readAnswerFrame(frame, network, answer);
    EXPECT_EQ(network, frame[0]);
    expectTelegramAt(answer, frame, 1);
    // The scale's side builds the same bytes; the unused last byte is zero.
    auto expected = frame;
    expected[512] = 0;
    EXPECT_EQ(buildAnswerFrame(network, answer), expected);
}

// The two bytes of each wide field differ, so a swapped byte order shows. The length 0x0304 is
// 772, too long for a request frame; tests that build one must set Len first.
Telegram sample() {
    Telegram t;
    t.Node = 0x11;
    t.DID = 0x22;
    t.Len = 0x0304;
    t.Class = 0x20;
    t.Fnc = 0x12;
    t.Flag = 0x01;
    t.Ken = 0x00CE;  // 206
    t.Steu = 0xC007;
    t.Abt = 0x1234;
    t.Ger = 0x3F;
    for (std::size_t i = 0; i < t.Data.size(); ++i) t.Data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return t;
}

TEST(Telegram, BytesAreLittleEndianFieldByField) {
    const TelegramBytes b = toBytes(sample());
    const std::vector<std::uint8_t> head(b.begin(), b.begin() + 14);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x11, 0x22, 0x04, 0x03, 0x20, 0x12, 0x01, 0xCE, 0x00, 0x07, 0xC0, 0x34,
                                               0x12, 0x3F}));
    EXPECT_EQ(b[14], 1);
    // The pattern is cut to one byte: 496 * 7 + 1 = 3473, which leaves 145.
    EXPECT_EQ(b[510], static_cast<std::uint8_t>(496 * 7 + 1));

    Telegram back;
    ASSERT_TRUE(fromBytes(b, back));
    EXPECT_EQ(toBytes(back), b);
    // Both values come out of the one control word 0xC007: the status keeps its high bits in
    // place, and the access mode is the 7 at its low end.
    EXPECT_EQ(back.status(), 0xC000);
    EXPECT_EQ(back.accessMode(), 7);
}

TEST(Telegram, ShortInputIsRefusedAndLeavesTheRecord) {
    const TelegramBytes b = toBytes(sample());
    for (std::size_t n : {0u, 1u, 13u, 14u, 510u}) {
        Telegram t;
        // A marker to show that a refused read writes nothing here. The longest input tried, 510
        // bytes, has the whole header and lacks just the last data byte.
        t.Ken = 999;
        EXPECT_FALSE(fromBytes(std::span<const std::uint8_t>(b).first(n), t)) << n;
        EXPECT_EQ(t.Ken, 999);
    }
}

TEST(Telegram, FunctionCodesByRequestType) {
    const std::pair<char, int> codes[] = {{'D', 0x12}, {'M', 0xE2}, {'P', 0xF2}, {'R', 0xC2}, {'W', 0xD2}, {'X', 0x72}};
    for (auto [letter, code] : codes) EXPECT_EQ(functionCode(letter), code) << letter;
    EXPECT_FALSE(functionCode('N'));
    EXPECT_FALSE(functionCode('d'));
}

TEST(TcpFrame, RequestWith497DataBytesFitsWithLength507) {
    Telegram t = sample();
    t.Len = 497;
    TcpFrame frame;
    // The fill makes any byte the builder fails to write stand out; in a zeroed frame the checks
    // of the last two bytes would prove nothing.
    frame.fill(0xEE);
    ASSERT_TRUE(buildRequestFrame(t, frame));
    EXPECT_EQ(frame[0], 255);
    EXPECT_EQ(frame[1], 0x22);
    EXPECT_EQ(frame[2], 507 & 0xFF);
    EXPECT_EQ(frame[3], 507 >> 8);
    EXPECT_EQ(frame[4], 0x20);
    EXPECT_EQ(frame[13], 0x3F);
    EXPECT_TRUE(std::equal(t.Data.begin(), t.Data.end(), frame.begin() + 14));
    EXPECT_EQ(frame[511], 0);
    EXPECT_EQ(frame[512], 0);
    // The caller's Telegram keeps its Len.
    EXPECT_EQ(t.Len, 497);
}

TEST(TcpFrame, BytesBehindTheDataAreZero) {
    Telegram t = sample();
    t.Len = 5;
    TcpFrame frame;
    frame.fill(0xEE);
    ASSERT_TRUE(buildRequestFrame(t, frame));
    // Five data bytes and ten header bytes. The data end at byte 18, and from 19 on the frame must
    // be zero although the Telegram's own data there are not.
    EXPECT_EQ(frame[2], 15);
    EXPECT_EQ(frame[18], t.Data[4]);
    for (std::size_t i = 19; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0) << i;
}

TEST(TcpFrame, LengthCheckAt508) {
    Telegram t = sample();
    TcpFrame frame{};
    frame[0] = 0x5A;
    t.Len = 499;
    // 499 + 10 = 509 is over the limit. The refusal must come before anything is written, which
    // the mark in the first byte shows.
    EXPECT_FALSE(buildRequestFrame(t, frame));
    EXPECT_EQ(frame[0], 0x5A);
    // 498 passes the check, but only the 497 data bytes the record holds go
    // out; the frame's last two bytes stay zero.
    t.Len = 498;
    ASSERT_TRUE(buildRequestFrame(t, frame));
    EXPECT_EQ(frame[2] | (frame[3] << 8), 508);
    EXPECT_EQ(frame[14 + 496], t.Data[496]);
    EXPECT_EQ(frame[511], 0);
    EXPECT_EQ(frame[512], 0);
}

TEST(TcpFrame, AnswerFrameDropsItsLastByte) {
    TcpFrame frame;
    const TelegramBytes b = toBytes(sample());
    frame[0] = 10;
    // The Telegram fills the frame from 1 to 511, so the 0x99 set behind it must appear neither in
    // the network byte nor in the record.
    std::copy(b.begin(), b.end(), frame.begin() + 1);
    frame[512] = 0x99;
    std::uint8_t network = 0;
    Telegram answer;
    readAnswerFrame(frame, network, answer);
    EXPECT_EQ(network, 10);
    EXPECT_EQ(toBytes(answer), b);
    EXPECT_EQ(answer.Data[496], b[510]);
}

// The received byte must equal the expected one unless the last argument is 1. An expected value
// of -1 must not match 255, which is what -1 becomes when cut to a byte, so the comparison has to
// be made in the wider type.
TEST(TcpFrame, NetworkByteCheck) {
    EXPECT_TRUE(networkByteAccepted(10, 10, 0));
    EXPECT_FALSE(networkByteAccepted(11, 10, 0));
    EXPECT_TRUE(networkByteAccepted(11, 10, 1));
    // Before the TCP layer is open nothing matches.
    EXPECT_FALSE(networkByteAccepted(255, -1, 0));
    EXPECT_FALSE(networkByteAccepted(0, -1, 0));
}

}  // namespace
}  // namespace records
