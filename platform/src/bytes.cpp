/*
 * Reads and writes fixed-width fields in a bounded buffer. Each transfer first asks take() for its
 * room and does nothing when refused, while a seek past the end sets the failed flag that blocks
 * later seeks.
 */
#include "platform/bytes.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::string ByteReader::text(std::size_t n) {
    if (!take(n)) return {};
    std::string s(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
    m_pos += n;
    return s;
}

// Consumes the whole field whatever the text's length: "ab" and a NUL in an 8-byte field returns
// "ab" and advances 8.
std::string ByteReader::cstr(std::size_t n) {
    if (!take(n)) return {};
    const auto* p = reinterpret_cast<const char*>(m_data.data() + m_pos);
    std::size_t len = 0;
    while (len < n && p[len] != '\0') ++len;
    m_pos += n;
    return std::string(p, len);
}

// The span points into the reader's data and must not outlive it.
std::span<const std::uint8_t> ByteReader::bytes(std::size_t n) {
    if (!take(n)) return {};
    auto s = m_data.subspan(m_pos, n);
    m_pos += n;
    return s;
}

void ByteReader::skip(std::size_t n) {
    if (take(n)) m_pos += n;
}

void ByteReader::seek(std::size_t offset) {
    if (m_failed || offset > m_data.size()) {
        m_failed = true;
        return;
    }
    m_pos = offset;
}

// With n = 4 and pad 0, "ab" is stored as a, b, 0, 0; "abcdef" is cut to "abcd" without a
// terminator.
void ByteWriter::text(std::string_view s, std::size_t n, std::uint8_t pad) {
    if (auto* p = take(n)) {
        std::size_t k = std::min(n, s.size());
        std::memcpy(p, s.data(), k);
        std::memset(p + k, pad, n - k);
    }
}

void ByteWriter::bytes(std::span<const std::uint8_t> b) {
    if (auto* p = take(b.size()); p && !b.empty()) std::memcpy(p, b.data(), b.size());
}

void ByteWriter::fill(std::size_t n, std::uint8_t v) {
    if (auto* p = take(n)) std::memset(p, v, n);
}

void ByteWriter::seek(std::size_t offset) {
    if (m_failed || offset > m_frame.size()) {
        m_failed = true;
        return;
    }
    m_pos = offset;
}

}  // namespace platform
