#pragma once
// Run-length packing of the blocks on the HDLC link: PackBits (the TIFF
// compression 32773) with two departures that the scales share.
//
// Packed format, items of a header byte n read as signed 8 bits:
//   n 0..127     n + 1 literal bytes follow
//   n -1..-128   one byte follows, repeated 1 - n times (2 to 129)
// Departures from PackBits: -128 (0x80) is no no-op but a run of 129; the
// encoder writes runs only of 3 to 129 equal bytes (headers -2 to -128)
// and literal items of at most 126 bytes (headers 0 to 125), so two equal
// bytes stay inside a literal item.
//
// The encoder keeps room in its output: a run is written only when one
// byte of the capacity stays free behind it, a literal item only when two
// do. Given a capacity equal to the block's length, a block is packed only
// when that makes it at least two bytes shorter.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ovrix_link/hdlc_block.h"
#include "ovrix_link/hdlc_status.h"

namespace ovrix::link {

enum class RleEnd {
    Complete,
    Overflow,   // the output capacity would be exceeded
    Truncated,  // the last item announces more bytes than the input holds
};

// Packs `input` into `output` from position `used` on; `used` comes back
// as the end of the packed bytes. Overflow leaves `used` where the last
// whole item ended.
RleEnd rlePack(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, std::size_t& used);
// Expands `input` the same way. Nothing of an item that would overflow,
// or that is cut short, is written.
RleEnd rleUnpack(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, std::size_t& used);

// The descriptor forms: the input's usedSize bytes, into the output from
// its usedSize on, bounded by its capacity. 0, or 5001 when the output
// capacity does not suffice (or, unpacking, when the last item is cut
// short); usedSize then ends behind the last whole item. An output without a buffer takes one of its capacity from
// `allocation` (1 without one); it is given back on 5001.
Status rle_pack(const Block& input, Block& output, std::vector<std::uint8_t>* allocation = nullptr);
Status rle_unpack(const Block& input, Block& output, std::vector<std::uint8_t>* allocation = nullptr);
// Packs `length` bytes into an output of capacity 32767 (or the span's
// size when smaller); `length` comes back as the packed length.
Status rle_pack_buf(std::uint16_t& length, std::span<std::uint8_t> output, std::span<const std::uint8_t> input);

}  // namespace ovrix::link
