#pragma once
// The block descriptor that the HDLC link, its packets and its packing
// pass between them: a buffer's capacity, the bytes in use and the buffer.
// The descriptor lends a buffer; it never owns one.
#include <cstdint>
#include <span>

namespace ovrix::link {

struct Block {
    std::uint16_t capacity = 0;
    std::uint16_t usedSize = 0;
    std::uint8_t* bufAddr = nullptr;

    std::span<std::uint8_t> used() const { return {bufAddr, bufAddr ? usedSize : std::size_t{0}}; }
    std::span<std::uint8_t> room() const { return {bufAddr, bufAddr ? capacity : std::size_t{0}}; }
};

// Priorities: a normal block travels as an I-frame through the receive
// queue, a high-priority block as a UI frame through the UI queue.
inline constexpr std::uint8_t LOW_PRIO = 0;
inline constexpr std::uint8_t HIGH_PRIO = 1;

}  // namespace ovrix::link
