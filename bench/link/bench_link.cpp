// Scale link throughput against kqsim on loopback, in one run of well under
// a minute. Every figure of the engine is printed beside the same exchange
// done by a minimal raw-socket client (no engine) as the floor.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "engine/connections.h"
#include "engine/engine.h"
#include "engine/request_protocol.h"
#include "engine/tcp_link.h"
#include "kqsim/kqsim.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/env.h"
#include "platform/process.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The engine of this run.
engine::Engine& bench() {
    static engine::Engine e;
    return e;
}
constexpr double kRunSeconds = 1.5;

std::unique_ptr<kqsim::Network> startNetwork(int scales, int records) {
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        kqsim::Options o;
        o.baseAddress = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + ".0";
        o.scales = scales;
        auto net = std::make_unique<kqsim::Network>(o);
        for (int n = 1; n <= scales; ++n) {
            for (int k = 1; k <= records; ++k) {
                kqsim::Record r{206, 1, std::vector<std::uint8_t>(60, 0x20)};
                r.data[0] = static_cast<std::uint8_t>(k);
                r.data[1] = static_cast<std::uint8_t>(k >> 8);
                net->putRecord(n, r);
            }
        }
        if (net->start()) return net;
    }
    std::fprintf(stderr, "bench_link: no loopback block free\n");
    std::exit(1);
}

double seconds(SteadyClock::time_point since) { return std::chrono::duration<double>(SteadyClock::now() - since).count(); }

records::Telegram readRequest(std::uint16_t steu, std::uint16_t key) {
    records::Telegram t;
    t.Ken = 206;
    t.Steu = steu;
    t.Abt = 1;
    t.Len = 2;
    t.Data[0] = static_cast<std::uint8_t>(key);
    t.Data[1] = static_cast<std::uint8_t>(key >> 8);
    return t;
}

// First/next walk through the store with the engine's read; reads per second.
double engineReads(int mode) {
    int reads = 0;
    const auto start = SteadyClock::now();
    while (seconds(start) < kRunSeconds) {
        records::Telegram req = readRequest(3, 0);
        records::Telegram out;
        while (engine::LeseDaten(bench(), req, out, mode) <= 1 && seconds(start) < kRunSeconds) {
            ++reads;
            req = readRequest(5, static_cast<std::uint16_t>(out.Data[0] | out.Data[1] << 8));
        }
    }
    return reads / seconds(start);
}

// The same walk by a raw client: frame out, frame in, to `scales` scales.
double rawReads(const kqsim::Network& net, int scales) {
    std::vector<platform::TcpSocket> sockets;
    for (int n = 1; n <= scales; ++n) {
        sockets.push_back(platform::TcpSocket::create({.noDelay = true}));
        sockets.back().connect({platform::inetAddr(net.address(n)), net.port(n)}, platform::Deadline::in(1000));
    }
    int reads = 0;
    std::uint16_t key = 0;
    records::TcpFrame frame{}, in{};
    const auto start = SteadyClock::now();
    while (seconds(start) < kRunSeconds) {
        records::Telegram req = readRequest(key == 0 ? 3 : 5, key);
        req.DID = 1;
        records::buildRequestFrame(req, frame);
        for (auto& s : sockets) s.write(frame, platform::Deadline::in(1000));
        records::Telegram answer;
        for (auto& s : sockets) {
            std::size_t got = 0;
            while (got < in.size()) {
                const auto r = s.read(std::span(in).subspan(got), platform::Deadline::in(1000));
                if (!r.ok()) return 0;
                got += r.bytes;
            }
            std::uint8_t network = 0;
            records::readAnswerFrame(in, network, answer);
        }
        ++reads;
        key = answer.status() == 0 ? static_cast<std::uint16_t>(answer.Data[0] | answer.Data[1] << 8) : 0;
    }
    return reads / seconds(start);
}

// Milliseconds run 27.5 times faster than real time: the 55-second answer
// wait passes in two real seconds, spent the way the engine spends it.
class FastClock : public platform::Clock {
public:
    std::uint64_t millis() override {
        return static_cast<std::uint64_t>(
            std::chrono::duration<double, std::milli>(SteadyClock::now() - m_start).count() * 27.5);
    }
    std::int64_t seconds() override { return static_cast<std::int64_t>(millis() / 1000); }
    platform::LocalTime localNow() override { return platform::toLocalTime(seconds()); }
    void sleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / 27)); }

private:
    SteadyClock::time_point m_start = SteadyClock::now();
};

// Log level 0: the link's per-frame report lines stay off, as in daily use.
void open(const kqsim::Network& net) {
    if (engine::OpenTcp(bench(), "I" + net.baseAddress() + ";M0;X0") != 0) {
        std::fprintf(stderr, "bench_link: open failed\n");
        std::exit(1);
    }
}

void close() {
    platform::FakeClock quick;
    platform::ScopedClock use(quick);
    engine::CloseTcp(bench());
}

}  // namespace

int main() {
    if (platform::getEnv("VELA_KQ_PORT").empty()) platform::setEnv("VELA_KQ_PORT", "21010");  // no privilege needed to listen
    std::printf("(the merged read and the write keep their 1 and 2 ms pause per loop round, which paces a\n"
                " real scale: one frame leaves per round, so those loops are bound by the pauses, not the link)\n");
    {
        auto net = startNetwork(1, 400);
        open(*net);
        const double single = engineReads(0);
        const double merged1 = engineReads(1);
        const double floor = rawReads(*net, 1);
        std::printf("first/next reads, 1 scale:   single %8.0f/s  merged %8.0f/s  raw floor %8.0f/s  (engine/floor %.2f, %.2f)\n",
                    single, merged1, floor, single / floor, merged1 / floor);
        close();
    }
    {
        auto net = startNetwork(8, 200);
        open(*net);
        const double merged = engineReads(1);
        const double floor = rawReads(*net, 8);
        std::printf("merged reads, 8 scales:      engine %8.0f/s  raw floor %8.0f/s  (engine/floor %.2f)\n", merged, floor,
                    merged / floor);
        close();
    }
    {
        auto net = startNetwork(63, 0);
        open(*net);
        records::Telegram write = readRequest(0, 7);
        write.Len = 60;
        int writes = 0;
        const auto start = SteadyClock::now();
        while (seconds(start) < kRunSeconds) {
            if (engine::RememberAndWrite(bench(), write) != 0) break;
            ++writes;
        }
        const double perWrite = seconds(start) / (writes ? writes : 1) * 1000.0;
        const double floor = rawReads(*net, 63);
        std::printf("write to 63 scales:          engine %8.2f ms/write  raw floor %8.2f ms/exchange (engine/floor %.2f)\n",
                    perWrite, 1000.0 / floor, perWrite / (1000.0 / floor));
        close();
    }
    {
        auto net = startNetwork(1, 0);
        open(*net);
        net->setFaults(1, {.silent = true});
        FastClock fast;
        platform::ScopedClock use(fast);
        records::Telegram req = readRequest(2, 0);
        req.DID = 1;
        engine::SendRequest(bench(), req);
        const std::clock_t cpu0 = std::clock();
        const auto start = SteadyClock::now();
        records::Telegram answer;
        const int r = engine::TcpReadFrame(bench(), answer);
        const double wall = seconds(start);
        const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        std::printf("silent scale, answer wait:   result %d after %.2f s real (55 s on the engine's clock), CPU %.3f s (%.1f%%)\n",
                    r, wall, cpu, 100.0 * cpu / wall);
    }
    close();
    return 0;
}
