#include "cabinet/cab_mszip.h"

#include <zlib.h>

namespace cabinet {
namespace {

constexpr std::uint8_t kSignature[2] = {'C', 'K'};
// A raw stream (no zlib header), as MSZIP carries it, with the full 32 KiB window.
constexpr int kRawWindowBits = -15;

struct Deflater {
    z_stream z{};
    bool ok = false;
    Deflater() {
        ok = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ok) deflateEnd(&z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

}  // namespace

std::size_t mszipBound(std::size_t rawBytes) {
    Deflater d;
    // deflateBound of a raw stream, or zlib's stored-block worst case when
    // no stream could be made.
    const std::size_t bound =
        d.ok ? deflateBound(&d.z, static_cast<uLong>(rawBytes)) : rawBytes + 5 * (rawBytes / 16383 + 1) + 6;
    return sizeof kSignature + bound;
}

std::optional<std::vector<std::uint8_t>> mszipCompress(std::span<const std::uint8_t> raw) {
    Deflater d;
    if (!d.ok) return std::nullopt;
    std::vector<std::uint8_t> out(sizeof kSignature + deflateBound(&d.z, static_cast<uLong>(raw.size())));
    out[0] = kSignature[0];
    out[1] = kSignature[1];
    d.z.next_in = const_cast<Bytef*>(raw.data());
    d.z.avail_in = static_cast<uInt>(raw.size());
    d.z.next_out = out.data() + sizeof kSignature;
    d.z.avail_out = static_cast<uInt>(out.size() - sizeof kSignature);
    if (deflate(&d.z, Z_FINISH) != Z_STREAM_END) return std::nullopt;
    out.resize(out.size() - d.z.avail_out);
    return out;
}

}  // namespace cabinet
