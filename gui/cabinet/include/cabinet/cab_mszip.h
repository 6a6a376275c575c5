#pragma once
// MSZIP blocks over zlib: "CK" and a raw deflate stream of the block's
// bytes. Each block is compressed on its own, with no history from the
// blocks before it, so a reader may unpack any block first: the first block
// a cabinet of a set holds needs nothing from the cabinet before it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cabinet {

// The block's MSZIP bytes; nullopt when zlib fails (out of memory).
std::optional<std::vector<std::uint8_t>> mszipCompress(std::span<const std::uint8_t> raw);
// The most bytes mszipCompress can make of `rawBytes` bytes.
std::size_t mszipBound(std::size_t rawBytes);

}  // namespace cabinet
