/*
 * Builds expected byte sequences by appending values one after another, least significant byte
 * first. The wider appenders split their value down to u8, so the result does not depend on the
 * host's byte order, and each returns the builder so that calls can be chained. The finished bytes
 * are read through get or copied out by the conversion to a vector.
 */
#pragma once
// Expected record bytes for the golden tables, spelt field by field.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace records::testing_bytes {

class Bytes {
public:
    Bytes& u8(std::uint8_t v) {
        m_b.push_back(v);
        return *this;
    }
    // Low byte first: 0x0102 appends 0x02, then 0x01.
    Bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& f64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
    }
    // The text's bytes, blank-padded to `width` when given.
    Bytes& text(std::string_view s, std::size_t width = 0) {
        // A text longer than the width is appended whole, not cut.
        for (char c : s) u8(static_cast<std::uint8_t>(c));
        for (std::size_t i = s.size(); i < width; ++i) u8(' ');
        return *this;
    }
    const std::vector<std::uint8_t>& get() const { return m_b; }
    operator std::vector<std::uint8_t>() const { return m_b; }

private:
    std::vector<std::uint8_t> m_b;
};

// Pads on the right. The larger of the two sizes is taken because resize would otherwise cut a
// text longer than the width.
inline std::string pad(std::string_view s, std::size_t width, char with = ' ') {
    std::string out(s);
    out.resize(std::max(width, out.size()), with);
    return out;
}

}  // namespace records::testing_bytes
