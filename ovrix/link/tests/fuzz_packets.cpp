// Fuzz target: any bytes as the frames a peer hands the packet layer (each
// a 16-bit length, low byte first, then its bytes; a length of 0xFFFF is a
// failed get). The layer reassembles a block from them and the packing
// front would expand it. Nothing may crash, a delivered block stays within
// its buffer, and every frame lent is given back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "ovrix_link/packet.h"
#include "ovrix_link/packing.h"
#include "ovrix_link/rle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Plays the peer from the fuzz input: the constructor queues every frame, checkGetNormal lends
// them one at a time, and m_out counts the loans so that the target can demand them all back.
class FuzzLink : public ovrix::link::PacketLink {
public:
    FuzzLink(std::span<const std::uint8_t> bytes) {
        std::size_t pos = 0;
        while (pos + 2 <= bytes.size()) {
            // Low byte first, so 05 00 gives 5. A lone byte left at the end is too short for a
            // length and is ignored.
            const std::size_t n = bytes[pos] | bytes[pos + 1] << 8;
            pos += 2;
            if (n == 0xFFFF) {
                m_frames.push_back(std::nullopt);
                continue;
            }
            // The last frame may claim more than is left: a length of 10 with 4 bytes to go
            // becomes a 4-byte frame, which keeps the iterators inside the input.
            const std::size_t take = std::min(n, bytes.size() - pos);
            m_frames.emplace_back(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + take)));
            pos += take;
        }
    }
    ovrix::Status putNormal(ovrix::link::Block&, std::uint32_t) override { return 0; }
    ovrix::Status putHigh(ovrix::link::Block& b, std::uint32_t) override {
        if (b.usedSize > ovrix::link::kPacketBufferBytes) std::abort();
        return 0;
    }
    ovrix::Status checkGetNormal(ovrix::link::Block& b, std::uint32_t) override {
        if (m_frames.empty() || !m_frames.front()) {
            // A failed get is used up here, so the next call moves on to the frame behind it.
            if (!m_frames.empty()) m_frames.pop_front();
            b.bufAddr = nullptr;
            return ovrix::link::EDV_HDRLOOP;
        }
        // The block handed out points into this copy, so its bytes hold only until the next frame
        // is lent.
        m_lent = *m_frames.front();
        m_frames.pop_front();
        ++m_out;
        b = ovrix::link::Block{static_cast<std::uint16_t>(m_lent.size()), static_cast<std::uint16_t>(m_lent.size()),
                               m_lent.data()};
        // A frame refused here has still been lent and counted, so the caller must free it too.
        return m_lent.size() < ovrix::link::kBlockHeaderBytes || !ovrix::link::beginsBlockHeader(m_lent)
                   ? ovrix::link::kNotAPacketFrame
                   : 0;
    }
    ovrix::Status checkGetHigh(ovrix::link::Block& b, std::uint32_t) override {
        b.bufAddr = nullptr;
        return ovrix::link::EDV_HDRLOOP;
    }
    ovrix::Status freeNormal(ovrix::link::Block&) override {
        --m_out;
        return 0;
    }
    ovrix::Status freeHigh(ovrix::link::Block&) override { return 0; }
    std::uint16_t packetSize() const override { return 512; }
    int lentOut() const { return m_out; }

private:
    std::deque<std::optional<Bytes>> m_frames;
    Bytes m_lent;
    int m_out = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLink link(std::span(data, size));
    ovrix::link::ReceivedBlock block;
    std::uint8_t mode = 0;
    std::array<std::uint8_t, ovrix::link::kBlockHeaderBytes> header{};
    const ovrix::Status status = ovrix::link::pkt_get(link, 10, 1, block, mode, header);
    // Tested before the status, because a failed reassembly must return its frames as well. A
    // negative count means more frees than loans.
    if (link.lentOut() != 0) std::abort();
    if (status == 0) {
        if (block.block.usedSize > ovrix::link::kPacketBufferBytes || block.block.usedSize != block.buffer.size())
            std::abort();
        Bytes plain(1900);
        ovrix::link::Block out{1900, 0, plain.data()};
        // The result is ignored, since arbitrary bytes may not unpack; only the bound on the
        // output counts.
        ovrix::link::rle_unpack(block.block, out);
        if (out.usedSize > 1900) std::abort();
    }
    ovrix::link::pkt_free(block);
    return 0;
}
