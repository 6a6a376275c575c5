// Software download throughput in blocks per second against one simulated
// scale on loopback, clean and with 1 % of the acknowledgements lost.
//
//   engine: FlashDownload, the block loop of "-SOFTUPD=" (record 244 is
//           written untimed before every round of either side): the file
//           read in 1024-byte pieces, each built into a block by the
//           download codec and sent to the scale's download port on a
//           socket tied to it, its 3-byte acknowledgement awaited (up to
//           4 seconds), judged, and the block sent again when it was lost;
//           per block a progress report and the "<FLASH> BlockNo" report
//           datagram.
//   floor:  a raw sender doing the same against the same simulated scale
//           (kqsim), with no engine in between: the same pieces, the same
//           codec, a socket tied to the same port, the same wait for each
//           acknowledgement, the same judgement and repeats, and the same
//           report datagram per block.
//
// Both run on a clock that serves the simulated scale whenever it is read,
// so a lost acknowledgement's four seconds pass at once; the figures count
// wall time only, and the lossy run also shows what the four-second waits
// would add on a real clock. Engine and floor run in interleaved rounds;
// medians of 11, wall time; the ratio (the engine's rate over the floor's)
// is printed beside its goal of at least 0.9.
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/interleaved.h"
#include "bench/load_average.h"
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

constexpr int kRounds = 11;
constexpr int kBlocks = 1000;
constexpr int kLoseEvery = 100;  // 1 %
constexpr double kGoal = 0.9;    // the engine's rate at least this share of the floor's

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
    explicit RawFloor(const engine::Engine& e) {
        m_report = platform::UdpPort::open();
        m_trace = e.report.destination;
        m_reporting = e.report.socket.valid();
    }

    // Sends the file to the scale at `address`; false when a block went
    // unacknowledged through every try.
    bool send(const std::string& path, const std::string& address) {
        platform::File file = platform::File::open(path, "rb");
        const std::int64_t size = file.size();
        const platform::Endpoint to{platform::inetAddr(address), records::downloadPort()};
        platform::UdpPort port = platform::UdpPort::open();
        if (!port.valid() || port.connect(to) != 0) return false;
        for (std::int64_t b = 0;; ++b) {
            const std::string piece = file.read(records::kDownloadBlockData);
            if (piece.empty()) break;
            const auto number = static_cast<std::int16_t>(b);
            const std::vector<std::uint8_t> block = records::buildDownloadBlock(number, platform::asBytes(piece));
            if (!sendBlock(port, to, number, block)) return false;
            volatile std::int64_t percent = engine::downloadPercent(b, size);
            (void)percent;
            if (m_reporting) {
                char line[64];
                const int n = std::snprintf(line, sizeof line, "<FLASH> BlockNo : %d OK\r\n", static_cast<int>(b + 1));
                m_report.sendTo(platform::asBytes(std::string_view(line, static_cast<std::size_t>(n))), m_trace);
            }
        }
        return true;
    }

private:
    // As the engine: send, wait for the acknowledgement, send again when it
    // was lost, wait again without sending when it names an earlier block.
    static bool sendBlock(platform::UdpPort& port, const platform::Endpoint& to, std::int16_t number,
                          const std::vector<std::uint8_t>& block) {
        bool waitAgain = false;
        for (int attempt = 1; attempt <= engine::kDownloadTries; ++attempt) {
            if (!waitAgain && !port.sendTo(block, to).ok()) return false;
            waitAgain = false;
            if (!port.waitReadable(platform::Deadline::in(engine::kDownloadAckWaitMs))) continue;
            std::array<std::uint8_t, records::kDownloadAckSize> answer{};
            const platform::IoResult got = port.receiveFrom(answer, nullptr, platform::Deadline::now());
            if (!got.ok() || got.bytes != answer.size()) continue;
            if (static_cast<std::int16_t>(answer[1] | answer[2] << 8) >= number) return true;
            waitAgain = true;
        }
        return false;
    }

    platform::UdpPort m_report;
    platform::Endpoint m_trace;
    bool m_reporting = false;
};

}  // namespace

int main() {
    if (platform::getEnv("VELA_KQ_PORT").empty()) platform::setEnv("VELA_KQ_PORT", "21010");
    if (platform::getEnv("VELA_KQ_DLPORT").empty()) platform::setEnv("VELA_KQ_DLPORT", "25001");
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("bench_download_" + std::to_string(std::random_device{}())))
            .string();
    std::filesystem::create_directories(folder);
    const std::string path = platform::joinPath(folder, "scale.app");
    const std::string content = fileBytes();
    platform::writeFile(path, content);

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
    RawFloor floor(e);
    const std::string address = net->downloadAddress(1);

    std::printf("%d blocks of 1024 bytes (%d KiB) to one scale, median of %d interleaved rounds, wall time; %s\n",
                kBlocks, kBlocks, kRounds, bench::loadAverage().c_str());
    for (int loseEvery : {0, kLoseEvery}) {
        net->setFaults(1, {.download = {.loseEvery = loseEvery}});
        int engineRounds = 0, engineBlocks = 0;
        bool floorFailed = false;
        const bench::Interleaved r = bench::interleave(
            kRounds, 1,
            [&] {
                const int before = net->counters(1).downloadBlocks;
                engine::FlashDownload(e, path, address);
                engineBlocks += net->counters(1).downloadBlocks - before;
                ++engineRounds;
            },
            [&] { floorFailed = !floor.send(path, address) || floorFailed; }, [&] { engine::WriteId244(e, 1, 1); });
        if (floorFailed) {
            std::fprintf(stderr, "bench_download: the floor's download failed\n");
            return 1;
        }
        const double repeats = static_cast<double>(engineBlocks) / engineRounds - kBlocks;
        const double ratio = r.engineUs > 0 ? r.floorUs / r.engineUs : 0;
        std::printf("%-22s engine %7.0f blocks/s    floor %7.0f blocks/s    ratio %.2f (goal >= %.2f)%s",
                    loseEvery ? "1 % acks lost:" : "clean:", kBlocks * 1e6 / r.engineUs, kBlocks * 1e6 / r.floorUs,
                    ratio, kGoal, ratio >= kGoal ? "" : "   BELOW GOAL");
        if (loseEvery) {
            std::printf("    (%.0f repeats a run; with the 4 s waits on a real clock %.0f blocks/s)", repeats,
                        kBlocks / (r.engineUs / 1e6 + repeats * engine::kDownloadAckWaitMs / 1000.0));
        }
        std::printf("\n");
        // One more run of each, untimed: the scale holds the whole file after
        // either.
        for (const bool byEngine : {true, false}) {
            engine::WriteId244(e, 1, 1);
            if (byEngine)
                engine::FlashDownload(e, path, address);
            else
                floor.send(path, address);
            if (net->downloadBytes(1) != std::vector<std::uint8_t>(content.begin(), content.end())) {
                std::fprintf(stderr, "bench_download: the scale did not take the whole file from the %s\n",
                             byEngine ? "engine" : "floor");
                return 1;
            }
        }
    }
    std::printf("after the rounds: %s\n", bench::loadAverage().c_str());
    engine::CloseTcp(e);
    std::filesystem::remove_all(folder);
    return 0;
}
