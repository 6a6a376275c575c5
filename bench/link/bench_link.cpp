// The scale link against kqsim on loopback. Every figure of the engine
// stands beside its floor, a raw-socket client doing the same exchange the
// same way (no engine): frame out, frame in, and the report datagram the
// engine sends after each read or write; merged reads and writes keep the
// engine's window of eight and its pause per round (1 ms for a merged read,
// 2 ms for a write), which paces a real scale. Engine and floor run in
// alternating rounds of the same run; the figures are medians, wall time.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"
#include "bench/loopback_network.h"
#include "bench/raw_scale_client.h"
#include "engine/connections.h"
#include "engine/engine.h"
#include "engine/report_channel.h"
#include "engine/request_protocol.h"
#include "engine/tcp_link.h"
#include "kqsim/kqsim.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/net.h"
#include "platform/process.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using records::Telegram;

constexpr int kRounds = 7;
// The report lines the engine sends as datagrams after a read or write.
constexpr const char* kReadsLine = "<DATA READS> Kennung: %d\r\n";
constexpr const char* kReadvLine = "<DATA READV> Kennung: %d\r\n";
constexpr const char* kWriteLine = "<DATA WRITE> Kennung: %d\r\n";

std::unique_ptr<kqsim::Network> startNetwork(int scales, int records) {
    return bench::startLoopbackNetwork(
        {.scales = scales},
        [=](kqsim::Network& net) {
            for (int n = 1; n <= scales; ++n) {
                for (int k = 1; k <= records; ++k) {
                    kqsim::Record r{206, 1, std::vector<std::uint8_t>(60, 0x20)};
                    r.data[0] = static_cast<std::uint8_t>(k);
                    r.data[1] = static_cast<std::uint8_t>(k >> 8);
                    net.putRecord(n, r);
                }
            }
        },
        "bench_link");
}

Telegram readRequest(std::uint16_t steu, std::uint16_t key) {
    Telegram t;
    t.Ken = 206;
    t.Steu = steu;
    t.Abt = 1;
    t.Len = 2;
    t.Data[0] = static_cast<std::uint8_t>(key);
    t.Data[1] = static_cast<std::uint8_t>(key >> 8);
    return t;
}

std::uint16_t keyOf(const Telegram& t) { return static_cast<std::uint16_t>(t.Data[0] | t.Data[1] << 8); }

// The engine's first/next walk through the store: each call one read.
struct EngineWalk {
    engine::Engine& e;
    int mode;
    std::uint16_t key = 0;
    void operator()() {
        Telegram req = readRequest(key == 0 ? 3 : 5, key);
        Telegram out;
        key = engine::LeseDaten(e, req, out, mode) <= 1 ? keyOf(out) : 0;
    }
};

// The floor: the same walk on raw sockets to the scales, the same report
// datagram after every read, and for a merged read the engine's window and
// pause per round.
struct RawWalk {
    bench::RawScaleClient& client;
    std::uint32_t pauseMs;
    const char* reportFormat;
    std::uint16_t key = 0;
    void operator()() {
        Telegram req = readRequest(key == 0 ? 3 : 5, key);
        req.DID = 1;
        Telegram answer;
        key = client.exchange(req, pauseMs, reportFormat, answer) ? keyOf(answer) : 0;
    }
};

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
void open(engine::Engine& e, const kqsim::Network& net) {
    if (engine::OpenTcp(e, "I" + net.baseAddress() + ";M0;X0") != 0) {
        std::fprintf(stderr, "bench_link: open failed\n");
        std::exit(1);
    }
}

void close(engine::Engine& e) {
    platform::FakeClock quick;
    platform::ScopedClock use(quick);
    engine::CloseTcp(e);
}

void print(const char* what, const bench::Interleaved& r, bool asRate) {
    if (asRate) {
        std::printf("%-34s engine %8.0f/s    floor %8.0f/s    engine/floor %.2f\n", what, 1e6 / r.engineUs,
                    1e6 / r.floorUs, r.ratio());
    } else {
        std::printf("%-34s engine %8.2f ms     floor %8.2f ms     engine/floor %.2f\n", what, r.engineUs / 1000,
                    r.floorUs / 1000, r.ratio());
    }
}

}  // namespace

int main() {
    // No privilege needed to listen.
    if (platform::getEnv("VELA_KQ_PORT").empty()) platform::setEnv("VELA_KQ_PORT", "21010");
    engine::Engine e;
    {
        auto net = startNetwork(1, 400);
        open(e, *net);
        bench::RawScaleClient raw(*net, 1, e);
        print("first/next reads, 1 scale, single",
              bench::interleave(kRounds, 400, EngineWalk{e, 0}, RawWalk{raw, 0, kReadsLine}), true);
        print("first/next reads, 1 scale, merged",
              bench::interleave(kRounds, 200, EngineWalk{e, 1}, RawWalk{raw, 1, kReadvLine}), true);
        close(e);
    }
    {
        auto net = startNetwork(8, 200);
        open(e, *net);
        bench::RawScaleClient raw(*net, 8, e);
        print("merged reads, 8 scales", bench::interleave(kRounds, 30, EngineWalk{e, 1}, RawWalk{raw, 1, kReadvLine}),
              true);
        close(e);
    }
    {
        auto net = startNetwork(63, 0);
        open(e, *net);
        bench::RawScaleClient raw(*net, 63, e);
        Telegram write = readRequest(0, 7);
        write.Len = 60;
        print("write to 63 scales",
              bench::interleave(
                  kRounds, 3, [&] { engine::RememberAndWrite(e, write); },
                  [&] {
                      Telegram answer;
                      raw.exchange(write, 2, kWriteLine, answer);
                  }),
              false);
        close(e);
    }
    {
        auto net = startNetwork(1, 0);
        open(e, *net);
        net->setFaults(1, {.silent = true});
        FastClock fast;
        platform::ScopedClock use(fast);
        Telegram req = readRequest(2, 0);
        req.DID = 1;
        engine::SendRequest(e, req);
        const std::clock_t cpu0 = std::clock();
        const auto start = SteadyClock::now();
        Telegram answer;
        const int r = engine::TcpReadFrame(e, answer);
        const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
        const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        std::printf(
            "silent scale, answer wait:         result %d after %.2f s real (55 s on the engine's clock), "
            "CPU %.3f s (%.1f%%)\n",
            r, wall, cpu, 100.0 * cpu / wall);
    }
    close(e);
    return 0;
}
