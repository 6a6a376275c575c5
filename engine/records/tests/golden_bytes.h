#pragma once
// Golden bytes for the layout tests: byte i is i * 7 + 1, so every byte
// differs from its neighbours (and each of the first 256 from every other),
// and a field read from the wrong place or in the wrong byte order cannot
// pass. Expected values are read from these bytes by the layout's own table
// of offsets and sizes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace records::testing_bytes {

template <std::size_t N>
std::array<std::uint8_t, N> golden() {
    std::array<std::uint8_t, N> b{};
    for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

inline std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint32_t v = 0;
    for (std::size_t i = size; i-- > 0;) v = v << 8 | bytes[at + i];
    return v;
}

}  // namespace records::testing_bytes
