/*
 * Plays a scale's side of the software download over UDP. openDownload binds two sockets, the
 * scale's own port and a second address used only for the foreign acknowledgement. Blocks are
 * taken after startDownload has armed the state; serveDownload then handles one datagram per call,
 * appends the block if it is the one waited for, and answers with an acknowledgement or a refusal.
 * The configured fault may drop, misaddress or alter that answer, and the state in Download
 * carries over between calls.
 */
#include "download.h"

#include <array>

#include "records/download_block.h"

namespace kqsim::detail {
namespace {

// The foreign acknowledgement's source: the block's address 254, or 253
// when the scale itself sits at 254.
platform::Ipv4 strangerAddress(platform::Ipv4 scale) {
    const std::uint8_t last = platform::lastOctet(scale) == 254 ? 253 : 254;
    return (scale & 0x00FFFFFFu) | static_cast<platform::Ipv4>(last) << 24;
}

void send(platform::UdpPort& from, std::uint8_t code, std::int16_t number, const platform::Endpoint& to,
          Counters& counters) {
    const auto ack = records::buildDownloadAck(code, number);
    from.sendTo(ack, to);
    ++counters.downloadAcks;
}

}  // namespace

bool openDownload(Download& d, const platform::Endpoint& at, std::string& error) {
    int err = 0;
    d.port = platform::UdpPort::open(at, {.reuseAddress = true}, &err);
    if (d.port.valid()) d.stranger = platform::UdpPort::open({strangerAddress(at.address), 0}, {}, &err);
    if (!d.port.valid() || !d.stranger.valid()) {
        error = "cannot bind the download port " + platform::formatIpv4(at.address) + ":" + std::to_string(at.port) +
                " (errno " + std::to_string(err) + ")";
        return false;
    }
    return true;
}

void closeDownload(Download& d) {
    d.port.close();
    d.stranger.close();
}

void startDownload(Download& d) {
    d.started = true;
    d.next = 0;
    d.bytes.clear();
    d.received = 0;
}

void resetDownloadFaults(Download& d) { d.faultHits = 0; }

void serveDownload(Download& d, const DownloadFaults& faults, Counters& counters) {
    std::array<std::uint8_t, records::kDownloadBlockSize + 64> buf{};
    platform::Endpoint from;
    const auto r = d.port.receiveFrom(buf, &from, platform::Deadline::now());
    if (!r.ok() || !d.started) return;  // no download was announced: the block is not taken
    const auto block = records::readDownloadBlock(std::span(buf).first(r.bytes));
    if (!block) return;
    ++counters.downloadBlocks;
    ++d.received;
    const std::int16_t b = block->number;

    DownloadFault fault = DownloadFault::None;
    if (faults.fault != DownloadFault::None && b == faults.block && d.faultHits < faults.times) {
        fault = faults.fault;
        ++d.faultHits;
    }
    // Before the first block next is 0, so a refusal names block -1.
    const auto held = static_cast<std::int16_t>(d.next - 1);
    if (fault == DownloadFault::Nak || b > d.next) {
        // Refused, or a block after a gap: the scale names the last block it holds.
        send(d.port, records::kDownloadNak, held, from, counters);
        return;
    }
    // Kept before the loss faults are looked at: a block whose acknowledgement is lost is already
    // stored, and its repeat must not be appended again.
    if (b == d.next) {
        d.bytes.insert(d.bytes.end(), block->data.begin(), block->data.end());
        ++d.next;
    }
    // A block repeated (b below next) is acknowledged again, not kept twice.
    if (fault == DownloadFault::LostAck) return;
    // With loseEvery 3, the third, sixth and ninth blocks received go unanswered, repeats
    // included.
    if (faults.loseEvery > 0 && d.received % faults.loseEvery == 0) return;
    if (fault == DownloadFault::ForeignAck) {
        send(d.stranger, records::kDownloadAck, b, from, counters);
        return;
    }
    if (fault == DownloadFault::WrongBlockNumber) {
        send(d.port, records::kDownloadAck, static_cast<std::int16_t>(b - 1), from, counters);
    }
    send(d.port, records::kDownloadAck, b, from, counters);
}

}  // namespace kqsim::detail
