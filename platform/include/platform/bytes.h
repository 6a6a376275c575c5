#pragma once
// Bounds-checked byte reader and writer for every record layout on the wire
// and on disk. Both keep a sticky failure flag: once a read or write would go
// past the end, it and every later call yield zeros (or nothing) and ok()
// stays false, so a codec reads a whole record and checks once.
//
// The one-number reads and writes are defined here, inline: the record
// codecs call them once per field, and a call into the library for each
// would cost more than the work.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::uint8_t u8();
    std::uint16_t u16le();
    std::uint32_t u32le();
    std::uint16_t u16be();
    std::uint32_t u32be();
    std::int16_t i16le() { return static_cast<std::int16_t>(u16le()); }
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
    std::int16_t i16be() { return static_cast<std::int16_t>(u16be()); }
    std::int32_t i32be() { return static_cast<std::int32_t>(u32be()); }
    // n raw bytes as an 8-bit text (zeros included).
    std::string text(std::size_t n);
    // n raw bytes up to the first zero byte; always consumes n bytes.
    std::string cstr(std::size_t n);
    std::span<const std::uint8_t> bytes(std::size_t n);
    void skip(std::size_t n);
    // Moves to an absolute offset; past the end fails.
    void seek(std::size_t offset);

    bool ok() const { return !m_failed; }
    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_failed ? 0 : m_data.size() - m_pos; }
    std::size_t size() const { return m_data.size(); }

private:
    bool take(std::size_t n) {
        if (m_failed || n > m_data.size() - m_pos) {
            m_failed = true;
            return false;
        }
        return true;
    }
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> frame) : m_frame(frame) {}

    void u8(std::uint8_t v);
    void u16le(std::uint16_t v);
    void u32le(std::uint32_t v);
    void u16be(std::uint16_t v);
    void u32be(std::uint32_t v);
    // Writes exactly n bytes: the text, cut or padded with `pad`.
    void text(std::string_view s, std::size_t n, std::uint8_t pad = 0);
    void bytes(std::span<const std::uint8_t> b);
    void fill(std::size_t n, std::uint8_t v = 0);
    void seek(std::size_t offset);

    bool ok() const { return !m_failed; }
    // True when every byte of the frame was written and nothing overflowed.
    bool full() const { return !m_failed && m_pos == m_frame.size(); }
    std::size_t position() const { return m_pos; }

private:
    std::uint8_t* take(std::size_t n) {
        if (m_failed || n > m_frame.size() - m_pos) {
            m_failed = true;
            return nullptr;
        }
        std::uint8_t* p = m_frame.data() + m_pos;
        m_pos += n;
        return p;
    }
    std::span<std::uint8_t> m_frame;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

inline std::uint8_t ByteReader::u8() {
    if (!take(1)) return 0;
    return m_data[m_pos++];
}

inline std::uint16_t ByteReader::u16le() {
    if (!take(2)) return 0;
    const auto v = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

inline std::uint32_t ByteReader::u32le() {
    if (!take(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_data[m_pos + static_cast<std::size_t>(i)];
    m_pos += 4;
    return v;
}

inline void ByteWriter::u8(std::uint8_t v) {
    if (auto* p = take(1)) p[0] = v;
}

inline void ByteWriter::u16le(std::uint16_t v) {
    if (auto* p = take(2)) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
}

inline void ByteWriter::u32le(std::uint32_t v) {
    if (auto* p = take(4))
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::span<const std::uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace platform
