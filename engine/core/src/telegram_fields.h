#pragma once
// Little-endian numbers at a data offset of a Telegram, read through the one
// bounds-checked reader (an offset past the data reads as zero).
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bytes.h"
#include "records/telegram.h"

namespace engine {

inline platform::ByteReader dataAt(const records::Telegram& t, std::size_t at) {
    const std::span<const std::uint8_t> data(t.Data);
    return platform::ByteReader(at < data.size() ? data.subspan(at) : std::span<const std::uint8_t>());
}

inline std::uint16_t u16At(const records::Telegram& t, std::size_t at) { return dataAt(t, at).u16le(); }
inline std::uint32_t u32At(const records::Telegram& t, std::size_t at) { return dataAt(t, at).u32le(); }
inline std::int32_t i32At(const records::Telegram& t, std::size_t at) { return dataAt(t, at).i32le(); }

}  // namespace engine
