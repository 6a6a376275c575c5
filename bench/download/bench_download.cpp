// Software download throughput in blocks per second against one simulated
// scale on loopback, clean and with 1 % of the acknowledgements lost. The
// engine runs FlashDownload, the block loop of "-SOFTUPD=" (record 244 is
// written untimed before every round), on a clock that serves the scale
// whenever it is read, so a lost acknowledgement's four seconds pass at
// once; the figures count wall time only, and the lossy run also shows what
// the four-second waits would add on a real clock.
//
// The floor does the same block exchange without the engine: it reads the
// file in 1024-byte pieces, builds each block with the same codec, sends it
// on a port tied to its acker, which takes the block and answers the 3-byte
// acknowledgement (losing the same share), reads the acknowledgement, sends
// the block again when it was lost, and sends the "<FLASH> BlockNo" report
// datagram per block as the engine does. Engine and floor run in
// alternating rounds; medians, wall time.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/interleaved.h"
#include "engine/connections.h"
#include "engine/engine.h"
#include "engine/net_map_read.h"
#include "engine/soft_download.h"
#include "kqsim/kqsim.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/download_block.h"

namespace {

constexpr int kRounds = 7;
constexpr int kBlocks = 1000;
constexpr int kLoseEvery = 100;  // 1 %

std::unique_ptr<kqsim::Network> startNetwork() {
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 250);
    for (int attempt = 0; attempt < 20; ++attempt) {
        kqsim::Options o;
        o.baseAddress = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + ".0";
        auto net = std::make_unique<kqsim::Network>(o);
        if (net->startDriven()) return net;
    }
    std::fprintf(stderr, "bench_download: no loopback block free\n");
    std::exit(1);
}

std::string fileBytes() {
    std::string s(kBlocks * records::kDownloadBlockData, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

class RawFloor {
public:
    RawFloor(const kqsim::Network& net, const engine::Engine& e) {
        const platform::Ipv4 base = platform::inetAddr(net.baseAddress());
        m_acker = platform::UdpPort::open({(base & 0x00FFFFFFu) | 251u << 24, 0});
        m_sender = platform::UdpPort::open();
        m_sender.connect(m_acker.localEndpoint());
        m_report = platform::UdpPort::open();
        m_trace = e.report.destination;
        m_reporting = e.report.socket.valid();
    }

    // The blocks sent, repeats included.
    int send(const std::string& path, int loseEvery) {
        platform::File file = platform::File::open(path, "rb");
        const std::int64_t size = file.size();
        int sent = 0;
        for (std::int64_t b = 0;; ++b) {
            const std::string piece = file.read(records::kDownloadBlockData);
            if (piece.empty()) break;
            const auto number = static_cast<std::int16_t>(b);
            const std::vector<std::uint8_t> block = records::buildDownloadBlock(number, platform::asBytes(piece));
            for (bool done = false; !done;) {
                m_sender.sendTo(block, m_acker.localEndpoint());
                ++sent;
                ack(loseEvery);
                std::array<std::uint8_t, records::kDownloadAckSize> answer{};
                // Nothing waiting: the acknowledgement was lost, and the
                // wait for it ends at once as the engine's does here.
                const auto r = m_sender.receiveFrom(answer, nullptr, platform::Deadline::now());
                done = r.ok() && r.bytes == answer.size() && answer[0] == records::kDownloadAck &&
                       static_cast<std::int16_t>(answer[1] | answer[2] << 8) >= number;
            }
            volatile std::int64_t percent = engine::downloadPercent(b, size);
            (void)percent;
            if (m_reporting) {
                char line[64];
                const int n = std::snprintf(line, sizeof line, "<FLASH> BlockNo : %d OK\r\n", static_cast<int>(b + 1));
                m_report.sendTo(platform::asBytes(std::string_view(line, static_cast<std::size_t>(n))), m_trace);
            }
        }
        return sent;
    }

private:
    void ack(int loseEvery) {
        std::array<std::uint8_t, records::kDownloadBlockSize> in{};
        platform::Endpoint from;
        const auto r = m_acker.receiveFrom(in, &from, platform::Deadline::now());
        if (!r.ok()) return;
        const auto block = records::readDownloadBlock(std::span(in).first(r.bytes));
        if (!block) return;
        if (loseEvery > 0 && ++m_received % loseEvery == 0) return;
        m_acker.sendTo(records::buildDownloadAck(records::kDownloadAck, block->number), from);
    }

    platform::UdpPort m_acker;
    platform::UdpPort m_sender;
    platform::UdpPort m_report;
    platform::Endpoint m_trace;
    bool m_reporting = false;
    int m_received = 0;
};

}  // namespace

int main() {
    if (platform::getEnv("VELA_KQ_PORT").empty()) platform::setEnv("VELA_KQ_PORT", "21010");
    if (platform::getEnv("VELA_KQ_DLPORT").empty()) platform::setEnv("VELA_KQ_DLPORT", "25001");
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("bench_download_" + std::to_string(std::random_device{}()))).string();
    std::filesystem::create_directories(folder);
    const std::string path = platform::joinPath(folder, "scale.app");
    platform::writeFile(path, fileBytes());

    auto net = startNetwork();
    // Each reading of the clock serves the scale and moves four seconds on:
    // an acknowledgement that is not there when the wait begins is lost.
    kqsim::DrivingClock clock(*net, engine::kDownloadAckWaitMs);
    platform::ScopedClock use(clock);
    engine::Engine e;
    if (engine::OpenTcp(e, "I" + net->baseAddress() + ";M0;X0") != 0) {
        std::fprintf(stderr, "bench_download: open failed\n");
        return 1;
    }
    e.config.data_folder = folder;
    RawFloor floor(*net, e);
    const std::string address = net->downloadAddress(1);

    std::printf("%d blocks of 1024 bytes (%d KiB) to one scale\n", kBlocks, kBlocks);
    for (int loseEvery : {0, kLoseEvery}) {
        net->setFaults(1, {.download = {.loseEvery = loseEvery}});
        const int before = net->counters(1).downloadBlocks;
        int engineRounds = 0;
        const bench::Interleaved r = bench::interleave(
            kRounds, 1,
            [&] {
                engine::FlashDownload(e, path, address);
                ++engineRounds;
            },
            [&] { floor.send(path, loseEvery); },
            [&] { engine::WriteId244(e, 1, 1); });
        const double repeats = static_cast<double>(net->counters(1).downloadBlocks - before) / engineRounds - kBlocks;
        std::printf("%-22s engine %7.0f blocks/s    floor %7.0f blocks/s    engine/floor %.2f",
                    loseEvery ? "1 % acks lost:" : "clean:", kBlocks * 1e6 / r.engineUs, kBlocks * 1e6 / r.floorUs,
                    r.ratio());
        if (loseEvery) {
            std::printf("    (%.0f repeats a run; with the 4 s waits on a real clock %.0f blocks/s)", repeats,
                        kBlocks / (r.engineUs / 1e6 + repeats * engine::kDownloadAckWaitMs / 1000.0));
        }
        std::printf("\n");
        // One more run, untimed: the scale holds the whole file after it.
        engine::WriteId244(e, 1, 1);
        engine::FlashDownload(e, path, address);
        if (net->downloadBytes(1).size() != static_cast<std::size_t>(kBlocks) * records::kDownloadBlockData) {
            std::fprintf(stderr, "bench_download: the scale did not take the whole file\n");
            return 1;
        }
    }
    engine::CloseTcp(e);
    std::filesystem::remove_all(folder);
    return 0;
}
