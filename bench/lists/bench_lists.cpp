// Records per second of the article list "-CSVL=207" from 1 and from 10
// scales of 2,000 articles each. The floor walks the same table on raw
// sockets: the same first/next requests, the engine's window of eight and
// its 1 ms pause per round of a merged read (which paces a real scale), the
// report datagram after every read, and every answer turned into the same
// CSV row by the same records library. Engine and floor run in alternating
// rounds of the same run; the figures are medians, wall time.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/interleaved.h"
#include "bench/loopback_network.h"
#include "bench/raw_scale_client.h"
#include "engine/connections.h"
#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "kqsim/kqsim.h"
#include "kqsim/stores.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/process.h"
#include "records/field_routines.h"
#include "records/record_dict.h"
#include "records/vl2_codec.h"

namespace {

namespace fs = std::filesystem;
using records::Telegram;

constexpr int kArticles = 2000;
constexpr const char* kReadvLine = "<DATA READV> Kennung: %d\r\n";

// A data folder of its own with a configuration file, so that no first
// start ends the process; removed at the end.
class BenchFolder {
public:
    BenchFolder() {
        std::random_device random;
        for (;;) {
            m_path = fs::temp_directory_path() / ("vela-bench-lists-" + std::to_string(random()));
            if (fs::create_directory(m_path)) break;
        }
        const std::string data = (m_path / "ProgramData").string();
        const std::string folder = data + "/Garrow/VelakQ_Win32";
        fs::create_directories(folder);
        platform::setEnv("PROGRAMDATA", data);
        platform::writeFile(folder + "/kQVela.ini", "[general]\r\nip_offset=127.0.0.1\r\n[debug]\r\nlog_level=0\r\n");
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }

private:
    fs::path m_path;
};

std::unique_ptr<kqsim::Network> startNetwork(int scales) {
    return bench::startLoopbackNetwork(
        {.scales = scales}, [](kqsim::Network& net) { kqsim::putArticles(net, 1, 1, kArticles); }, "bench_lists");
}

// The floor's list: first and next merged reads of department 1 until the
// scales have no further article, each answer a CSV row under the header.
class RawList {
public:
    RawList(bench::RawScaleClient& client) : m_client(client), m_definition(records::RecordDefText(0, 0, 207)) {
        std::string line = records::BuildListRequestLine(207);
        records::StmVl2ToBin(line, m_first);
        m_first.Steu = 3;
        m_first.Abt = 1;
        m_first.DID = 1;
    }
    void operator()() {
        text = records::RecordDictQuery(1, 207) + "\n";
        rows = 0;
        Telegram request = m_first;
        Telegram answer;
        while (m_client.exchange(request, 1, kReadvLine, answer)) {
            answer.Flag = 3;
            std::string line;
            if (records::StmBinToVl2(line, answer) >= 0) {
                text += records::Vl2ToCsvRow(line, m_definition);
                text += '\n';
                ++rows;
            }
            const std::uint16_t len = request.Len;
            request = answer;
            request.Flag = 0;
            request.Steu = 5;
            request.Abt = 1;
            request.Ger = 0;
            request.Len = len;
            request.DID = 1;
        }
        text += "\n";
    }
    std::string text;
    int rows = 0;

private:
    bench::RawScaleClient& m_client;
    std::string m_definition;
    Telegram m_first;
};

int rowsOf(const std::string& csv) {
    int lines = 0;
    for (char c : csv) lines += c == '\n';
    return lines - 2;  // the header and the read step's LF
}

void run(int scales, int rounds) {
    auto net = startNetwork(scales);
    engine::Engine e;
    if (engine::OpenTcp(e, "I" + net->baseAddress() + ";M0;X0") != 0) {
        std::fprintf(stderr, "bench_lists: open failed\n");
        std::exit(1);
    }
    e.config.FunctionMode = 3;
    bench::RawScaleClient client(*net, scales, e);
    RawList floor(client);
    std::string answer;
    const bench::Interleaved r = bench::interleave(
        rounds, 1, [&] { answer = engine::xESendCmd(e, "-CSVL=207"); }, [&] { floor(); });
    const int engineRows = rowsOf(answer);
    if (engineRows != kArticles || floor.rows != kArticles || answer != floor.text) {
        std::fprintf(stderr, "bench_lists: %d scales: engine listed %d, floor %d articles%s\n", scales, engineRows,
                     floor.rows, answer == floor.text ? "" : " (texts differ)");
    }
    std::printf("-CSVL=207, %2d scale%s of %d   engine %7.0f records/s   floor %7.0f records/s   engine/floor %.2f\n",
                scales, scales == 1 ? " " : "s", kArticles, kArticles * 1e6 / r.engineUs, kArticles * 1e6 / r.floorUs,
                r.ratio());
    platform::FakeClock quick;
    platform::ScopedClock use(quick);
    engine::CloseTcp(e);
}

}  // namespace

int main() {
    // No privilege needed to listen.
    if (platform::getEnv("VELA_KQ_PORT").empty()) platform::setEnv("VELA_KQ_PORT", "21010");
    BenchFolder folder;
    run(1, 5);
    run(10, 3);
    return 0;
}
