// The packing front against the simulated scale, on a pseudo-terminal and
// a loopback socket, with the headers in both byte orders: a few hundred
// records' worth of blocks both ways, what the flags KENN, COMP and PACK
// make of a block, lost packets sent again, and the header checks of a
// received frame.
#include <gtest/gtest.h>

#include <tuple>

#include "hdlc_rig.h"
#include "ovrix_link/rle.h"

namespace ovrix::link::testing {
namespace {

using ovrixsim::hdlc::ScaleFaults;
using ovrixsim::hdlc::ScaleOptions;

struct Setting {
    LineKind line;
    std::uint8_t inmo;
};

// These values repeat the ones the fixture gives the front, because both ends have to agree on
// them; inmo alone varies with the parameter.
ScaleOptions scaleOptions(const Setting& s) {
    ScaleOptions o;
    o.inmo = s.inmo;
    o.kennung = 3;
    o.compressAbove = 100;
    o.packetSize = 512;
    return o;
}

class Front : public HdlcRig, public ::testing::WithParamInterface<Setting> {
protected:
    // The byte order has to be set before packing() opens the front.
    Front() : HdlcRig(GetParam().line, scaleOptions(GetParam())) {
        run.conf.inmo = GetParam().inmo;
        packing(3, 100, 512);
    }
    // The device's KENN, COMP and PACK; the front opens again with them.
    void packing(std::uint16_t kenn, std::uint16_t comp, std::uint16_t pack) {
        // The front takes these values over when it opens, so changing the configuration alone
        // would have no effect.
        run.edvConf.edvCtrl = {kenn, comp, pack};
        ASSERT_EQ(openFront(), 0);
    }
    // The present faults are read first and written back with the change, so that other faults
    // already set stay as they are.
    void faults(const std::function<void(ScaleFaults&)>& change) {
        ScaleFaults f = scale->faults();
        change(f);
        scale->setFaults(f);
    }
    // The last frame the scale took, its headers in the PC's order.
    Bytes lastFrame() {
        Bytes f = scale->receivedFrames().back();
        // The mark "@HW" consists of single bytes and reads the same in both orders, so it can be
        // tested before the conversion. Frames without it are plain data and must not be turned.
        if (GetParam().inmo == 1 && beginsBlockHeader(f) && f.size() >= kFrameHeaderBytes)
            bo_convert(kFrameHeaderFormat, std::span(f).first(kFrameHeaderBytes));
        return f;
    }
    // Takes the low byte first, so it fits a frame from lastFrame() but not a raw one from a scale
    // with inmo 1.
    std::uint16_t flagsOf(const Bytes& f) { return static_cast<std::uint16_t>(f[4] | f[5] << 8); }
};

INSTANTIATE_TEST_SUITE_P(Lines, Front,
                         ::testing::Values(Setting{LineKind::PseudoTerminal, 0}, Setting{LineKind::PseudoTerminal, 1},
                                           Setting{LineKind::Socket, 0}, Setting{LineKind::Socket, 1}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.line == LineKind::Socket ? "Socket" : "PseudoTerminal") +
                                    (info.param.inmo ? "ScaleOrder" : "PcOrder");
                         });

// Records of 40 bytes: a number, a name, blanks; as many to a block as fit
// in 1894 bytes.
std::vector<Bytes> recordBlocks(int records, int seed) {
    // 47 records make 1880 bytes, and one more would pass 1894. So 300 records fill six blocks and
    // leave 18 records for a seventh.
    std::vector<Bytes> blocks(1);
    for (int n = 0; n < records; ++n) {
        Bytes r(40, ' ');
        const std::string text = std::to_string(n * 7 + seed) + " Artikel " + std::to_string(n);
        std::copy(text.begin(), text.end(), r.begin());
        r[39] = static_cast<std::uint8_t>(n * 13 + seed);
        if (blocks.back().size() + r.size() > 1894) blocks.emplace_back();
        blocks.back().insert(blocks.back().end(), r.begin(), r.end());
    }
    return blocks;
}

TEST_P(Front, ThreeHundredRecordsEachWay) {
    const std::vector<Bytes> sent = recordBlocks(300, 1);
    const std::vector<Bytes> fetched = recordBlocks(300, 2);
    ASSERT_EQ(sent.size(), 7u);
    for (const Bytes& b : sent) ASSERT_EQ(packPut(b), 0);
    EXPECT_EQ(scale->receivedBlocks(), sent);
    // The seven blocks are queued before the first is fetched, so the order in which they arrive
    // is tested as well.
    for (const Bytes& b : fetched) scale->sendBlock(b);
    for (const Bytes& b : fetched) {
        Status status = 0;
        EXPECT_EQ(packGet(&status), b) << status;
    }
    scale->pump();  // the scale takes the program's last acknowledgement
    EXPECT_TRUE(scale->idle());
    // This counter covers one direction only: seven blocks went each way and it stands at 7.
    EXPECT_EQ(scale->counters().blocksDelivered, 7);
    EXPECT_EQ(scale->counters().duplicates, 0);
    EXPECT_FALSE(front.lent());
}

TEST_P(Front, WithoutFlagsABlockGoesAsItIs) {
    // With the flags at 0 the block goes without headers, even though it is long and has runs that
    // would compress.
    packing(0, 0, 0);
    const Bytes block = patterned(1900, true);
    ASSERT_EQ(packPut(block), 0);
    EXPECT_EQ(scale->receivedFrames().back(), block);
}

TEST_P(Front, CompressionAboveTheThresholdWhenItMakesTheBlockShorter) {
    packing(2, 100, 0);
    struct Row {
        const char* name;
        Bytes block;
        bool compressed;
    };
    // The threshold itself is still below the limit: 100 bytes stay as they are and 101 are tried.
    // The last row is tried too, but packing would not make it shorter, so the original goes out
    // without a header.
    const Row rows[] = {
        {"100 bytes, the threshold", patterned(100, true), false},
        {"101 bytes with runs", patterned(101, true), true},
        {"101 bytes without runs", patterned(101, false), false},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(packPut(r.block), 0) << r.name;
        const Bytes f = lastFrame();
        EXPECT_EQ(scale->receivedBlocks().back(), r.block) << r.name;
        EXPECT_EQ(beginsBlockHeader(f), r.compressed) << r.name;
        if (!r.compressed) {
            EXPECT_EQ(f, r.block) << r.name;
            continue;
        }
        EXPECT_EQ(flagsOf(f), kFlagCompressed) << r.name;
        // A compressed block needs the headers even when it is not cut, because the receiver
        // learns of the compression from the flags; it then travels as a single packet.
        const PacketHeader h = readPacketHeader(std::span<const std::uint8_t>(f).subspan(kBlockHeaderBytes));
        EXPECT_EQ(h.kind, kKindSingle);
        EXPECT_EQ(h.mode, kModeSingle);
        EXPECT_EQ(h.count, 1);
    }
}

TEST_P(Front, CompressedBlocksGoInOnePacketOrInSeveral) {
    // 1900 bytes: one packs to about 400 bytes, the other to about 1200.
    Bytes small = patterned(350);
    small.resize(1900, 0);
    Bytes large = patterned(1150);
    large.resize(1900, 0);
    ASSERT_EQ(packPut(small), 0);
    Bytes f = lastFrame();
    EXPECT_EQ(flagsOf(f), kFlagCompressed);
    EXPECT_EQ(readPacketHeader(std::span<const std::uint8_t>(f).subspan(kBlockHeaderBytes)).kind, kKindSingle);
    const std::size_t framesBefore = scale->receivedFrames().size();
    ASSERT_EQ(packPut(large), 0);
    f = lastFrame();
    EXPECT_EQ(flagsOf(f), kFlagCompressed | kFlagSegmented);
    const PacketHeader h = readPacketHeader(std::span<const std::uint8_t>(f).subspan(kBlockHeaderBytes));
    EXPECT_EQ(h.kind, kKindSegment);
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(scale->receivedFrames().size() - framesBefore, 3u);
    EXPECT_EQ(scale->receivedBlocks(), (std::vector<Bytes>{small, large}));
}

TEST_P(Front, SegmentationAboveThePacketSize) {
    packing(1, 0, 512);
    // The comparison is with the packet size, not with the 488 bytes of data in a packet: 512
    // bytes still go bare, and 513 are cut into 488 and 25.
    ASSERT_EQ(packPut(patterned(512)), 0);
    EXPECT_EQ(lastFrame(), patterned(512));
    ASSERT_EQ(packPut(patterned(513)), 0);
    const Bytes f = lastFrame();
    EXPECT_EQ(flagsOf(f), kFlagSegmented);
    EXPECT_EQ(scale->receivedBlocks().back(), patterned(513));
}

TEST_P(Front, TheFlagsTravelInTheScalesByteOrder) {
    ASSERT_EQ(packPut(patterned(1900, true)), 0);
    // The raw frame is taken here and not lastFrame(), which would turn the headers into the PC's
    // order and hide the difference.
    const Bytes raw = scale->receivedFrames().back();
    const Bytes flags(raw.begin() + 4, raw.begin() + 6);
    const Bytes index(raw.begin() + 12, raw.begin() + 14);
    if (GetParam().inmo == 1) {
        EXPECT_EQ(flags, (Bytes{0x00, 0x03}));
        EXPECT_EQ(index, (Bytes{0x00, 0x03}));  // the last of three packets
    } else {
        EXPECT_EQ(flags, (Bytes{0x03, 0x00}));
        EXPECT_EQ(index, (Bytes{0x03, 0x00}));
    }
}

TEST_P(Front, LostPacketsGoAgainFromTheAcknowledgement) {
    const Bytes out = patterned(1900);
    // The seed makes this block differ from the outgoing one, so neither direction can pass with
    // the other's data.
    const Bytes in = patterned(1900, false, 9);
    faults([](ScaleFaults& f) { f.loseIncomingPacket = 2; });
    ASSERT_EQ(packPut(out), 0);
    EXPECT_EQ(scale->receivedBlocks().back(), out);
    // The first acknowledgement asks for packet 2 again, the second confirms the whole block. The
    // way back below counts two for the same reason.
    EXPECT_EQ(scale->counters().acknowledgementsSent, 2);
    faults([](ScaleFaults& f) { f.loseOutgoingPacket = 3; });
    scale->sendBlock(in);
    Status status = 0;
    EXPECT_EQ(packGet(&status), in) << status;
    EXPECT_EQ(scale->counters().acknowledgementsReceived, 2);
    EXPECT_EQ(scale->counters().blocksDelivered, 1);
}

TEST_P(Front, HeaderChecksOfAReceivedFrame) {
    // Without "@HW" a frame is a block as it came, and so is one shorter
    // than a block header.
    scale->sendAsIs(patterned(60));
    EXPECT_EQ(packGet(), patterned(60));
    const Bytes shortOne{'@', 'H', 'W', 1, 0, 0};
    scale->sendAsIs(shortOne);
    EXPECT_EQ(packGet(), shortOne);
    // Version 2 is refused, and the buffer stays with the front.
    Bytes v2 = patterned(60);
    const auto header = blockHeader(kFlagSegmented);
    std::copy(header.begin(), header.end(), v2.begin());
    v2[3] = 2;
    scale->sendAsIs(v2);
    Status status = 0;
    EXPECT_TRUE(packGet(&status).empty());
    EXPECT_EQ(status, kBlockHeaderError);
    // The refused frame must not leave the buffer marked as lent, or each later get would fail
    // with kReceiveBufferLent.
    EXPECT_FALSE(front.lent());
    // A block is lent once at a time.
    scale->sendAsIs(patterned(20));
    scale->sendAsIs(patterned(21));
    Block first;
    ASSERT_EQ(front.EdvPackCheckGet(first, 50), 0);
    Block second;
    // The refused get takes nothing from the line: the block of 21 bytes is still there once the
    // first one is given back.
    EXPECT_EQ(front.EdvPackCheckGet(second, 50), kReceiveBufferLent);
    EXPECT_EQ(front.EdvPackFreeBuf(first), 0);
    EXPECT_EQ(packGet(), patterned(21));
}

TEST_P(Front, ThePackingControlOfTheLinkReachesTheFront) {
    packing(0, 0, 0);
    CtrlArgument arg;
    arg.packing = {3, 50, 256};
    // The control changes the front while it is open, without a new openFront(). The size 256 must
    // then show in the header of the next packet, not just in the getter.
    ASSERT_EQ(link.EdvCtrl(3, arg), 0);
    EXPECT_EQ(front.flags(), 3);
    EXPECT_EQ(front.threshold(), 50);
    EXPECT_EQ(front.packetSize(), 256);
    EXPECT_EQ(front.reference()[4], 3);
    ASSERT_EQ(packPut(patterned(600)), 0);
    EXPECT_EQ(readPacketHeader(std::span<const std::uint8_t>(lastFrame()).subspan(kBlockHeaderBytes)).size, 256);
    arg.packing = {1, 999, 300};  // without bit 1 the threshold stays
    ASSERT_EQ(link.EdvCtrl(3, arg), 0);
    EXPECT_EQ(front.threshold(), 50);
    EXPECT_EQ(front.packetSize(), 300);
}

TEST_P(Front, ReopeningAndClosing) {
    ASSERT_EQ(packPut(patterned(100)), 0);
    ASSERT_EQ(link.EdvDisc(), 0);
    // The link is disconnected before the front is closed. Afterwards a get must report EDV_INIT_E
    // instead of reaching for the closed line.
    EXPECT_EQ(front.EdvPackExit(), 0);
    Block b;
    EXPECT_EQ(front.EdvPackCheckGet(b, 50), EDV_INIT_E);
    ASSERT_EQ(openFront(), 0);
    // The second opening comes without a close in between and must leave the front usable, which
    // the block below proves.
    ASSERT_EQ(openFront(), 0);
    EXPECT_EQ(packPut(patterned(1500, true)), 0);
    EXPECT_EQ(scale->receivedBlocks().back(), patterned(1500, true));
}

}  // namespace
}  // namespace ovrix::link::testing
