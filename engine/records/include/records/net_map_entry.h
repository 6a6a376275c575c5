#pragma once
// One entry of the network map, record 240: 52 bytes as a scale sends them,
// up to nine entries to an answer's data. The engine decodes the entries of
// the map it reads; the simulator encodes the entries of the map it serves.
//
// Layout (16-bit fields little-endian):
//   off size field
//     0   1  State    0 inactive; status poll: 1 unreachable, 2 reached
//     1   1  Device   device number
//     2   1  NodeID   network node ID 1..64 (the DID)
//     3   1  DepCnt   valid department numbers
//     4  32  DepNo    16 x u16 department numbers
//    36   1  NetMode
//    37   1  FCG
//    38   1  DevG     device group; 9 never a target
//    39  11  ProgNo   program number, no terminator; chars 5..7 country code
//    50   1  DevType  flags 4 cash, 1 +LBM, 2 +PP, 8 +PP2
//    51   1  -        not used
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace records {

inline constexpr std::size_t kNetMapEntrySize = 52;
inline constexpr int kNetMapDepartments = 16;
// Entries one answer of the map carries: 9 x 52 = 468 of the 497 data bytes.
inline constexpr int kNetMapEntriesPerAnswer = 9;

struct NetMapEntry {
    std::uint8_t State = 0;
    std::uint8_t Device = 0;
    std::uint8_t NodeID = 0;
    std::uint8_t DepCnt = 0;
    std::array<std::uint16_t, kNetMapDepartments> DepNo{};
    std::uint8_t NetMode = 0;
    std::uint8_t FCG = 0;
    std::uint8_t DevG = 0;
    std::array<char, 11> ProgNo{};
    std::uint8_t DevType = 0;
    std::uint8_t Spare = 0;
};

using NetMapEntryBytes = std::array<std::uint8_t, kNetMapEntrySize>;

NetMapEntry decodeNetMapEntry(std::span<const std::uint8_t, kNetMapEntrySize> bytes);
NetMapEntryBytes encodeNetMapEntry(const NetMapEntry& e);

}  // namespace records
