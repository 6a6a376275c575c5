// Packets over a scripted link: how a block is cut, the frames in place,
// the acknowledgement and its resends, the single packet, and the
// receiver's reassembly with its two attempts and the checks of what the
// peer claims. Also the byte-order conversion of the headers.
#include "ovrix_link/packet.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>
#include <vector>

#include "ovrix_link/packing.h"

namespace ovrix::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Delivery = std::variant<Bytes, Status>;

// The values step by 7 modulo 256, so 256 neighbouring bytes all differ. The packets of a
// 1900-byte block start at offsets 0, 488, 976 and 1464, which fall on different places of that
// cycle, and a packet put in the wrong place changes the result.
Bytes patterned(std::size_t n, std::uint8_t seed = 0) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1 + seed);
    return v;
}

// A link that records what is put and hands out scripted frames.
class ScriptedLink : public PacketLink {
public:
    explicit ScriptedLink(std::uint16_t size) : m_size(size) {}
    Status putNormal(Block& b, std::uint32_t) override { return record(putsNormal, b); }
    Status putHigh(Block& b, std::uint32_t) override { return record(putsHigh, b); }
    // Only the normal channel checks for a block header; acknowledgements come through the high
    // one and are handed over unchecked.
    Status checkGetNormal(Block& b, std::uint32_t) override { return hand(normalIn, b, true); }
    Status checkGetHigh(Block& b, std::uint32_t) override { return hand(highIn, b, false); }
    // Both channels add to the same counter, so a test compares it with the number of frames
    // handed out to prove that each buffer was given back.
    Status freeNormal(Block&) override {
        ++freed;
        return 0;
    }
    Status freeHigh(Block&) override {
        ++freed;
        return 0;
    }
    std::uint16_t packetSize() const override { return m_size; }

    std::vector<Bytes> putsNormal, putsHigh;
    std::deque<Delivery> normalIn, highIn;
    std::deque<Status> putResults;
    int freed = 0;

private:
    // The bytes are copied at once because the sender builds its frames inside the caller's work
    // area and restores it afterwards; a kept pointer would show the restored data. Results are
    // taken from putResults in order by both channels, and once the queue is empty a put succeeds.
    Status record(std::vector<Bytes>& to, Block& b) {
        to.emplace_back(b.used().begin(), b.used().end());
        if (putResults.empty()) return 0;
        const Status s = putResults.front();
        putResults.pop_front();
        return s;
    }
    // An empty script answers EDV_HDRLOOP, as if nothing came in time, so a test that queues too
    // few frames ends with a status instead of hanging. A scripted status clears the buffer
    // address, because a failed get lends nothing.
    Status hand(std::deque<Delivery>& from, Block& b, bool normal) {
        if (from.empty()) return EDV_HDRLOOP;
        Delivery d = from.front();
        from.pop_front();
        if (const Status* s = std::get_if<Status>(&d)) {
            b.bufAddr = nullptr;
            return *s;
        }
        // One frame is kept for both channels, so the block handed out points to valid bytes only
        // until the next successful get.
        m_lent = std::get<Bytes>(d);
        b = Block{static_cast<std::uint16_t>(m_lent.size()), static_cast<std::uint16_t>(m_lent.size()), m_lent.data()};
        // A frame without a block header still hands over its bytes; kNotAPacketFrame merely tells
        // the receiver to take them as an unpacked block.
        return normal && (m_lent.size() < kBlockHeaderBytes || !beginsBlockHeader(m_lent)) ? kNotAPacketFrame : 0;
    }
    std::uint16_t m_size;
    Bytes m_lent;
};

const auto kHeader = blockHeader(kFlagSegmented);

// Builds the layout used throughout: the block header at 0, the packet header at 12, the data from
// 24 on. Tests that damage a field therefore write to 12 plus its offset.
Bytes frame(const PacketHeader& h, const Bytes& data, std::uint16_t flags = kFlagSegmented) {
    Bytes f(kFrameHeaderBytes);
    const auto bh = blockHeader(flags);
    std::copy(bh.begin(), bh.end(), f.begin());
    writePacketHeader(std::span(f).subspan(kBlockHeaderBytes), h);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// An empty list means that the block arrived whole; otherwise the list holds one status per
// packet, or a lone status when the receiver gives up.
Bytes acknowledgement(const std::vector<std::uint16_t>& statuses) {
    Bytes data;
    writeAcknowledgement(data, statuses);
    return frame(acknowledgementHeader(), data);
}

// The packets of `block` as the sender makes them.
std::vector<Bytes> packetsOf(const Bytes& block, std::uint16_t size) {
    // Size 512 leaves 488 bytes of data per packet, so 1900 bytes make three full packets and one
    // of 436.
    const std::size_t share = size - kFrameHeaderBytes;
    const std::size_t count = packetCount(block.size(), size);
    std::vector<Bytes> out;
    for (std::size_t k = 0; k < count; ++k) {
        const Bytes part(block.begin() + static_cast<std::ptrdiff_t>(k * share),
                         block.begin() + static_cast<std::ptrdiff_t>(std::min(block.size(), (k + 1) * share)));
        // Indexes count from 1. The check byte is the sum over the whole block, not over the part,
        // so it is the same in each packet of a block.
        out.push_back(frame({static_cast<std::uint16_t>(k + 1), size, static_cast<std::uint16_t>(count), kModeSegmented,
                             byteSum(block), kKindSegment},
                            part));
    }
    return out;
}

// The 2 is the number of repeats: a single packet that keeps failing is put three times.
Status send(ScriptedLink& link, std::uint8_t mode, Bytes& work, std::size_t length) {
    return pkt_put(mode, link, 50, 2, work, length, kHeader);
}

// The sender needs 24 bytes of room ahead of the data for the first frame's headers. Filling them
// with 0xEE lets a comparison notice when they are not put back.
Bytes workOf(const Bytes& data) {
    Bytes work(kFrameHeaderBytes, 0xEE);
    work.insert(work.end(), data.begin(), data.end());
    return work;
}

TEST(PacketSend, BlocksAreCutByThePacketSize) {
    struct Row {
        std::uint16_t size;
        std::size_t length;
        std::vector<std::size_t> frames;
    };
    const Row rows[] = {
        {512, 1900, {512, 512, 512, 460}},
        {512, 976, {512, 512}},  // an exact multiple has no empty last packet
        {512, 489, {512, 25}},
        {44, 1900, std::vector<std::size_t>(95, 44)},  // 95 packets of 20 bytes
    };
    for (const Row& r : rows) {
        ScriptedLink link(r.size);
        // A segmented send is complete only with an acknowledgement, so one has to be waiting
        // before the call; without it the result would be EDV_HDRLOOP.
        link.highIn.push_back(acknowledgement({}));
        Bytes work = workOf(patterned(r.length));
        const Bytes before = work;
        ASSERT_EQ(send(link, kModeSegmented, work, r.length), 0) << r.size << "/" << r.length;
        std::vector<std::size_t> sizes;
        for (const Bytes& f : link.putsNormal) sizes.push_back(f.size());
        EXPECT_EQ(sizes, r.frames) << r.size << "/" << r.length;
        EXPECT_EQ(link.putsNormal, packetsOf(patterned(r.length), r.size)) << r.size;
        EXPECT_EQ(work, before) << "the work area is restored";
        EXPECT_EQ(link.freed, 1);
    }
}

TEST(PacketSend, TooManyPacketsOrATooLongHeaderSendNothing) {
    // Size 42 leaves 18 bytes of data, and 1900 bytes would need 106 packets, whereas 95 still
    // pass in the test above. Size 24 leaves no room at all, which must end in a status and not in
    // a division by zero.
    ScriptedLink narrow(42);
    Bytes work = workOf(patterned(1900));
    EXPECT_EQ(send(narrow, kModeSegmented, work, 1900), kPacketTooMany);
    ScriptedLink empty(24);
    EXPECT_EQ(send(empty, kModeSegmented, work, 1900), kPacketTooMany);
    EXPECT_TRUE(narrow.putsNormal.empty());
    EXPECT_TRUE(empty.putsNormal.empty());
    ScriptedLink link(512);
    // A header of 20 bytes does not fit the 12 reserved for it, and both modes refuse it before
    // anything is put.
    const Bytes longHeader(20, 1);
    EXPECT_EQ(pkt_put(kModeSegmented, link, 50, 2, work, 1900, longHeader), kPacketTooMany);
    EXPECT_EQ(pkt_put(kModeSingle, link, 50, 2, work, 1900, longHeader), kPacketTooMany);
    EXPECT_TRUE(link.putsNormal.empty());
}

TEST(PacketSend, TheAcknowledgementAsksForPacketsAgain) {
    ScriptedLink link(512);
    // The position in the list names the packet: statuses three and four are not zero, so packets
    // 3 and 4 go out again, whatever the value is. Four first puts and two repeats make six.
    link.highIn.push_back(acknowledgement({0, 0, kPacketNotReceived, EDV_HDRLOOP}));
    link.highIn.push_back(acknowledgement({}));
    Bytes work = workOf(patterned(1900));
    EXPECT_EQ(send(link, kModeSegmented, work, 1900), 0);
    const std::vector<Bytes> packets = packetsOf(patterned(1900), 512);
    ASSERT_EQ(link.putsNormal.size(), 6u);
    EXPECT_EQ(link.putsNormal[4], packets[2]);
    EXPECT_EQ(link.putsNormal[5], packets[3]);
    EXPECT_EQ(link.freed, 2);
}

TEST(PacketSend, AnswersThatEndTheWait) {
    struct Row {
        const char* name;
        std::vector<Delivery> answers;
        Status status;
        std::size_t puts;
    };
    // Four puts in each row mean that nothing was repeated. A list with the lone status
    // kPacketNotReceived is the receiver giving up, not a request for packet 1. One foreign frame
    // is passed over and the wait goes on, a second one ends it. Status 7 stands in fifth place,
    // outside a block of four packets, and is ignored.
    const Row rows[] = {
        {"the receiver gave up", {acknowledgement({kPacketNotReceived})}, EDV_HDRLOOP, 4},
        {"no acknowledgement but a data frame", {frame({1, 512, 1, 1, 0xFF, kKindSingle}, {1, 2})}, EDV_HDRLOOP, 4},
        {"two data frames",
         {frame({1, 512, 1, 1, 0xFF, kKindSingle}, {1}), frame({1, 512, 1, 1, 0xFF, kKindSingle}, {2})},
         kPacketNoAcknowledgement,
         4},
        {"nothing comes", {}, EDV_HDRLOOP, 4},
        {"a failed get, then the acknowledgement", {Status{kEdvWaiting}, acknowledgement({})}, 0, 4},
        {"a status for a packet outside the block", {acknowledgement({0, 0, 0, 0, 7})}, 0, 4},
    };
    for (const Row& r : rows) {
        ScriptedLink link(512);
        for (const Delivery& d : r.answers) link.highIn.push_back(d);
        Bytes work = workOf(patterned(1900));
        EXPECT_EQ(send(link, kModeSegmented, work, 1900), r.status) << r.name;
        EXPECT_EQ(link.putsNormal.size(), r.puts) << r.name;
    }
}

TEST(PacketSend, ASinglePacketIsPutUpToThreeTimesAndNotAcknowledged) {
    ScriptedLink link(512);
    // There is one result for each permitted put; a fourth put would find the queue empty and
    // succeed, so the expected status also proves that the sender stopped in time.
    link.putResults = {kEdvNotAcknowledged, kEdvNotAcknowledged, kEdvNotAcknowledged};
    Bytes work = workOf(patterned(700));
    EXPECT_EQ(send(link, kModeSingle, work, 700), kEdvNotAcknowledged);
    ASSERT_EQ(link.putsNormal.size(), 3u);
    // The 700 bytes go in one frame although the packet size is 512: in single mode the size does
    // not limit the data, and the check byte is a fixed 0xFF instead of a sum.
    EXPECT_EQ(link.putsNormal[0], frame({1, 512, 1, kModeSingle, 0xFF, kKindSingle}, patterned(700)));
    EXPECT_EQ(link.putsNormal[2], link.putsNormal[0]);
    EXPECT_TRUE(link.putsHigh.empty());
}

// ---------------------------------------------------------------- receiving

struct Got {
    Status status = 0;
    Bytes data;
    std::uint8_t mode = 0;
    std::array<std::uint8_t, kBlockHeaderBytes> header{};
};

Got receive(ScriptedLink& link, int retries = 1) {
    ReceivedBlock block;
    Got g;
    g.status = pkt_get(link, 50, retries, block, g.mode, g.header);
    // The data must be copied before pkt_free, since the block points into the buffer that is
    // released there. After a failed get the buffer has to be empty already, and freeing is still
    // allowed.
    g.data.assign(block.block.used().begin(), block.block.used().end());
    if (g.status != 0) {
        EXPECT_TRUE(block.buffer.empty());
    }
    pkt_free(block);
    return g;
}

std::vector<std::uint16_t> statusesOf(const Bytes& ack) {
    return readAcknowledgement(std::span<const std::uint8_t>(ack).subspan(kFrameHeaderBytes));
}

TEST(PacketGet, UnpackedAndSingleBlocks) {
    ScriptedLink link(512);
    link.normalIn.push_back(patterned(300));
    Got g = receive(link);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.data, patterned(300));
    // The first 12 bytes are handed back as the header even when they are plain data; the caller
    // has to test them before reading flags from them.
    EXPECT_EQ(Bytes(g.header.begin(), g.header.end()), Bytes(patterned(12)));
    link.normalIn.push_back(Bytes{'@', 'H', 'W'});
    g = receive(link);
    EXPECT_EQ(g.data, (Bytes{'@', 'H', 'W'}));
    EXPECT_EQ(g.header, (std::array<std::uint8_t, kBlockHeaderBytes>{}));  // shorter than a header: none
    link.normalIn.push_back(patterned(1909));
    EXPECT_EQ(receive(link).status, kPacketBufferExceeded);
    link.normalIn.push_back(frame({1, 512, 1, kModeSingle, 0xFF, kKindSingle}, patterned(900), kFlagCompressed));
    g = receive(link);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.data, patterned(900));
    EXPECT_EQ(g.mode, kModeSingle);
    EXPECT_EQ(g.header[4], kFlagCompressed);
    EXPECT_TRUE(link.putsHigh.empty()) << "a single packet is not acknowledged";
    // Four frames were lent and four given back, including the one refused for its length.
    EXPECT_EQ(link.freed, 4);
}

TEST(PacketGet, ASegmentedBlockIsReassembledAndAcknowledged) {
    ScriptedLink link(512);
    for (const Bytes& p : packetsOf(patterned(1900), 512)) link.normalIn.push_back(p);
    const Got g = receive(link);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.data, patterned(1900));
    EXPECT_EQ(g.mode, kModeSegmented);
    ASSERT_EQ(link.putsHigh.size(), 1u);
    EXPECT_TRUE(statusesOf(link.putsHigh[0]).empty());
    EXPECT_EQ(readPacketHeader(std::span<const std::uint8_t>(link.putsHigh[0]).subspan(12)).kind, kKindAcknowledgement);
    EXPECT_EQ(link.freed, 4);
}

TEST(PacketGet, AMissingPacketIsAskedForAndPlacedInTheSecondAttempt) {
    ScriptedLink link(512);
    const std::vector<Bytes> p = packetsOf(patterned(1900), 512);
    // The failed fourth get ends the first attempt. Its status lands in the fourth place, so
    // packet 4 is asked for again although it had already arrived, and the second attempt brings
    // packets 3 and 4.
    link.normalIn = {p[0], p[1], p[3], Status{EDV_HDRLOOP}, p[2], p[3]};
    const Got g = receive(link);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.data, patterned(1900));
    ASSERT_EQ(link.putsHigh.size(), 2u);
    EXPECT_EQ(statusesOf(link.putsHigh[0]), (std::vector<std::uint16_t>{0, 0, kPacketNotReceived, EDV_HDRLOOP}));
    EXPECT_TRUE(statusesOf(link.putsHigh[1]).empty());
}

TEST(PacketGet, StillIncompleteAfterTheSecondAttemptTheReceiverGivesUp) {
    ScriptedLink link(512);
    const std::vector<Bytes> p = packetsOf(patterned(1900), 512);
    Bytes otherCheck = p[2];
    // Offset 7 of the packet header is the check byte. Changed in packet 3 alone, it disagrees
    // with the other packets, and only that packet is marked as a mismatch.
    otherCheck[12 + 7] ^= 1;
    link.normalIn = {p[0], p[1], otherCheck, p[3]};
    const Got g = receive(link);
    EXPECT_EQ(g.status, kPacketNotReceived);
    ASSERT_EQ(link.putsHigh.size(), 2u);
    EXPECT_EQ(statusesOf(link.putsHigh[0]), (std::vector<std::uint16_t>{0, 0, kPacketMismatch, 0}));
    // The script is empty by the second attempt, so packet 3 stays missing. The lone status is the
    // form that the sender reads as giving up.
    EXPECT_EQ(statusesOf(link.putsHigh[1]), (std::vector<std::uint16_t>{kPacketNotReceived}));
    // Without a second attempt the first one's status stands.
    ScriptedLink once(512);
    once.normalIn = {p[0], p[1], otherCheck, p[3]};
    EXPECT_EQ(receive(once, 0).status, kPacketBlockIncomplete);
}

TEST(PacketGet, NothingThePeerClaimsIsTrusted) {
    const std::vector<Bytes> p = packetsOf(patterned(1900), 512);
    struct Row {
        const char* name;
        std::vector<Delivery> frames;
        Status status;
    };
    Bytes countZero = p[0];
    // The header fields are stored with the low byte first, so writing this byte alone sets the
    // count.
    countZero[12 + 4] = 0;
    Bytes count101 = p[0];
    count101[12 + 4] = 101;
    Bytes sizeSmall = p[0];
    sizeSmall[12 + 2] = 24;
    sizeSmall[12 + 3] = 0;
    Bytes badIndex = p[1];
    badIndex[12 + 0] = 9;
    Bytes oversized = p[3];
    oversized.insert(oversized.end(), 100, 0);  // the last packet's data runs past the block
    Bytes kind = p[0];
    kind[12 + 8] = 5;
    // A bad first frame fails at once, because the count and size of the block are taken from it.
    // A bad later frame only counts as not received; the second attempt then finds nothing in the
    // script and the receiver gives up.
    const Row rows[] = {
        {"a count of 0", {countZero}, kPacketTooMany},
        {"a count of 101", {count101}, kPacketTooMany},
        {"a packet size without room for data", {sizeSmall}, kPacketTooMany},
        {"an index beyond the count", {p[0], badIndex, p[2], p[3]}, kPacketNotReceived},
        {"data beyond the block", {p[0], p[1], p[2], oversized}, kPacketNotReceived},
        {"an unknown kind", {kind}, kPacketKindError},
        {"a frame shorter than its headers",
         {[] {
             // The block header is complete, but only 8 of the 12 bytes of the packet header
             // follow, so the receiver must not read the fields.
             Bytes b(20, 0);
             const auto h = blockHeader(kFlagSegmented);
             std::copy(h.begin(), h.end(), b.begin());
             return b;
         }()},
         kPacketKindError},
        {"a block shorter than a block header", {Bytes{'@', 'H', 'W', 1, 0}}, 0},
        {"a failed first get", {Status{kBlockHeaderError}}, kBlockHeaderError},
    };
    for (const Row& r : rows) {
        ScriptedLink link(512);
        for (const Delivery& d : r.frames) link.normalIn.push_back(d);
        EXPECT_EQ(receive(link).status, r.status) << r.name;
    }
}

TEST(PacketGet, ABlockWhoseSumDisagreesIsAskedForWhole) {
    ScriptedLink link(512);
    std::vector<Bytes> p = packetsOf(patterned(1900), 512);
    // The packets still agree on their check byte, and the fault shows only in the sum over the
    // reassembled block. That sum cannot tell which packet is wrong, so all four are asked for.
    p[1][kFrameHeaderBytes + 5] ^= 0x40;  // the data change, not the check byte
    link.normalIn = {p[0], p[1], p[2], p[3]};
    EXPECT_EQ(receive(link).status, kPacketNotReceived);
    ASSERT_GE(link.putsHigh.size(), 1u);
    EXPECT_EQ(statusesOf(link.putsHigh[0]), std::vector<std::uint16_t>(4, kPacketBlockIncomplete));
}

TEST(PacketCodec, AcknowledgementsAreBounded) {
    Bytes data;
    writeAcknowledgement(data, std::vector<std::uint16_t>(120, 3));
    EXPECT_EQ(readAcknowledgement(data).size(), 100u);
    // The data begin with a 2-byte count, which still claims 100 after the cut. What is really
    // there decides: five whole statuses are read and the odd last byte is dropped.
    data.resize(2 + 2 * 5 + 1);
    EXPECT_EQ(readAcknowledgement(data).size(), 5u);
    EXPECT_TRUE(readAcknowledgement(Bytes{7}).empty());
    EXPECT_EQ(packetCount(488, 512), 1u);
    EXPECT_EQ(packetCount(489, 512), 2u);
    EXPECT_EQ(packetCount(10, 24), 0u);
}

// The four leading bytes stay, the two 2-byte fields and the 4-byte field are reversed. Converting
// twice gives the original back, so one call serves both directions.
TEST(ByteOrder, FormatsOfTheHeaders) {
    Bytes h{'@', 'H', 'W', 1, 0x03, 0x00, 0x11, 0x22, 0x01, 0x02, 0x03, 0x04};
    const Bytes back = h;
    EXPECT_EQ(bo_convert(kBlockHeaderFormat, h), 0);
    EXPECT_EQ(h, (Bytes{'@', 'H', 'W', 1, 0x00, 0x03, 0x22, 0x11, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(bo_convert(kBlockHeaderFormat, h), 0);
    EXPECT_EQ(h, back);
    Bytes f = patterned(24);
    Bytes to(24);
    EXPECT_EQ(bo_convert(kFrameHeaderFormat, f, to), 0);
    EXPECT_EQ(to[12], f[13]);
    EXPECT_EQ(to[13], f[12]);
    EXPECT_EQ(to[16], f[17]);
    EXPECT_EQ(Bytes(to.begin() + 18, to.end()), Bytes(f.begin() + 18, f.end()));
}

TEST(ByteOrder, FormatLanguage) {
    struct Row {
        const char* format;
        Bytes out;
        int result;
    };
    const Bytes in{1, 2, 3, 4, 5, 6, 7, 8};
    // A count repeats the letter that follows it, and an underscore uses up its count without
    // touching bytes: "_s3_s" therefore swaps two pairs, not four. An unknown letter moves no
    // bytes and sets the result to 1, but the conversion carries on behind it. A count past the
    // end converts what is there and also reports 1.
    const Row rows[] = {
        {"4n4n", {1, 2, 3, 4, 5, 6, 7, 8}, 0},  {"p l", {1, 2, 3, 4, 8, 7, 6, 5}, 1},  // the blank is no letter
        {"_s3_s", {2, 1, 4, 3, 0, 0, 0, 0}, 0}, {"2s2x2s", {2, 1, 4, 3, 6, 5, 8, 7}, 1},
        {"10n", {1, 2, 3, 4, 5, 6, 7, 8}, 1},  // runs past the bytes
        {"b", {1, 2, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Row& r : rows) {
        Bytes out(8, 0);
        EXPECT_EQ(bo_convert(r.format, in, out), r.result) << r.format;
        EXPECT_EQ(out, r.out) << r.format;
    }
}

}  // namespace
}  // namespace ovrix::link
