#pragma once
// Record 238, the scale time: the engine sets the scales' clocks with it and
// reads it back as text; a scale keeps it and answers it.
//
// Data layout (8 bytes):
//   off size field
//     0   1  day
//     1   1  month
//     2   1  year within the century
//     3   1  hour
//     4   1  minute
//     5   1  second
//     6   1  weekday, 0 Monday .. 6 Sunday
//     7   1  summer time: 0 "MEZ", 1 "MESZ"
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace records {

inline constexpr std::uint16_t kScaleTimeKen = 238;
inline constexpr std::size_t kScaleTimeSize = 8;

struct ScaleTime {
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint8_t year = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t weekday = 0;
    std::uint8_t summerTime = 0;
};

using ScaleTimeBytes = std::array<std::uint8_t, kScaleTimeSize>;

ScaleTimeBytes encodeScaleTime(const ScaleTime& t);
ScaleTime decodeScaleTime(std::span<const std::uint8_t, kScaleTimeSize> bytes);

}  // namespace records
