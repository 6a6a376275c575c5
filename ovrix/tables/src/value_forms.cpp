/*
 * Converts field values between their form in a record and the form exchanged with a scale, in the
 * direction the caller names. vardata_conv and qtr_lsvvst handle the escaped text form through
 * EscapedOut and EscapedIn, array_conv the binary form, and num_conv codes whose layout depends on
 * two version numbers. Numbers change byte order in moveNumber. The tables of element sizes and
 * limits have entries for sub-types 0 to 5 only, so each conversion refuses a higher one before
 * using them. Nothing is kept between calls.
 */
#include "tables/value_forms.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "tables/byte_order.h"
#include "tables/field_list.h"

namespace tables {
namespace {

constexpr std::uint8_t kEscapeMark = '@';
constexpr std::uint16_t kLevelRefused = 4;

// The mark itself has to be escaped, or EscapedIn would take it for the start of an escape: '@'
// travels as "@40".
bool escaped(std::uint8_t b) { return b < 32 || b == kEscapeMark; }

// Writes escaped bytes into a bounded destination; a piece that does not
// fit whole is not written.
class EscapedOut {
public:
    explicit EscapedOut(std::span<std::uint8_t> dst) : m_dst(dst) {}

    bool put(std::span<const std::uint8_t> bytes) {
        // The size is counted before anything is written, which is what makes a piece go in whole
        // or not at all. The bytes 0x01 0x41 need 4 places, as "@01A".
        std::size_t need = 0;
        for (std::uint8_t b : bytes) need += escaped(b) ? 3 : 1;
        if (m_pos + need > m_dst.size()) return false;
        for (std::uint8_t b : bytes) {
            if (escaped(b)) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", b);
                m_dst[m_pos++] = kEscapeMark;
                m_dst[m_pos++] = static_cast<std::uint8_t>(hex[0]);
                m_dst[m_pos++] = static_cast<std::uint8_t>(hex[1]);
            } else {
                m_dst[m_pos++] = b;
            }
        }
        return true;
    }
    std::uint16_t written() const { return static_cast<std::uint16_t>(m_pos); }

private:
    std::span<std::uint8_t> m_dst;
    std::size_t m_pos = 0;
};

// Reads the bytes of an escaped text. An escape near the end reads only the
// characters the text still has.
class EscapedIn {
public:
    explicit EscapedIn(std::span<const std::uint8_t> src) : m_src(src) {}

    bool atEnd() const { return m_pos >= m_src.size(); }
    std::size_t remaining() const { return atEnd() ? 0 : m_src.size() - m_pos; }

    // Must not be called at the end of the text, since the first read is unchecked; callers ask
    // atEnd or remaining first.
    std::uint8_t next() {
        const std::uint8_t c = m_src[m_pos++];
        if (c != kEscapeMark) return c;
        // The two characters behind the mark, as the C library reads them.
        char digits[3] = {0, 0, 0};
        // The third character stays zero as the terminator for strtoul. A text ending in "@4"
        // yields 4, and a mark with nothing behind it yields 0.
        for (int i = 0; i < 2 && m_pos < m_src.size(); ++i) digits[i] = static_cast<char>(m_src[m_pos++]);
        return static_cast<std::uint8_t>(std::strtoul(digits, nullptr, 16));
    }

private:
    std::span<const std::uint8_t> m_src;
    std::size_t m_pos = 0;
};

// Bytes per element of a VARSTRUCT sub-type 0..5.
constexpr std::size_t kElementSize[6] = {1, 2, 4, 8, 4, 2};
// These limits count elements, not bytes. Sub-types 0 to 3 all come to 504 bytes, for example 126
// elements of 4; sub-types 4 and 5 stop at 10 and 3 elements.
constexpr std::size_t kTextLimit[6] = {504, 252, 126, 63, 10, 3};
// Entry 0 is not used in either binary table, because array_conv copies sub-type 0 as plain bytes
// before it looks up a limit.
constexpr std::size_t kBinaryLimitS[6] = {0, 252, 126, 63, 10, 3};
// Each entry from 1 on comes to 1896 bytes, for example 237 elements of 8.
constexpr std::size_t kBinaryLimitOther[6] = {0, 948, 474, 237, 474, 948};

// A word that does not lie wholly inside the bytes reads as 0, so short input needs no check of
// its own. writeLe16 has no such guard: its callers make sure of the room.
std::uint16_t readLe16(std::span<const std::uint8_t> b, std::size_t at) {
    return at + 1 < b.size() ? static_cast<std::uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
void writeLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// One number of `size` bytes between the two byte orders.
void moveNumber(const std::uint8_t* src, std::uint8_t* dst, std::size_t size, Direction direction, std::uint8_t inmo) {
    const bool out = direction == kToScale;
    switch (size) {
        case 2: {
            std::span<const std::uint8_t, 2> s(src, 2);
            std::span<std::uint8_t, 2> d(dst, 2);
            out ? bo_out16(s, d, inmo) : bo_in16(s, d, inmo);
            break;
        }
        case 4: {
            std::span<const std::uint8_t, 4> s(src, 4);
            std::span<std::uint8_t, 4> d(dst, 4);
            out ? bo_out32(s, d, inmo) : bo_in32(s, d, inmo);
            break;
        }
        case 8: {
            std::span<const std::uint8_t, 8> s(src, 8);
            std::span<std::uint8_t, 8> d(dst, 8);
            out ? bo_out64(s, d, inmo) : bo_in64(s, d, inmo);
            break;
        }
        default: *dst = *src; break;
    }
}

std::uint16_t swap16(std::uint16_t v, Direction direction, std::uint8_t inmo) {
    // The word is laid out low byte first, converted and put together again the same way, so
    // length and sub-type words follow the same inmo rule as the elements.
    const std::array<std::uint8_t, 2> in{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    std::array<std::uint8_t, 2> out{};
    moveNumber(in.data(), out.data(), 2, direction, inmo);
    return static_cast<std::uint16_t>(out[0] | out[1] << 8);
}

std::string format(const char* fmt, int value) {
    char line[64];
    std::snprintf(line, sizeof line, fmt, value);
    return line;
}

std::uint16_t lsvvstToText(std::span<const std::uint8_t> src, std::uint16_t srcLength, std::span<std::uint8_t> dst,
                           std::uint16_t& written, std::uint8_t inmo, std::uint16_t& status) {
    EscapedOut out(dst);
    const std::uint16_t varTyp = readLe16(src, 2);
    const std::uint16_t scaleTyp = swap16(varTyp, kToScale, inmo);
    const std::array<std::uint8_t, 2> typBytes{static_cast<std::uint8_t>(scaleTyp),
                                               static_cast<std::uint8_t>(scaleTyp >> 8)};
    // The sub-type goes out before it is checked, so a refused value still reports these bytes in
    // written.
    out.put(typBytes);
    written = out.written();
    if (varTyp > 5) {
        status = kVarTypeRefused;
        return kLevelRefused;
    }
    const std::size_t size = kElementSize[varTyp];
    // srcLength does not count the length word, hence the 2. With srcLength 10 and 2-byte elements
    // the loop runs from 4 to 12 and sends four; the source's real size limits it as well.
    const std::size_t end = std::min<std::size_t>(std::size_t{srcLength} + 2, src.size());
    std::array<std::uint8_t, 8> element{};
    for (std::size_t at = 4; at + size <= end; at += size) {
        moveNumber(&src[at], element.data(), size, kToScale, inmo);
        // The first element that does not fit ends the text, so it never closes with part of a
        // number.
        if (!out.put(std::span(element).first(size))) break;
    }
    written = out.written();
    return 0;
}

std::uint16_t lsvvstToRecord(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, std::uint16_t& written,
                             std::uint8_t inmo, std::uint16_t& status, const TraceLine& trace) {
    if (trace) trace("qtr_lsvvst: mode = QT2HOST.\n");
    EscapedIn in(src);
    std::uint16_t varTyp = 0;
    if (in.remaining() >= 2) {
        std::array<std::uint8_t, 2> typ{};
        typ[0] = in.next();
        // remaining counts characters, not decoded bytes: "@01" has three but yields one byte, so
        // the end is tested again before the second.
        typ[1] = in.atEnd() ? 0 : in.next();
        varTyp = swap16(static_cast<std::uint16_t>(typ[0] | typ[1] << 8), QT2HOST, inmo);
        if (trace) trace(format("qtr_lsvvst: varall.varTyp=%hd\n", static_cast<short>(varTyp)));
    }
    if (trace) trace(format("qtr_lsvvst: rlen=%hd\n", static_cast<short>(in.remaining())));
    written = 0;
    if (varTyp > 5) {
        status = kVarTypeRefused;
        return kLevelRefused;
    }
    if (dst.size() < 4) return 0;
    const std::size_t size = kElementSize[varTyp];
    // Elements start behind the two header words, which are written last because the length is
    // known only then.
    std::size_t pos = 4;
    std::array<std::uint8_t, 8> element{};
    // Stops at the limit for the sub-type even when more text follows.
    for (std::size_t n = 0; n < kTextLimit[varTyp] && !in.atEnd(); ++n) {
        std::size_t got = 0;
        while (got < size && !in.atEnd()) element[got++] = in.next();
        if (got < size || pos + size > dst.size()) break;  // only whole elements are stored
        moveNumber(element.data(), &dst[pos], size, QT2HOST, inmo);
        pos += size;
    }
    // The length word does not count itself, while written does: two 4-byte elements end at 12,
    // giving length 10 and written 12.
    writeLe16(dst, 0, static_cast<std::uint16_t>(pos - 2));
    writeLe16(dst, 2, varTyp);
    written = static_cast<std::uint16_t>(pos);
    return 0;
}

// The 13 characters of an "ECO1" code in the other layout.
std::array<std::uint8_t, 13> oldToNew(std::span<const std::uint8_t> v) {
    std::array<std::uint8_t, 13> o{};
    o[0] = '0';
    // The last two characters move in front of the ten: "0ABCDEFGHIJ12" becomes "012ABCDEFGHIJ".
    // newToOld undoes exactly this, and both need 13 bytes of input.
    std::copy_n(&v[11], 2, &o[1]);
    std::copy_n(&v[1], 10, &o[3]);
    return o;
}
std::array<std::uint8_t, 13> newToOld(std::span<const std::uint8_t> v) {
    std::array<std::uint8_t, 13> o{};
    o[0] = '0';
    std::copy_n(&v[3], 10, &o[1]);
    std::copy_n(&v[1], 2, &o[11]);
    return o;
}

}  // namespace

std::uint16_t vardata_conv(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, std::uint16_t& written,
                           Direction direction) {
    written = 0;
    if (direction == kToScale) {
        EscapedOut out(dst);
        // Sending byte by byte makes each escape a piece of its own, so the text stops before the
        // first byte that no longer fits.
        for (std::size_t i = 0; i < src.size() && out.put(src.subspan(i, 1)); ++i) {
        }
        written = out.written();
        return 0;
    }
    EscapedIn in(src);
    std::size_t pos = 0;
    while (!in.atEnd() && pos < dst.size()) dst[pos++] = in.next();
    written = static_cast<std::uint16_t>(pos);
    return 0;
}

std::uint16_t qtr_lsvvst(std::span<const std::uint8_t> src, std::uint16_t srcLength, std::span<std::uint8_t> dst,
                         std::uint16_t& written, Direction direction, std::uint8_t inmo, std::uint16_t& status,
                         const TraceLine& trace) {
    written = 0;
    // srcLength goes along uncut because lsvvstToText adds the length word to it; the other
    // direction takes it as the size of the text.
    if (direction == kToScale) return lsvvstToText(src, srcLength, dst, written, inmo, status);
    return lsvvstToRecord(src.first(std::min<std::size_t>(srcLength, src.size())), dst, written, inmo, status, trace);
}

std::uint16_t array_conv(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, std::uint16_t fieldLength,
                         Direction direction, std::uint8_t inmo, char scaleType, std::uint16_t& status) {
    // The smallest of the three sizes bounds reads and writes alike, so the rest of the function
    // checks only against field.
    const std::size_t field = std::min({std::size_t{fieldLength}, src.size(), dst.size()});
    if (field < 2) return 0;
    const std::uint16_t length = swap16(readLe16(src, 0), direction, inmo);
    // pcLength and pcTyp hold the values in the PC's order for either direction. Decisions are
    // made on them, while the destination gets the converted words.
    const std::uint16_t pcLength = direction == kToScale ? readLe16(src, 0) : length;
    if (direction == kToScale && pcLength == 0) return 0;  // the block keeps its zeros
    const std::uint16_t varTyp = field >= 4 ? swap16(readLe16(src, 2), direction, inmo) : 0;
    const std::uint16_t pcTyp = direction == kToScale ? readLe16(src, 2) : varTyp;
    if (pcLength != 0 && pcTyp > 5) {
        status = kVarTypeRefused;
        return kLevelRefused;
    }
    writeLe16(dst, 0, length);
    // A received length of 0 is stored as such, and nothing behind the length word is touched.
    if (pcLength == 0) return 0;
    if (field < 4) return 0;
    writeLe16(dst, 2, varTyp);
    // Single bytes have no order to change, so the whole field is copied, whatever the length word
    // says.
    if (pcTyp == 0) {
        std::copy(src.begin() + 4, src.begin() + static_cast<std::ptrdiff_t>(field), dst.begin() + 4);
        return 0;
    }
    const std::size_t size = kElementSize[pcTyp];
    // The binary form counts the sub-type into the elements on the way out.
    const int counted = direction == kToScale ? pcLength : pcLength - 2;
    const std::size_t limit = (scaleType == 'S' ? kBinaryLimitS : kBinaryLimitOther)[pcTyp];
    const std::size_t count = std::min<std::size_t>(counted > 0 ? static_cast<std::size_t>(counted) / size : 0, limit);
    std::size_t at = 4;
    // The field size ends the loop too, so a length word larger than the field cannot lead past
    // it.
    for (std::size_t n = 0; n < count && at + size <= field; ++n, at += size)
        moveNumber(&src[at], &dst[at], size, direction, inmo);
    return 0;
}

std::uint16_t num_conv(std::uint16_t headerVersion, std::uint16_t scaleVersion, std::span<const std::uint8_t> src,
                       std::span<std::uint8_t> dst, std::uint16_t length, Direction direction, std::uint16_t& written) {
    written = 0;
    if (direction == QT2HOST) {
        if (length == 0) return 0;
        // The first 13 bytes are cleared so that a shorter code leaves no tail of an earlier one;
        // a length of 0 returns before this and changes nothing.
        std::fill_n(dst.begin(), std::min<std::size_t>(13, dst.size()), 0);
    }
    std::span<const std::uint8_t> value = src.first(std::min<std::size_t>(length, src.size()));
    const bool oldScale = scaleVersion < 250;
    // Only a full code with a leading '0' is rearranged, and only when file and scale differ in
    // layout: header version 250 with a scale below 250, or 200 with a newer one.
    const bool rearranged = value.size() >= 13 && value[0] == '0' &&
                            ((oldScale && headerVersion == 250) || (!oldScale && headerVersion == 200));
    if (rearranged) {
        // Received from an old scale into a new file, or sent from an old
        // file to a new scale: old layout to new, and the other way round.
        const bool toNew = (direction == QT2HOST) == oldScale;
        const std::array<std::uint8_t, 13> code = toNew ? oldToNew(value) : newToOld(value);
        const std::size_t n = std::min(code.size(), dst.size());
        std::copy_n(code.begin(), n, dst.begin());
        written = static_cast<std::uint16_t>(n);
        return 0;
    }
    if (direction == QT2HOST) {
        // As text: up to the value's first zero byte.
        const auto zero = std::find(value.begin(), value.end(), 0);
        value = value.first(static_cast<std::size_t>(zero - value.begin()));
    }
    // Only received values end at a zero byte; values being sent keep theirs and count them in
    // written.
    const std::size_t n = std::min(value.size(), dst.size());
    std::copy_n(value.begin(), n, dst.begin());
    written = static_cast<std::uint16_t>(n);
    return 0;
}

}  // namespace tables
