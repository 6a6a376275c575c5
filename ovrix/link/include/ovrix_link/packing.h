#pragma once
// The packing front of the HDLC link: what the request layer calls on link
// kind 2 in place of the link procedure. A block of up to 1900 bytes goes
// out unchanged, compressed by run length, cut into packets, or both, as
// the device's flags KENN, COMP and PACK decide; a compressed or
// segmented block travels behind a block header. Received blocks are
// reassembled, checked, expanded and lent to the caller in the front's
// 1900-byte receive buffer.
//
// Block header, 12 bytes at the start of every packet frame:
//   off size  field
//     0   3   "@HW"
//     3   1   header version 1
//     4   2   block flags: 1 segmented into packets, 2 compressed
//     6   2   0
//     8   4   0 (a receiver requires 0)
// The 16-bit fields are in the PC's order, or most significant byte first
// while the byte-order flag INMO is 1: then the block header goes through
// bo_convert with "2bssl", and block and packet header together with
// "2bssl3s3b".
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ovrix_link/hdlc_link.h"
#include "ovrix_link/packet.h"

namespace ovrix::link {

// bo_convert: moves data from `source` to `destination` by a format of
// items, each an optional decimal repeat count and a letter:
//   b  2 bytes copied     s  a 16-bit value, its bytes exchanged
//   p  4 bytes copied     l  a 32-bit value, its bytes reversed
//   n  1 byte copied      _  nothing (the count is ignored)
// Any other letter is skipped and makes the result 1, as does a format
// that runs past either buffer (it stops there); otherwise 0. Source and
// destination may be the same bytes.
int bo_convert(std::string_view format, std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);
// In place.
int bo_convert(std::string_view format, std::span<std::uint8_t> bytes);

inline constexpr std::string_view kBlockHeaderFormat = "2bssl";
inline constexpr std::string_view kFrameHeaderFormat = "2bssl3s3b";
inline constexpr std::uint16_t kFlagSegmented = 1;
inline constexpr std::uint16_t kFlagCompressed = 2;
inline constexpr std::size_t kFrontBlockBytes = 1900;

// The block header in the PC's order.
std::array<std::uint8_t, kBlockHeaderBytes> blockHeader(std::uint16_t flags);
bool beginsBlockHeader(std::span<const std::uint8_t> bytes);

class PackingFront : public PacketLink, public PackingControl {
public:
    PackingFront(Run& run, HdlcLink& link);
    ~PackingFront() override;
    PackingFront(const PackingFront&) = delete;
    PackingFront& operator=(const PackingFront&) = delete;

    // Takes the front into use and opens the link (EdvInit).
    Status EdvPackInit(const EdvChan& channel, const HdlcAddress& address, const EdvConf& conf, const QtrConf& run);
    // Sends one block.
    Status EdvPackPut(Block& block, std::uint32_t timeout, std::uint8_t priority);
    // Waits for one block and lends it in the receive buffer; 1 while that
    // is lent.
    Status EdvPackCheckGet(Block& block, std::uint32_t timeout);
    // Takes the lent buffer back.
    Status EdvPackFreeBuf(const Block& block);
    // Releases the front and ends the link procedure (EdvExit).
    Status EdvPackExit();

    bool lent() const { return m_lent; }
    std::uint16_t flags() const { return m_flags; }
    std::uint16_t threshold() const { return m_threshold; }
    const std::array<std::uint8_t, kBlockHeaderBytes>& reference() const { return m_reference; }

    // PacketLink: the link's queues with the byte order of the headers.
    Status putNormal(Block& block, std::uint32_t timeout) override;
    Status checkGetNormal(Block& block, std::uint32_t timeout) override;
    Status freeNormal(Block& block) override;
    Status putHigh(Block& block, std::uint32_t timeout) override;
    Status checkGetHigh(Block& block, std::uint32_t timeout) override;
    Status freeHigh(Block& block) override;
    std::uint16_t packetSize() const override { return m_packetSize; }
    void trace(const std::string& line) override;

    // PackingControl (EdvCtrl 3).
    void packingControl(std::uint16_t flags, std::uint16_t size, std::uint16_t packetSize) override;

private:
    Status put(Block& block, std::uint32_t timeout, std::uint8_t priority);
    // EdvCheckGet on a queue; a failure leaves the descriptor without data.
    Status take(std::uint8_t priority, Block& block, std::uint32_t timeout);

    Run& m_run;
    HdlcLink& m_link;
    std::vector<std::uint8_t> m_send;     // 24 bytes of headers, then 1900 of data
    std::vector<std::uint8_t> m_receive;  // lent by EdvPackCheckGet
    bool m_lent = false;
    std::array<std::uint8_t, kBlockHeaderBytes> m_reference{};
    std::uint16_t m_flags = 0;
    std::uint16_t m_threshold = 0;
    std::uint16_t m_packetSize = 0;
    ReceivedBlock m_packets;
};

}  // namespace ovrix::link
