/*
 * Puts compression and segmentation between a caller and the link. Outgoing blocks are packed or
 * cut into packets when they pass the set sizes, and otherwise go to the link unchanged. Incoming
 * blocks are recognised by the mark in their block header, restored, and copied into the one
 * receive buffer, which is lent to the caller and must be given back before the next get. The
 * front is also the packet link that pkt_put and pkt_get call back into, and there the byte order
 * of the headers is switched. EdvPackInit has to come first, as it provides the buffers.
 */
#include "ovrix_link/packing.h"

#include <algorithm>
#include <new>

#include "ovrix_link/rle.h"
#include "ovrix_run/trace.h"
#include "tables/byte_order.h"

namespace ovrix::link {
namespace {

constexpr char kHeaderMark[] = "@HW";
constexpr std::uint8_t kHeaderVersion = 1;
constexpr std::size_t kSendBytes = kFrameHeaderBytes + kFrontBlockBytes;
constexpr int kPutRetries = 2;
constexpr int kGetRetries = 1;

// The block and packet headers travel in the scale's order while the run's
// byte-order flag is 1.
bool scaleOrder(const Run& run) { return run.conf.inmo == 1; }

// Low byte first, the way EdvPackCheckGet puts them together again: 0x0102 is stored as 02 01.
void setFlags(std::array<std::uint8_t, kBlockHeaderBytes>& header, std::uint16_t flags) {
    header[4] = static_cast<std::uint8_t>(flags & 0xFF);
    header[5] = static_cast<std::uint8_t>(flags >> 8);
}

}  // namespace

// A format item is an optional count and a letter: s and l reverse 2 and 4 bytes; b, p and n copy
// 2, 4 and 1 as they are; _ takes none. With "2s2n" the bytes 01 02 03 04 05 06 become 02 01 04 03
// 05 06. An unknown letter consumes nothing and makes the result 1, but the conversion goes on.
int bo_convert(std::string_view format, std::span<const std::uint8_t> source, std::span<std::uint8_t> destination) {
    int result = 0;
    std::size_t pos = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        std::size_t count = 0;
        bool counted = false;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(format[i] - '0'), 1u << 20);
            counted = true;
            ++i;
        }
        if (i == format.size()) break;
        const char letter = format[i++];
        if (!counted) count = 1;
        std::size_t width = 0;
        bool reverse = false;
        switch (letter) {
            case 'b': width = 2; break;
            case 's':
                width = 2;
                reverse = true;
                break;
            case 'l':
                width = 4;
                reverse = true;
                break;
            case 'p': width = 4; break;
            case 'n': width = 1; break;
            case '_': continue;
            default: result = 1; continue;
        }
        for (std::size_t k = 0; k < count; ++k) {
            // Running out of bytes ends the conversion at once; the items before this one are
            // already written.
            if (pos + width > source.size() || pos + width > destination.size()) return 1;
            // Going through a copy of the item lets source and destination be the same memory, as
            // in the overload below.
            std::uint8_t item[4];
            std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(pos), width, item);
            if (reverse) std::reverse(item, item + width);
            std::copy_n(item, width, destination.begin() + static_cast<std::ptrdiff_t>(pos));
            pos += width;
        }
    }
    return result;
}

int bo_convert(std::string_view format, std::span<std::uint8_t> bytes) { return bo_convert(format, bytes, bytes); }

std::array<std::uint8_t, kBlockHeaderBytes> blockHeader(std::uint16_t flags) {
    std::array<std::uint8_t, kBlockHeaderBytes> h{};
    // Three bytes only, so the string's closing zero stays out; bytes 6 to 11 remain zero.
    std::copy_n(kHeaderMark, 3, h.begin());
    h[3] = kHeaderVersion;
    setFlags(h, flags);
    return h;
}

bool beginsBlockHeader(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && std::equal(kHeaderMark, kHeaderMark + 3, bytes.begin());
}

PackingFront::PackingFront(Run& run, HdlcLink& link) : m_run(run), m_link(link) { m_link.attachPacking(this); }

// Takes back the pointer given to the link in the constructor; the link therefore has to outlive
// the front.
PackingFront::~PackingFront() { m_link.attachPacking(nullptr); }

void PackingFront::trace(const std::string& line) { log_dbg(m_run, 9, "%s", line.c_str()); }

Status PackingFront::EdvPackInit(const EdvChan& channel, const HdlcAddress& address, const EdvConf& conf,
                                 const QtrConf& run) {
    // A reopened front takes its buffers again; none is left behind.
    try {
        m_send.assign(kSendBytes, 0);
        m_receive.assign(kFrontBlockBytes, 0);
    } catch (const std::bad_alloc&) {
        m_send = {};
        m_receive = {};
        return kPackNoMemory;
    }
    m_lent = false;
    m_reference = blockHeader(conf.edvCtrl.kennung);
    m_flags = conf.edvCtrl.kennung;
    m_threshold = conf.edvCtrl.size;
    m_packetSize = conf.edvCtrl.paketSize;
    const Status status = m_link.EdvInit(channel, address, conf, run);
    if (status != RET_OK) {
        // With empty buffers a later get, or a put with packing flags set, answers EDV_INIT_E.
        m_send = {};
        m_receive = {};
        return status;
    }
    pkt_init();
    return RET_OK;
}

// Compression comes first because segmentation is decided on the packed length: with both flags
// set and a packet size of 500, a block of 800 that packs to 400 goes as one frame, while one that
// packs to 600 is cut and carries both flags. A packed or cut block travels at LOW_PRIO; priority
// counts only for a block that goes unchanged.
Status PackingFront::EdvPackPut(Block& block, std::uint32_t timeout, std::uint8_t priority) {
    if (m_run.edvConf.edvCtrl.kennung != 0) {
        // No stale acknowledgement of an earlier block may stay behind.
        Block stale{};
        if (m_link.EdvCheckGet(HIGH_PRIO, stale, 0) == RET_OK) m_link.EdvFreeBuf(stale);
    }
    std::array<std::uint8_t, kBlockHeaderBytes> header = m_reference;
    std::uint16_t flags = 0;
    std::size_t length = block.usedSize;
    std::uint8_t mode = 0;
    if (m_flags != 0) {
        if (m_send.empty()) return EDV_INIT_E;
        // The work area holds the front's 1900 bytes.
        if (length > kFrontBlockBytes) return kEdvTooLong;
        // Data starts 24 bytes in, which leaves pkt_put the room it needs for the headers.
        const std::span<std::uint8_t> area(m_send.data() + kFrameHeaderBytes, kFrontBlockBytes);
        if ((m_flags & kFlagCompressed) != 0 && m_threshold < length) {
            Block work{static_cast<std::uint16_t>(length), 0, area.data()};
            // 5001: packing would not make the block shorter; it goes as it is.
            if (rle_pack(block, work) == RET_OK) {
                length = work.usedSize;
                flags |= kFlagCompressed;
                mode = kModeSingle;
            }
        }
        if ((m_flags & kFlagSegmented) != 0 && m_packetSize < length) {
            flags |= kFlagSegmented;
            // After compression the area already holds the data, and copying the original would
            // overwrite it.
            if (mode == 0) std::copy_n(block.bufAddr, length, area.begin());
            mode = kModeSegmented;
        }
    }
    if (mode == 0) return m_link.EdvPut(block, timeout, priority);
    // The header names what was really done to this block, not what is configured, so the receiver
    // undoes just that.
    setFlags(header, flags);
    return pkt_put(mode, *this, timeout, kPutRetries, std::span(m_send).first(kFrameHeaderBytes + length), length,
                   header);
}

// On success the caller holds the receive buffer until EdvPackFreeBuf; another get before that
// answers kReceiveBufferLent.
Status PackingFront::EdvPackCheckGet(Block& block, std::uint32_t timeout) {
    if (timeout == 0) timeout = 1;
    block.usedSize = 0;
    block.capacity = static_cast<std::uint16_t>(kFrontBlockBytes);
    if (m_lent) return kReceiveBufferLent;
    if (m_receive.empty()) return EDV_INIT_E;
    m_lent = true;
    block.bufAddr = m_receive.data();

    std::uint8_t mode = 0;
    std::array<std::uint8_t, kBlockHeaderBytes> header{};
    Status status = pkt_get(*this, timeout, kGetRetries, m_packets, mode, header);
    bool written = false;
    if (status == RET_OK && beginsBlockHeader(header)) {
        // Stands unless a flag below replaces it: a marked block with neither flag is refused, and
        // with both the result of unpacking decides.
        status = kBlockHeaderError;
        if (header[3] == m_reference[3] && std::equal(header.begin() + 8, header.end(), m_reference.begin() + 8)) {
            const auto flags = static_cast<std::uint16_t>(header[4] | header[5] << 8);
            if ((flags & kFlagSegmented) != 0) status = RET_OK;
            if ((flags & kFlagCompressed) != 0) {
                Block out{static_cast<std::uint16_t>(kFrontBlockBytes), 0, m_receive.data()};
                status = rle_unpack(m_packets.block, out);
                if (status != RET_OK) log_dbg(m_run, 2, "EdvPackCheckGet: rle_unpack=%d\n", static_cast<int>(status));
                block.usedSize = out.usedSize;
                written = true;
            }
        }
    }
    if (status == RET_OK && !written) {
        if (m_packets.block.usedSize > kFrontBlockBytes) {
            status = kEdvTooLong;
        } else {
            std::copy_n(m_packets.block.bufAddr, m_packets.block.usedSize, m_receive.begin());
            block.usedSize = m_packets.block.usedSize;
            block.capacity = m_packets.block.capacity;
        }
    }
    pkt_free(m_packets);
    if (status != RET_OK) {
        // The caller must not give the buffer back: the front keeps it.
        m_lent = false;
        block.bufAddr = nullptr;
        block.usedSize = 0;
    }
    return status;
}

// A foreign pointer is only traced: the answer is still RET_OK, and a lent buffer stays lent.
Status PackingFront::EdvPackFreeBuf(const Block& block) {
    if (block.bufAddr != nullptr && block.bufAddr == m_receive.data())
        m_lent = false;
    else
        log_dbg(m_run, 2, "EdvPackFreeBuf: not the receive buffer\n");
    return RET_OK;
}

Status PackingFront::EdvPackExit() {
    m_send = {};
    m_receive = {};
    m_lent = false;
    return m_link.EdvExit();
}

// Each size is taken over only together with its flag; otherwise the earlier value is kept.
void PackingFront::packingControl(std::uint16_t flags, std::uint16_t size, std::uint16_t packetSize) {
    m_flags = flags;
    if ((flags & kFlagCompressed) != 0) m_threshold = size;
    if ((flags & kFlagSegmented) != 0) m_packetSize = packetSize;
    setFlags(m_reference, flags);
}

// Switches at most the 24 header bytes, and does so in place, which is why pkt_put builds the
// headers anew for each put. The data, including the statuses of an acknowledgement, keeps its
// order.
Status PackingFront::put(Block& block, std::uint32_t timeout, std::uint8_t priority) {
    if (scaleOrder(m_run))
        bo_convert(kFrameHeaderFormat, block.used().first(std::min<std::size_t>(block.usedSize, kFrameHeaderBytes)));
    return m_link.EdvPut(block, timeout, priority);
}

Status PackingFront::putNormal(Block& block, std::uint32_t timeout) { return put(block, timeout, LOW_PRIO); }
Status PackingFront::putHigh(Block& block, std::uint32_t timeout) { return put(block, timeout, HIGH_PRIO); }

Status PackingFront::take(std::uint8_t priority, Block& block, std::uint32_t timeout) {
    const Status status = m_link.EdvCheckGet(priority, block, timeout);
    if (status != RET_OK) block.bufAddr = nullptr;
    return status;
}

Status PackingFront::checkGetNormal(Block& block, std::uint32_t timeout) {
    if (const Status status = take(LOW_PRIO, block, timeout); status != RET_OK) return status;
    const std::span<std::uint8_t> bytes = block.used();
    // A block shorter than a block header is an unpacked block, whatever
    // its first bytes; it is kept for the caller.
    if (bytes.size() < kBlockHeaderBytes) return kNotAPacketFrame;
    // The mark is looked for in a switched copy because an unpacked block must reach the caller
    // with its bytes untouched; the frame itself is switched only once it is recognised.
    std::array<std::uint8_t, kBlockHeaderBytes> copy{};
    std::copy_n(bytes.begin(), kBlockHeaderBytes, copy.begin());
    if (scaleOrder(m_run)) bo_convert(kBlockHeaderFormat, copy);
    if (!beginsBlockHeader(copy)) return kNotAPacketFrame;
    // The flags in bytes 4 and 5 are not compared, since they differ from block to block. The
    // frame is freed here because pkt_get frees only what comes with RET_OK or kNotAPacketFrame.
    if (copy[3] != m_reference[3] || !std::equal(copy.begin() + 8, copy.end(), m_reference.begin() + 8)) {
        m_link.EdvFreeBuf(block);
        block.bufAddr = nullptr;
        return kBlockHeaderError;
    }
    if (scaleOrder(m_run)) bo_convert(kFrameHeaderFormat, bytes.first(std::min(bytes.size(), kFrameHeaderBytes)));
    return RET_OK;
}

Status PackingFront::checkGetHigh(Block& block, std::uint32_t timeout) {
    if (const Status status = take(HIGH_PRIO, block, timeout); status != RET_OK) return status;
    const std::span<std::uint8_t> bytes = block.used();
    if (scaleOrder(m_run)) bo_convert(kFrameHeaderFormat, bytes.first(std::min(bytes.size(), kFrameHeaderBytes)));
    return RET_OK;
}

Status PackingFront::freeNormal(Block& block) { return m_link.EdvFreeBuf(block); }
Status PackingFront::freeHigh(Block& block) { return m_link.EdvFreeBuf(block); }

}  // namespace ovrix::link
