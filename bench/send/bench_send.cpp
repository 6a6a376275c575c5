// VL2 lines per second through a file send against one simulated scale on
// loopback, at log level 1 and at log level 4. The floor does per line what
// the engine's road does, without the engine: it reads the line from the
// command file, converts it by the records codec, sends the frame and reads
// the answer on a raw socket in the write window's rounds (look for the
// answer, pause 2 ms), sends the report datagram, converts the answer to its line,
// writes it to the response file and pauses the 2 ms that pace the scales
// between two lines. Engine and floor run in alternating rounds; medians,
// wall time.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/interleaved.h"
#include "engine/connections.h"
#include "engine/engine.h"
#include "engine/file_send.h"
#include "engine/report_channel.h"
#include "kqsim/kqsim.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/vl2_codec.h"

namespace {

using records::Telegram;

constexpr int kRounds = 5;
constexpr int kLines = 200;

std::unique_ptr<kqsim::Network> startNetwork() {
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        kqsim::Options o;
        o.baseAddress = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + ".0";
        auto net = std::make_unique<kqsim::Network>(o);
        if (net->start()) return net;
    }
    std::fprintf(stderr, "bench_send: no loopback block free\n");
    std::exit(1);
}

// Label texts written to the scale, one per line (record 817, control 1).
std::string commandFile() {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "0008170001000100001Etikett%06d0042\n", i);
        text += line;
    }
    return text;
}

class RawFloor {
public:
    RawFloor(const kqsim::Network& net, const engine::Engine& e) {
        m_socket = platform::TcpSocket::create({.noDelay = true});
        m_socket.connect({platform::inetAddr(net.address(1)), net.port(1)}, platform::Deadline::in(1000));
        m_report = platform::UdpPort::open();
        m_trace = {platform::inetAddr(e.config.log_udpserver), engine::kTracePort};
    }

    void send(const std::string& commandPath, const std::string& responsePath) {
        platform::File in = platform::File::open(commandPath, "rt");
        platform::File out = platform::File::open(responsePath, "wt");
        while (std::optional<std::string> read = in.gets(1024)) {
            std::string line = *read;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            Telegram request;
            if (records::StmVl2ToBin(line, request) < 0) continue;
            request.DID = 1;
            request.Ger = 1;
            request.Class = 0x20;
            records::TcpFrame frame{};
            records::buildRequestFrame(request, frame);
            // The write window's rounds: send, look for the answer without
            // waiting, pause 2 ms, until the answer is in.
            m_socket.write(frame, platform::Deadline::in(1000));
            Telegram answer;
            for (bool in = false; !in;) {
                platform::Waitable* items[] = {&m_socket};
                bool ready[1] = {false};
                if (platform::waitReadable(items, ready, platform::Deadline::now()) > 0) {
                    if (!readFrame(answer)) return;
                    in = true;
                }
                platform::clock().sleepMs(2);
            }
            char report[64];
            std::snprintf(report, sizeof report, "<DATA WRITE> Kennung: %d\r\n", answer.Ken);
            m_report.sendTo(platform::asBytes(std::string_view(report)), m_trace);
            std::string answerLine;
            records::StmBinToVl2(answerLine, answer);
            out.write(answerLine + "\n");
            platform::clock().sleepMs(2);
        }
    }

private:
    bool readFrame(Telegram& answer) {
        records::TcpFrame in{};
        std::size_t got = 0;
        while (got < in.size()) {
            const auto r = m_socket.read(std::span(in).subspan(got), platform::Deadline::in(1000));
            if (!r.ok()) return false;
            got += r.bytes;
        }
        std::uint8_t network = 0;
        records::readAnswerFrame(in, network, answer);
        return true;
    }

    platform::TcpSocket m_socket;
    platform::UdpPort m_report;
    platform::Endpoint m_trace;
};

}  // namespace

int main() {
    if (platform::getEnv("VELA_KQ_PORT").empty()) platform::setEnv("VELA_KQ_PORT", "21010");
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("bench_send_" + std::to_string(std::random_device{}()))).string();
    std::filesystem::create_directories(folder);
    const std::string cmd = platform::joinPath(folder, "cmd.kqf");
    platform::writeFile(cmd, commandFile(), true);
    auto net = startNetwork();
    engine::Engine e;
    if (engine::OpenTcp(e, "I" + net->baseAddress() + ";M0;X0") != 0) {
        std::fprintf(stderr, "bench_send: open failed\n");
        return 1;
    }
    e.config.data_folder = folder;
    RawFloor floor(*net, e);
    std::printf("%d VL2 lines (record 817 writes) through a file send to one scale\n", kLines);
    for (std::uint8_t level : {1, 4}) {
        e.config.log_level = level;
        const bench::Interleaved r = bench::interleave(
            kRounds, 1, [&] { engine::kQSendDataFile(e, "-I" + cmd, "-O" + platform::joinPath(folder, "rsp.kqf")); },
            [&] { floor.send(cmd, platform::joinPath(folder, "floor.kqf")); });
        std::printf("log level %d:   engine %7.0f lines/s    floor %7.0f lines/s    engine/floor %.2f\n", level,
                    kLines * 1e6 / r.engineUs, kLines * 1e6 / r.floorUs, r.ratio());
    }
    {
        platform::FakeClock quick;
        platform::ScopedClock use(quick);
        engine::CloseTcp(e);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
