#include "records/download_block.h"

#include <algorithm>
#include <string>

#include "platform/bytes.h"
#include "platform/numconv.h"
#include "platform/process.h"

namespace records {

std::uint16_t downloadPort() {
    const std::string env = platform::getEnv("VELA_KQ_DLPORT");
    if (!env.empty()) {
        const std::int32_t p = platform::atoi32(env);
        if (p > 0 && p < 65536) return static_cast<std::uint16_t>(p);
    }
    return kDefaultDownloadPort;
}

std::vector<std::uint8_t> buildDownloadBlock(std::int16_t number, std::span<const std::uint8_t> data) {
    data = data.first(std::min(data.size(), kDownloadBlockData));
    std::vector<std::uint8_t> block(kDownloadBlockHead + data.size());
    platform::ByteWriter w(block);
    w.u16le(static_cast<std::uint16_t>(number));
    w.bytes(data);
    return block;
}

std::optional<DownloadBlock> readDownloadBlock(std::span<const std::uint8_t> datagram) {
    platform::ByteReader r(datagram);
    DownloadBlock b;
    b.number = r.i16le();
    if (!r.ok()) return std::nullopt;
    b.data = datagram.subspan(kDownloadBlockHead);
    return b;
}

std::array<std::uint8_t, kDownloadAckSize> buildDownloadAck(std::uint8_t code, std::int16_t number) {
    std::array<std::uint8_t, kDownloadAckSize> ack{};
    platform::ByteWriter w(ack);
    w.u8(code);
    w.u16le(static_cast<std::uint16_t>(number));
    return ack;
}

}  // namespace records
