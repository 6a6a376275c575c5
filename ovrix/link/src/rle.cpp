/*
 * Packs bytes into run-length form and unpacks them again. A control byte, read as signed, of 0 or
 * more announces that many plus one literal bytes; a negative one, n, announces 1 - n copies of
 * the single byte after it. The span functions do the coding and advance the caller's write
 * position; the Block and buffer forms wrap them and turn an incomplete end into one overflow
 * status.
 */
#include "ovrix_link/rle.h"

#include <algorithm>

namespace ovrix::link {
namespace {

constexpr std::size_t kLongestLiteral = 126;
constexpr std::size_t kRunPositions = 127;  // a run of 129 bytes
constexpr std::size_t kRleBufCapacity = 32767;

// Positions from `p` on from which three equal bytes follow, at most 127:
// r positions are a run of r + 2 bytes.
std::size_t runAt(std::span<const std::uint8_t> in, std::size_t p) {
    // A pair gives 0 and stays in a literal; four equal bytes give 2, since three equal bytes
    // start at two places.
    std::size_t r = 0;
    while (r < kRunPositions && p + r + 2 < in.size() && in[p + r] == in[p + r + 1] && in[p + r] == in[p + r + 2]) ++r;
    return r;
}

template <typename Code>
Status withOutput(const Block& input, Block& output, std::vector<std::uint8_t>* allocation, Code code) {
    bool allocated = false;
    if (output.bufAddr == nullptr) {
        if (allocation == nullptr) return 1;
        allocation->assign(output.capacity, 0);
        output.bufAddr = allocation->data();
        allocated = true;
    }
    // Coding starts behind the bytes the block already counts as used. On failure a caller's own
    // buffer keeps what was written, with usedSize to match, while memory taken here is given
    // back.
    std::size_t used = output.usedSize;
    const RleEnd end = code(input.used(), output.room(), used);
    output.usedSize = static_cast<std::uint16_t>(used);
    if (end == RleEnd::Complete) return RET_OK;
    if (allocated) {
        allocation->clear();
        allocation->shrink_to_fit();
        output.bufAddr = nullptr;
        output.usedSize = 0;
    }
    return kRleOverflow;
}

}  // namespace

RleEnd rlePack(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t& used) {
    const std::size_t cap = out.size();
    std::size_t p = 0;
    std::size_t literalStart = 0;
    std::size_t literal = 0;
    auto writeLiteral = [&]() {
        // The test asks for two bytes more than the literal and its control byte take: 5 literal
        // bytes occupy 6 but need 8 free.
        if (used + 1 + literal + 2 > cap) return false;
        out[used++] = static_cast<std::uint8_t>(literal - 1);
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(literalStart), literal,
                    out.begin() + static_cast<std::ptrdiff_t>(used));
        used += literal;
        literal = 0;
        return true;
    };
    while (p < in.size()) {
        const std::size_t r = runAt(in, p);
        if (r > 0) {
            if (literal > 0 && !writeLiteral()) return RleEnd::Overflow;
            if (used + 2 + 1 > cap) return RleEnd::Overflow;
            // Five equal bytes give r = 3, so the control byte is -4 and rleUnpack restores 1 + 4
            // = 5. The longest run, r = 127, gives -128, the lowest signed byte.
            out[used++] = static_cast<std::uint8_t>(-static_cast<int>(r + 1));
            out[used++] = in[p];
            p += r + 2;
            continue;
        }
        if (literal == 0) literalStart = p;
        ++p;
        ++literal;
        if ((p == in.size() || literal == kLongestLiteral) && !writeLiteral()) return RleEnd::Overflow;
    }
    return RleEnd::Complete;
}

RleEnd rleUnpack(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t& used) {
    std::size_t k = 0;
    while (k < in.size()) {
        const auto n = static_cast<std::int8_t>(in[k]);
        if (n >= 0) {
            const std::size_t count = static_cast<std::size_t>(n) + 1;
            if (k + 1 + count > in.size()) return RleEnd::Truncated;
            if (used + count > out.size()) return RleEnd::Overflow;
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(k + 1), count,
                        out.begin() + static_cast<std::ptrdiff_t>(used));
            used += count;
            k += 1 + count;
        } else {
            const std::size_t count = static_cast<std::size_t>(1 - n);
            if (k + 1 >= in.size()) return RleEnd::Truncated;
            if (used + count > out.size()) return RleEnd::Overflow;
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(used), count, in[k + 1]);
            used += count;
            k += 2;
        }
    }
    return RleEnd::Complete;
}

Status rle_pack(const Block& input, Block& output, std::vector<std::uint8_t>* allocation) {
    return withOutput(input, output, allocation, rlePack);
}

Status rle_unpack(const Block& input, Block& output, std::vector<std::uint8_t>* allocation) {
    return withOutput(input, output, allocation, rleUnpack);
}

// length goes in as the number of input bytes and comes back as the packed size; on overflow it
// keeps its old value. The output limit makes the packed size fit 16 bits.
Status rle_pack_buf(std::uint16_t& length, std::span<std::uint8_t> output, std::span<const std::uint8_t> input) {
    std::size_t used = 0;
    const std::span<std::uint8_t> out = output.first(std::min(output.size(), kRleBufCapacity));
    if (rlePack(input.first(std::min<std::size_t>(length, input.size())), out, used) != RleEnd::Complete)
        return kRleOverflow;
    length = static_cast<std::uint16_t>(used);
    return RET_OK;
}

}  // namespace ovrix::link
