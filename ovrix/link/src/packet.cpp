/*
 * Moves one block over a link as packets and puts it together again on the other side. A frame is
 * 12 bytes of block header, 12 of packet header, then data. pkt_put sends the block as a single
 * frame without acknowledgement, or cuts it into numbered segments and resends those the
 * receiver's acknowledgement marks as failed. pkt_get tells the kinds apart, places segments by
 * index in whatever order they come, answers on the high-priority path and allows one more round.
 * Received frames belong to the link, so data is copied out before a frame is freed.
 */
#include "ovrix_link/packet.h"

#include <algorithm>
#include <new>

#include "platform/bytes.h"

namespace ovrix::link {
namespace {

constexpr std::size_t kLongestHeader = 20;  // a block header of 20 bytes or more is refused
constexpr std::uint16_t kAckField = 0x00FF;
constexpr std::uint8_t kAckByte = 0xFF;

// The frame of packet `index` is built in place: the 24 bytes in front of
// its data share are saved, overwritten with the headers, put, and restored.
class PacketSender {
public:
    PacketSender(PacketLink& link, std::uint32_t timeout, std::span<std::uint8_t> work, std::size_t length,
                 std::span<const std::uint8_t> blockHeader, PacketHeader header)
        : m_link(link),
          m_timeout(timeout),
          m_work(work),
          m_length(length),
          m_blockHeader(blockHeader),
          m_header(header) {}

    // Packets count from 1. With a packet size of 124 the share is 100, so for 250 data bytes
    // packet 3 starts at offset 200, takes 50 data bytes and makes a frame of 74. Its headers
    // cover the last 24 data bytes of packet 2, which is why they are put back whatever the put
    // returned: packet 2 may have to be sent again.
    Status put(std::uint16_t index) {
        const std::size_t share = static_cast<std::size_t>(m_header.size) - kFrameHeaderBytes;
        const std::size_t offset = (index - 1u) * share;
        const std::size_t data = std::min(share, m_length - offset);
        const std::span<std::uint8_t> frame = m_work.subspan(offset, kFrameHeaderBytes + data);
        std::array<std::uint8_t, kFrameHeaderBytes> saved{};
        std::copy_n(frame.begin(), kFrameHeaderBytes, saved.begin());
        std::fill_n(frame.begin(), kBlockHeaderBytes, 0);
        // A block header may have up to 19 bytes, more than its 12-byte place; the packet header
        // written afterwards covers the excess, so this order must stay.
        std::copy(m_blockHeader.begin(), m_blockHeader.end(), frame.begin());
        PacketHeader h = m_header;
        h.index = index;
        writePacketHeader(frame.subspan(kBlockHeaderBytes, kPacketHeaderBytes), h);
        Block b{static_cast<std::uint16_t>(frame.size()), static_cast<std::uint16_t>(frame.size()), frame.data()};
        const Status status = m_link.putNormal(b, m_timeout);
        std::copy(saved.begin(), saved.end(), frame.begin());
        return status;
    }

private:
    PacketLink& m_link;
    std::uint32_t m_timeout;
    std::span<std::uint8_t> m_work;
    std::size_t m_length;
    std::span<const std::uint8_t> m_blockHeader;
    PacketHeader m_header;
};

// The receiving side of one segmented block.
class Reassembly {
public:
    // Needs a size above the 24 header bytes, or the share would wrap around; pkt_get checks this
    // first. Every packet starts as not received.
    Reassembly(PacketLink& link, const PacketHeader& first) : m_link(link), m_ref(first) {
        m_share = static_cast<std::size_t>(first.size) - kFrameHeaderBytes;
        m_capacity = std::min(first.count * m_share, kPacketDataBytes);
        m_data.assign(m_capacity, 0);
        m_statuses.assign(first.count, kPacketNotReceived);
        m_placed.assign(first.count, Placed{});
    }

    // A frame of the block (kind 2 with the block's size, count and check)
    // goes to its place; any other gets 25194 at its index.
    void take(const Block& frame) {
        // The frame must hold at least 24 bytes, which pkt_get makes sure of with isBlockFrame.
        // The index is checked before anything else because it selects the status entry.
        const PacketHeader h = readPacketHeader(frame.used().subspan(kBlockHeaderBytes, kPacketHeaderBytes));
        if (h.index < 1 || h.index > m_ref.count) {
            m_link.trace("pkt_get: packet index outside the block, not stored\n");
            return;
        }
        if (h.kind != kKindSegment || h.size != m_ref.size || h.count != m_ref.count || h.check != m_ref.check) {
            m_statuses[h.index - 1u] = kPacketMismatch;
            return;
        }
        const std::span<const std::uint8_t> data = frame.used().subspan(kFrameHeaderBytes);
        const std::size_t offset = (h.index - 1u) * m_share;
        // With a share of 100, packet 2 starts at 100 and may bring 100 bytes; more could still
        // fit the buffer but would run into the place of packet 3.
        if (offset + data.size() > m_capacity || data.size() > m_share) {
            m_link.trace("pkt_get: packet data beyond the block buffer, not stored\n");
            m_statuses[h.index - 1u] = kPacketMismatch;
            return;
        }
        std::copy(data.begin(), data.end(), m_data.begin() + static_cast<std::ptrdiff_t>(offset));
        // A packet sent again replaces what it brought before.
        m_placed[h.index - 1u] = Placed{data.size(), byteSum(data)};
        m_statuses[h.index - 1u] = RET_OK;
        m_lastIndex = h.index;
        m_mode = h.mode;
    }

    // A get that failed: the packet whose index is the number of frames
    // awaited so far gets the failure, unless a later packet was placed.
    void failed(Status status, std::size_t awaited) {
        // Say the second of three packets is lost: packet 3 comes at the first further get, and
        // the next get fails with awaited 3. Packet 3 is then marked with the failure, packet 2
        // keeps kPacketNotReceived, and both are asked for again. The mark matters for the last
        // entry, because pkt_put reads kPacketNotReceived there as the receiver giving up.
        if (awaited >= 1 && awaited <= m_statuses.size() && m_lastIndex <= awaited) m_statuses[awaited - 1] = status;
    }
    // Counts among the packets still missing at this moment: with 2 and 4 missing, nth 2 marks
    // packet 4, and an nth beyond them changes nothing. The code is not sent on, since the second
    // acknowledgement carries either no status or the give-up one.
    void failedMissing(Status status, std::size_t nth) {
        std::size_t seen = 0;
        for (std::uint16_t& s : m_statuses)
            if (s != RET_OK && ++seen == nth) s = status;
    }

    // Can change the statuses, so it must run before missing() and statuses() are read. The packet
    // sums may simply be added because they and the check all count modulo 256: 200 and 100 make
    // 300, which leaves 44.
    bool complete() {
        std::uint32_t sum = 0;
        bool all = true;
        for (std::size_t i = 0; i < m_statuses.size(); ++i) {
            all = all && m_statuses[i] == RET_OK;
            sum += m_placed[i].sum;
        }
        if (!all) return false;
        if ((sum & 0xFF) == m_ref.check) return true;
        // Every packet came but the sum disagrees: all of them are asked
        // for again, so the sender cannot take the block as delivered.
        std::fill(m_statuses.begin(), m_statuses.end(), kPacketBlockIncomplete);
        return false;
    }
    std::size_t missing() const {
        return static_cast<std::size_t>(
            std::count_if(m_statuses.begin(), m_statuses.end(), [](std::uint16_t s) { return s != RET_OK; }));
    }
    const std::vector<std::uint16_t>& statuses() const { return m_statuses; }
    std::uint8_t mode() const { return m_mode; }

    // The lengths add up to the end of the data because the sender fills every packet but the
    // last: 100 + 100 + 50 gives 250. out.block points into out.buffer, so it holds only while
    // that buffer is left alone.
    void deliver(ReceivedBlock& out) const {
        std::size_t length = 0;
        for (const Placed& p : m_placed) length += p.length;
        out.buffer.assign(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(std::min(length, m_capacity)));
        out.block = Block{static_cast<std::uint16_t>(m_capacity), static_cast<std::uint16_t>(out.buffer.size()),
                          out.buffer.data()};
    }

private:
    // What the last accepted copy of a packet brought. Keeping it per packet lets a resend replace
    // its part of the length and sum instead of adding to it.
    struct Placed {
        std::size_t length = 0;
        std::uint8_t sum = 0;
    };
    PacketLink& m_link;
    PacketHeader m_ref;
    std::size_t m_share = 0;
    std::size_t m_capacity = 0;
    std::vector<std::uint8_t> m_data;
    std::vector<std::uint16_t> m_statuses;
    std::vector<Placed> m_placed;
    // The packet placed most recently, which need not be the highest index; failed() compares
    // against it.
    std::uint16_t m_lastIndex = 0;
    std::uint8_t m_mode = kModeSegmented;
};

bool isBlockFrame(const Block& b) { return b.bufAddr != nullptr && b.usedSize >= kFrameHeaderBytes; }

// An empty status list tells the sender that the whole block arrived. The reply goes by the
// high-priority path, where pkt_put waits for it.
Status acknowledge(PacketLink& link, std::uint32_t timeout, const std::array<std::uint8_t, kBlockHeaderBytes>& header,
                   std::span<const std::uint16_t> statuses) {
    std::vector<std::uint8_t> frame(kFrameHeaderBytes);
    std::copy(header.begin(), header.end(), frame.begin());
    writePacketHeader(std::span(frame).subspan(kBlockHeaderBytes, kPacketHeaderBytes), acknowledgementHeader());
    std::vector<std::uint8_t> data;
    writeAcknowledgement(data, statuses);
    frame.insert(frame.end(), data.begin(), data.end());
    Block b{static_cast<std::uint16_t>(frame.size()), static_cast<std::uint16_t>(frame.size()), frame.data()};
    return link.putHigh(b, timeout);
}

}  // namespace

PacketHeader acknowledgementHeader() {
    return PacketHeader{kAckField, kAckField, kAckField, kAckByte, kAckByte, kKindAcknowledgement};
}

void writePacketHeader(std::span<std::uint8_t> out12, const PacketHeader& h) {
    platform::ByteWriter w(out12.first(kPacketHeaderBytes));
    w.u16le(h.index);
    w.u16le(h.size);
    w.u16le(h.count);
    w.u8(h.mode);
    w.u8(h.check);
    w.u8(h.kind);
    const std::uint8_t tail = h.kind == kKindAcknowledgement ? kAckByte : 0;
    w.fill(3, tail);
}

PacketHeader readPacketHeader(std::span<const std::uint8_t> in12) {
    platform::ByteReader r(in12);
    PacketHeader h;
    h.index = r.u16le();
    h.size = r.u16le();
    h.count = r.u16le();
    h.mode = r.u8();
    h.check = r.u8();
    h.kind = r.u8();
    return h;
}

// Rounds up: 250 bytes at a share of 100 give (250 + 99) / 100 = 3. Zero comes back for an empty
// block or a size without room for data, and pkt_put refuses both.
std::size_t packetCount(std::size_t length, std::uint16_t packetSize) {
    if (packetSize <= kFrameHeaderBytes) return 0;
    const std::size_t share = packetSize - kFrameHeaderBytes;
    return (length + share - 1) / share;
}

std::uint8_t byteSum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

void writeAcknowledgement(std::vector<std::uint8_t>& out, std::span<const std::uint16_t> statuses) {
    out.resize(2 + 2 * statuses.size());
    platform::ByteWriter w(out);
    w.u16le(static_cast<std::uint16_t>(statuses.size()));
    for (std::uint16_t s : statuses) w.u16le(s);
}

std::vector<std::uint16_t> readAcknowledgement(std::span<const std::uint8_t> data) {
    platform::ByteReader r(data);
    // The announced count is capped, and the loop also stops when the bytes run out, so a count of
    // 5 with two statuses present yields two.
    const std::size_t n = std::min<std::size_t>(r.u16le(), kMaxPackets);
    std::vector<std::uint16_t> statuses;
    for (std::size_t i = 0; i < n && r.remaining() >= 2; ++i) statuses.push_back(r.u16le());
    return statuses;
}

Status pkt_init() { return RET_OK; }

void pkt_free(ReceivedBlock& block) {
    block.buffer.clear();
    block.buffer.shrink_to_fit();
    block.block = Block{};
}

// The first 24 bytes of work are room for the headers, and the data must start right behind them.
// For a single frame, retries counts further puts; for segments it counts the acknowledgements
// waited for, and with 0 the status of the last put is returned unconfirmed.
Status pkt_put(std::uint8_t mode, PacketLink& link, std::uint32_t timeout, int retries, std::span<std::uint8_t> work,
               std::size_t length, std::span<const std::uint8_t> blockHeader) {
    if (blockHeader.size() >= kLongestHeader || work.size() < kFrameHeaderBytes + length) return kPacketTooMany;
    const std::uint16_t size = link.packetSize();
    if (mode == kModeSingle) {
        std::array<std::uint8_t, kFrameHeaderBytes> headers{};
        std::copy(blockHeader.begin(), blockHeader.end(), headers.begin());
        // The check is a filler here: pkt_get does not compare it for a single frame.
        writePacketHeader(std::span(headers).subspan(kBlockHeaderBytes),
                          PacketHeader{1, size, 1, kModeSingle, 0xFF, kKindSingle});
        std::copy(headers.begin(), headers.end(), work.begin());
        Block b{static_cast<std::uint16_t>(kFrameHeaderBytes + length),
                static_cast<std::uint16_t>(kFrameHeaderBytes + length), work.data()};
        Status status = RET_OK;
        for (int attempt = 0; attempt < 1 + retries; ++attempt) {
            status = link.putNormal(b, timeout);
            if (status == RET_OK) break;
            // A put may change the frame's bytes (the byte order): build it again.
            std::copy(headers.begin(), headers.end(), work.begin());
        }
        return status;
    }

    // A packet size of 24 or less leaves no data share: no packets at all.
    const std::size_t count = packetCount(length, size);
    if (count == 0 || count > kMaxPackets) return kPacketTooMany;
    const std::uint8_t check = byteSum(work.subspan(kFrameHeaderBytes, length));
    PacketSender sender(link, timeout, work.subspan(0, kFrameHeaderBytes + length), length, blockHeader,
                        PacketHeader{0, size, static_cast<std::uint16_t>(count), kModeSegmented, check, kKindSegment});
    Status status = RET_OK;
    // A failed put does not stop the loop; with retries left, the receiver's acknowledgement
    // decides which packets are sent again.
    for (std::size_t k = 1; k <= count; ++k) status = sender.put(static_cast<std::uint16_t>(k));

    // Each round waits for one acknowledgement, and a failed get or a foreign frame uses up a
    // round. With 2 retries the first can trigger a resend and the second can confirm it; after a
    // resend in the last round only its put status is returned.
    for (int attempt = 0; attempt < retries; ++attempt) {
        Block ack{};
        const Status got = link.checkGetHigh(ack, timeout);
        if (got != RET_OK) {
            status = got;
            continue;
        }
        if (!isBlockFrame(ack) ||
            readPacketHeader(ack.used().subspan(kBlockHeaderBytes, kPacketHeaderBytes)).kind != kKindAcknowledgement) {
            link.freeHigh(ack);
            status = kPacketNoAcknowledgement;
            continue;
        }
        const std::vector<std::uint16_t> statuses = readAcknowledgement(ack.used().subspan(kFrameHeaderBytes));
        // The statuses were copied out first, because the frame's bytes go back to the link here.
        link.freeHigh(ack);
        std::vector<std::uint16_t> resend;
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            if (statuses[i] == RET_OK) continue;
            if (i + 1 <= count)
                resend.push_back(static_cast<std::uint16_t>(i + 1));
            else
                link.trace("pkt_put: acknowledgement names a packet outside the block\n");
        }
        // A resend list with entries also proves that statuses has a last one to look at below.
        if (resend.empty()) return RET_OK;
        // The receiver gave up: sending again would reach nobody.
        if (statuses.back() == kPacketNotReceived) {
            status = kPacketNotReceived;
            continue;
        }
        for (std::uint16_t k : resend) status = sender.put(k);
    }
    return status;
}

// Returns RET_OK with the data in out, or an error with out empty. mode is written only for packet
// frames; an unpacked block leaves the caller's value as it was.
Status pkt_get(PacketLink& link, std::uint32_t timeout, int retries, ReceivedBlock& out, std::uint8_t& mode,
               std::array<std::uint8_t, kBlockHeaderBytes>& blockHeader) {
    pkt_free(out);
    try {
        Block frame{};
        const Status got = link.checkGetNormal(frame, timeout);
        // Unlike the other failures, this status comes with a frame that is still held, so each
        // way out of the branch has to free it.
        if (got == kNotAPacketFrame) {
            // An unpacked block: delivered as it came. Its first 12 bytes
            // stand for the block header; a shorter block has none (zeros).
            const std::span<const std::uint8_t> bytes = frame.used();
            blockHeader.fill(0);
            if (bytes.size() >= kBlockHeaderBytes) std::copy_n(bytes.begin(), kBlockHeaderBytes, blockHeader.begin());
            if (bytes.size() + kFrameHeaderBytes > kPacketBufferBytes) {
                link.freeNormal(frame);
                return kPacketBufferExceeded;
            }
            out.buffer.assign(bytes.begin(), bytes.end());
            out.block = Block{static_cast<std::uint16_t>(out.buffer.size()),
                              static_cast<std::uint16_t>(out.buffer.size()), out.buffer.data()};
            link.freeNormal(frame);
            return RET_OK;
        }
        if (got != RET_OK) return got;
        if (!isBlockFrame(frame)) {
            link.freeNormal(frame);
            return kPacketKindError;
        }
        std::copy_n(frame.bufAddr, kBlockHeaderBytes, blockHeader.begin());
        const PacketHeader first = readPacketHeader(frame.used().subspan(kBlockHeaderBytes, kPacketHeaderBytes));
        if (first.kind == kKindSingle) {
            if (frame.usedSize > kPacketBufferBytes) {
                link.freeNormal(frame);
                return kPacketBufferExceeded;
            }
            const std::span<const std::uint8_t> data = frame.used().subspan(kFrameHeaderBytes);
            out.buffer.assign(data.begin(), data.end());
            out.block = Block{static_cast<std::uint16_t>(out.buffer.size()),
                              static_cast<std::uint16_t>(out.buffer.size()), out.buffer.data()};
            mode = first.mode;
            link.freeNormal(frame);
            return RET_OK;
        }
        if (first.kind != kKindSegment) {
            link.freeNormal(frame);
            return kPacketKindError;
        }
        // Nothing of the peer is trusted: a count of 1 to 100 and a packet
        // size that leaves room for data.
        if (first.count < 1 || first.count > kMaxPackets || first.size <= kFrameHeaderBytes) {
            link.trace("pkt_get: packet count or size out of range\n");
            link.freeNormal(frame);
            return kPacketTooMany;
        }
        Reassembly block(link, first);
        block.take(frame);
        link.freeNormal(frame);

        // One get per frame still expected; a failed get marks a packet.
        auto collect = [&](std::size_t frames, bool secondAttempt) {
            for (std::size_t k = 1; k <= frames; ++k) {
                Block next{};
                const Status status = link.checkGetNormal(next, timeout);
                if (status != RET_OK) {
                    if (status == kNotAPacketFrame) link.freeNormal(next);
                    // In the first round the frame taken before the loop counts as frame 1, hence
                    // k + 1; in the second, k counts the packets still missing.
                    if (secondAttempt)
                        block.failedMissing(status, k);
                    else
                        block.failed(status, k + 1);
                    continue;
                }
                if (isBlockFrame(next)) {
                    std::copy_n(next.bufAddr, kBlockHeaderBytes, blockHeader.begin());
                    block.take(next);
                }
                link.freeNormal(next);
            }
        };
        collect(first.count - 1u, false);
        bool complete = block.complete();
        Status status = complete ? RET_OK : kPacketBlockIncomplete;
        Status ackStatus = acknowledge(link, timeout, blockHeader,
                                       complete ? std::span<const std::uint16_t>{} : std::span(block.statuses()));
        // retries is only a switch here: a positive value gives exactly one more round, whatever
        // its size. If the check sum disagreed, that round awaits every packet again.
        if (!complete && retries > 0) {
            collect(block.missing(), true);
            complete = block.complete();
            // One entry is enough: pkt_put looks at the last status, finds kPacketNotReceived and
            // stops resending.
            const std::uint16_t gaveUp[] = {kPacketNotReceived};
            status = complete ? RET_OK : kPacketNotReceived;
            ackStatus =
                acknowledge(link, timeout, blockHeader,
                            complete ? std::span<const std::uint16_t>{} : std::span<const std::uint16_t>(gaveUp));
        }
        // A complete block is withheld if its acknowledgement could not be put, because the sender
        // then has no word that it arrived.
        if (complete && ackStatus == RET_OK) {
            block.deliver(out);
            mode = block.mode();
            return RET_OK;
        }
        return ackStatus != RET_OK ? ackStatus : status;
    } catch (const std::bad_alloc&) {
        pkt_free(out);
        return kPackNoMemory;
    }
}

}  // namespace ovrix::link
