/*
 * Packs and unpacks the datagrams of a block download: a 16-bit little-endian number followed by
 * the data, and an acknowledgement made of a code byte and that number.
 */
#include "records/download_block.h"

#include <algorithm>

#include "platform/bytes.h"
#include "records/scale_link.h"

namespace records {

std::uint16_t downloadPort() { return portSetting("VELA_KQ_DLPORT", kDefaultDownloadPort); }

std::vector<std::uint8_t> buildDownloadBlock(std::int16_t number, std::span<const std::uint8_t> data) {
    // Data past kDownloadBlockData is dropped without a sign, so a caller with more has to split
    // it into blocks first.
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
    // This test has to come before subspan, whose offset must not pass the datagram's end.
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
