// The fixed cost of one command: "-VERSION" through QkQVelaCmd (data folder
// check, kQVela.ini and kQVela.def read, two log entries, the option chain)
// against its floor, the bare file I/O the command must do, through the same
// file layer: one look at the data folder, both files read whole, and two
// lines appended to the log, each by opening the log, asking its size (the
// rotation check), writing and closing it again. Engine and floor run in
// alternating rounds in the same run; the figures are the medians of the
// rounds, in wall time. The log is emptied before every round of either, so
// neither ever rotates it.
//
// Run it with TMPDIR on a tmpfs (/dev/shm) to compare the engine with file
// I/O at memory speed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "bench/interleaved.h"
#include "engine/kqvelabase.h"
#include "platform/env.h"
#include "platform/file.h"
#include "toolslib/zntools.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 15;
constexpr int kPerRound = 2000;

class BenchFolder {
public:
    BenchFolder() {
        std::random_device random;
        for (;;) {
            m_path = fs::temp_directory_path() / ("vela-bench-" + std::to_string(random()));
            if (fs::create_directory(m_path)) break;
        }
        const std::string data = (m_path / "ProgramData").string();
        m_folder = data + "/Garrow/VelakQ_Win32";
        fs::create_directories(m_folder);
        platform::setEnv("PROGRAMDATA", data);
        // A first start would end the process: give the engine its file.
        platform::writeFile(m_folder + "/kQVela.ini", "[general]\r\nip_offset=127.0.0.1\r\n[debug]\r\nlog_level=1\r\n");
        fs::create_directories(m_path / "floor");
        fs::create_directories(m_path / "log");
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const std::string& dataFolder() const { return m_folder; }
    std::string floorLog() const { return (m_path / "floor" / "VelaX.Log").string(); }
    std::string logFolder() const { return (m_path / "log").string(); }

private:
    fs::path m_path;
    std::string m_folder;
};

BenchFolder& folder() {
    static BenchFolder f;
    return f;
}

void emptyFile(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
}

void appendLine(const std::string& path, std::string_view line) {
    platform::File f = platform::File::open(path, "ab");
    benchmark::DoNotOptimize(f.size());
    f.write(line);
    f.close();
}

// The file I/O of one "-VERSION", bare.
void floorCommand(const BenchFolder& b) {
    std::error_code ec;
    benchmark::DoNotOptimize(fs::is_directory(b.dataFolder(), ec));
    benchmark::DoNotOptimize(platform::readFile(b.dataFolder() + "/kQVela.ini"));
    benchmark::DoNotOptimize(platform::readFile(b.dataFolder() + "/kQVela.def"));
    appendLine(b.floorLog(), "17.12.2026  22:47:11 : kq_vlsbase:xESendCmd           30000   -VERSION\r\n");
    appendLine(b.floorLog(), "17.12.2026  22:47:11 : kq_vlsbase                     10000   xESendCmd 0:0\r\n");
}

void BM_VersionAgainstFloor(benchmark::State& state) {
    BenchFolder& b = folder();
    QkQVelaCmd("-VERSION");  // lists this program in kQVela.def, as every later call finds it
    for (auto _ : state) {
        const bench::Interleaved r = bench::interleave(
            kRounds, kPerRound, [] { benchmark::DoNotOptimize(QkQVelaCmd("-VERSION")); }, [&] { floorCommand(b); },
            [&] {
                emptyFile(b.dataFolder() + "/VelaX.Log");
                emptyFile(b.floorLog());
            });
        state.counters["engine_us"] = r.engineUs;
        state.counters["floor_us"] = r.floorUs;
        state.counters["engine/floor"] = r.ratio();
        state.counters["commands/s"] = 1e6 / r.engineUs;
    }
}
BENCHMARK(BM_VersionAgainstFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FmWriteLog(benchmark::State& state) {
    const std::string log = folder().logFolder();
    int n = 0;
    for (auto _ : state) {
        // Emptied now and then, so that the log never reaches its rotation.
        if (++n % 10000 == 0) emptyFile(log + "/VelaX.Log");
        benchmark::DoNotOptimize(FmWriteLog(10000, "kq_vlsbase", "xESendCmd 0:0", log.c_str()));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("entries");
}
BENCHMARK(BM_FmWriteLog)->MinTime(0.5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
