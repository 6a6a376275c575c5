#pragma once
// The software download's datagrams, what the engine and a scale (or the
// simulator) must agree on. The engine sends a file in numbered blocks to
// the scale's download port and waits for each block's acknowledgement.
//
// Block (engine to scale):
//   off size field
//     0    2 block number, 16-bit little-endian, from 0; signed, so a file
//            has at most 32767 blocks
//     2    n the next bytes of the file, n = 1..1024 (the last block is
//            shorter; a file never ends in an empty block)
//
// Acknowledgement (scale to engine):
//   off size field
//     0    1 6 acknowledgement, anything else a negative one
//     1    2 the block number acknowledged, 16-bit little-endian
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace records {

inline constexpr std::uint16_t kDefaultDownloadPort = 5001;
inline constexpr std::size_t kDownloadBlockData = 1024;
inline constexpr std::size_t kDownloadBlockHead = 2;
inline constexpr std::size_t kDownloadBlockSize = kDownloadBlockHead + kDownloadBlockData;
inline constexpr std::int64_t kMaxDownloadBlocks = 32767;
inline constexpr std::size_t kDownloadAckSize = 3;
inline constexpr std::uint8_t kDownloadAck = 6;
inline constexpr std::uint8_t kDownloadNak = 21;

// The download port: VELA_KQ_DLPORT when it holds a port number, else 5001,
// so that test rigs and users who cannot bind ports below 1024 can move it.
std::uint16_t downloadPort();

// The number of blocks a file of `size` bytes goes out in.
constexpr std::int64_t downloadBlockCount(std::int64_t size) {
    return size <= 0 ? 0
                     : (size + static_cast<std::int64_t>(kDownloadBlockData) - 1) /
                           static_cast<std::int64_t>(kDownloadBlockData);
}

// Block `number` carrying `data` (cut to 1024 bytes).
std::vector<std::uint8_t> buildDownloadBlock(std::int16_t number, std::span<const std::uint8_t> data);

struct DownloadBlock {
    std::int16_t number = 0;
    std::span<const std::uint8_t> data;
};
// The block of a datagram; none when it is shorter than the block number.
std::optional<DownloadBlock> readDownloadBlock(std::span<const std::uint8_t> datagram);

std::array<std::uint8_t, kDownloadAckSize> buildDownloadAck(std::uint8_t code, std::int16_t number);

}  // namespace records
