#pragma once
// Packets of the HDLC link: one block of the packing front carried as a
// single packet (a compressed block, mode 1) or cut into at most 100
// packets of the configured packet size (mode 2), each a frame of its own.
// Packets travel as normal blocks of the link (I-frames); the receiver
// answers a segmented block with an acknowledgement (a UI frame) that
// lists per packet whether it arrived, and the sender sends the missing
// packets again.
//
// Frame of a packet: block header (12 bytes, the packing front's), packet
// header (12 bytes), data. Packet header, 16-bit fields in the PC's order
// (the front reverses them for a scale that keeps its numbers most
// significant byte first):
//   off size  data packet                          acknowledgement
//     0   2   index, 1 to count                     0x00FF
//     2   2   packet size (a full frame, headers    0x00FF
//             included; the sender's setting)
//     4   2   number of packets of the block        0x00FF
//     6   1   mode: 1 single, 2 segmented           0xFF
//     7   1   sum of all data bytes of the block    0xFF
//             modulo 256; 0xFF in a single packet
//     8   1   kind: 3 single, 2 segmented           8
//     9   3   0                                     0xFF
// An acknowledgement's data: a 16-bit count n and n 16-bit statuses of the
// packets 1 to n (0 received), always in the PC's order.
//
// A full packet carries the packet size less 24 data bytes; every packet
// but the last is full. A reassembled block holds at most 1908 data bytes
// (a receive buffer of 1932 with the 24 header bytes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ovrix_link/hdlc_block.h"
#include "ovrix_link/hdlc_status.h"

namespace ovrix::link {

inline constexpr std::size_t kBlockHeaderBytes = 12;
inline constexpr std::size_t kPacketHeaderBytes = 12;
inline constexpr std::size_t kFrameHeaderBytes = kBlockHeaderBytes + kPacketHeaderBytes;
inline constexpr std::size_t kMaxPackets = 100;
inline constexpr std::size_t kPacketBufferBytes = 1932;
inline constexpr std::size_t kPacketDataBytes = kPacketBufferBytes - kFrameHeaderBytes;
inline constexpr std::uint8_t kModeSingle = 1;
inline constexpr std::uint8_t kModeSegmented = 2;
inline constexpr std::uint8_t kKindSegment = 2;
inline constexpr std::uint8_t kKindSingle = 3;
inline constexpr std::uint8_t kKindAcknowledgement = 8;

struct PacketHeader {
    std::uint16_t index = 0;
    std::uint16_t size = 0;
    std::uint16_t count = 0;
    std::uint8_t mode = 0;
    std::uint8_t check = 0;
    std::uint8_t kind = 0;
};
PacketHeader acknowledgementHeader();
void writePacketHeader(std::span<std::uint8_t> out12, const PacketHeader& h);
PacketHeader readPacketHeader(std::span<const std::uint8_t> in12);

// Packets of a block: the length over the data share, rounded up; 0 for a
// packet size that leaves no room for data.
std::size_t packetCount(std::size_t length, std::uint16_t packetSize);
std::uint8_t byteSum(std::span<const std::uint8_t> data);
// The acknowledgement's data: count and statuses.
void writeAcknowledgement(std::vector<std::uint8_t>& out, std::span<const std::uint16_t> statuses);
// At most 100 statuses, and none beyond the data.
std::vector<std::uint16_t> readAcknowledgement(std::span<const std::uint8_t> data);

// The link as the packet layer reaches it: put, check-get and free for the
// normal and the high-priority queue, and the packet size.
class PacketLink {
public:
    virtual ~PacketLink() = default;
    virtual Status putNormal(Block& block, std::uint32_t timeout) = 0;
    virtual Status checkGetNormal(Block& block, std::uint32_t timeout) = 0;
    virtual Status freeNormal(Block& block) = 0;
    virtual Status putHigh(Block& block, std::uint32_t timeout) = 0;
    virtual Status checkGetHigh(Block& block, std::uint32_t timeout) = 0;
    virtual Status freeHigh(Block& block) = 0;
    virtual std::uint16_t packetSize() const = 0;
    // A line for the trace.
    virtual void trace(const std::string& line) {}
};

// A block that pkt_get reassembled, in a buffer of the layer's own.
struct ReceivedBlock {
    std::vector<std::uint8_t> buffer;
    Block block;
};

// Sends the `length` data bytes that start 24 bytes into `work` (the 24
// bytes in front take the headers). Mode 1: one single packet, put up to
// 1 + retries times. Mode 2: the packets, then up to `retries` waits for
// the acknowledgement with the resends it asks for.
Status pkt_put(std::uint8_t mode, PacketLink& link, std::uint32_t timeout, int retries, std::span<std::uint8_t> work,
               std::size_t length, std::span<const std::uint8_t> blockHeader);
// Receives one block: an unpacked frame, a single packet, or the packets of
// a segmented block (in at most two attempts, each acknowledged). `mode`
// receives the mode of the last packet, `blockHeader` the block header of
// the last frame.
Status pkt_get(PacketLink& link, std::uint32_t timeout, int retries, ReceivedBlock& out, std::uint8_t& mode,
               std::array<std::uint8_t, kBlockHeaderBytes>& blockHeader);
void pkt_free(ReceivedBlock& block);
Status pkt_init();

}  // namespace ovrix::link
