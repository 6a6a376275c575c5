#pragma once
// Bounds-checked byte reader and writer for every record layout on the wire
// and on disk. Both keep a sticky failure flag: once a read or write would go
// past the end, it and every later call yield zeros (or nothing) and ok()
// stays false, so a codec reads a whole record and checks once.
//
// The fixed-width numbers of both are coded by the inline functions below,
// which take a span of fixed extent: its bounds are settled where the span
// is made (the reader's check, or a buffer whose size was checked once), so
// the coding itself cannot run past them. Code that reads or writes numbers
// once or more per record of a large file (length words, index entries,
// values inside a record buffer) calls them directly; being inline, they
// cost no call into this library.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace platform {

namespace detail {
// On a little-endian machine the little-endian forms are plain copies,
// which a compiler turns into single moves wherever they stand; byte-wise
// shifts it recognises only in some places (two stores side by side come
// out byte by byte).
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

template <class T>
inline T loadNative(const std::uint8_t* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void storeNative(std::uint8_t* p, T v) noexcept {
    std::memcpy(p, &v, sizeof v);
}
}  // namespace detail

inline std::uint16_t loadU16le(std::span<const std::uint8_t, 2> b) noexcept {
    if constexpr (detail::kLittleEndian)
        return detail::loadNative<std::uint16_t>(b.data());
    else
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
inline std::uint32_t loadU32le(std::span<const std::uint8_t, 4> b) noexcept {
    if constexpr (detail::kLittleEndian)
        return detail::loadNative<std::uint32_t>(b.data());
    else
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}
inline std::uint16_t loadU16be(std::span<const std::uint8_t, 2> b) noexcept {
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}
inline std::uint32_t loadU32be(std::span<const std::uint8_t, 4> b) noexcept {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]};
}

inline void storeU16le(std::span<std::uint8_t, 2> b, std::uint16_t v) noexcept {
    if constexpr (detail::kLittleEndian) {
        detail::storeNative(b.data(), v);
    } else {
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
    }
}
inline void storeU32le(std::span<std::uint8_t, 4> b, std::uint32_t v) noexcept {
    if constexpr (detail::kLittleEndian) {
        detail::storeNative(b.data(), v);
    } else {
        for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
inline void storeU16be(std::span<std::uint8_t, 2> b, std::uint16_t v) noexcept {
    b[0] = static_cast<std::uint8_t>(v >> 8);
    b[1] = static_cast<std::uint8_t>(v);
}
inline void storeU32be(std::span<std::uint8_t, 4> b, std::uint32_t v) noexcept {
    for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::uint8_t u8() { return take(1) ? m_data[m_pos++] : 0; }
    std::uint16_t u16le() { return take(2) ? loadU16le(next<2>()) : 0; }
    std::uint32_t u32le() { return take(4) ? loadU32le(next<4>()) : 0; }
    std::uint16_t u16be() { return take(2) ? loadU16be(next<2>()) : 0; }
    std::uint32_t u32be() { return take(4) ? loadU32be(next<4>()) : 0; }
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
        if (m_failed || n > m_data.size() - m_pos) [[unlikely]] {
            m_failed = true;
            return false;
        }
        return true;
    }
    // The N bytes that take(N) has just allowed; moves past them.
    template <std::size_t N>
    std::span<const std::uint8_t, N> next() {
        auto b = m_data.subspan(m_pos).template first<N>();
        m_pos += N;
        return b;
    }
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> frame) : m_frame(frame) {}

    void u8(std::uint8_t v) {
        if (auto* p = take(1)) *p = v;
    }
    void u16le(std::uint16_t v) {
        if (auto* p = take(2)) storeU16le(std::span<std::uint8_t, 2>(p, 2), v);
    }
    void u32le(std::uint32_t v) {
        if (auto* p = take(4)) storeU32le(std::span<std::uint8_t, 4>(p, 4), v);
    }
    void u16be(std::uint16_t v) {
        if (auto* p = take(2)) storeU16be(std::span<std::uint8_t, 2>(p, 2), v);
    }
    void u32be(std::uint32_t v) {
        if (auto* p = take(4)) storeU32be(std::span<std::uint8_t, 4>(p, 4), v);
    }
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
    // The next n bytes of the frame, or null (and failed) when they do not fit.
    std::uint8_t* take(std::size_t n) {
        if (m_failed || n > m_frame.size() - m_pos) [[unlikely]] {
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

inline std::span<const std::uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace platform
