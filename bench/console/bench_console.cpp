// What the wrapper and the console add to the engine, each against its
// floor in alternating rounds of the same run (medians of 9 rounds, wall
// time):
//   - "-VERSION" through the wrapper against the engine alone;
//   - a command the wrapper forwards (it asks the engine for the DMS mode
//     first, so the call passes the engine's data-folder set-up twice)
//     against the same command to the engine alone;
//   - a whole `VelakQ -VERSION` process against bench_console_floor, a small
//     C program that starts, loads the same libraries and does the same
//     file work (version_floor.c says what both do), each started and
//     waited for the same way. Its ratio is printed beside its goal of at
//     most 1.5; before the rounds both must write the same log lines, or
//     the row fails.
// Everything runs in a temporary data folder of the bench's own; the log is
// emptied (but for one line) before every round of the processes, so
// neither side rotates or starts it anew.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/interleaved.h"
#include "bench/load_average.h"
#include "platform/child_process.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using CmdFn = const char* (*)(const char*);

class BenchFolder {
public:
    BenchFolder() {
        std::random_device random;
        for (;;) {
            m_path = fs::temp_directory_path() / ("vela-bench-console-" + std::to_string(random()));
            if (fs::create_directory(m_path)) break;
        }
        m_data = (m_path / "ProgramData").string();
        m_dms = (m_path / "VelaDmsData").string();
        fs::create_directories(m_data + "/Garrow/VelakQ_Win32");
        fs::create_directories(m_dms);
        platform::setEnv("PROGRAMDATA", m_data);
        platform::setEnv("VELA_DMS_ROOT", m_dms);
        // A first start would end the process: give the engine its file.
        platform::writeFile(m_data + "/Garrow/VelakQ_Win32/kQVela.ini",
                            "[general]\r\nip_offset=127.0.0.1\r\n[debug]\r\nlog_level=1\r\n");
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const std::string& data() const { return m_data; }
    const std::string& dms() const { return m_dms; }

private:
    fs::path m_path;
    std::string m_data, m_dms;
};

BenchFolder& folder() {
    static BenchFolder f;
    return f;
}

// The libraries are loaded after the data folder is set, as a program
// loads them; linking them would run the wrapper's load step before main.
struct Libraries {
    platform::Library wrapper, engine;
    CmdFn kQVelaCmd = nullptr, QkQVelaCmd = nullptr;
    Libraries() {
        folder();
        const std::string bin = VELA_BIN_DIR;
        wrapper = platform::Library::load(platform::joinPath(bin, platform::libraryFileName("kQVela")));
        engine = platform::Library::load(platform::joinPath(bin, platform::libraryFileName("kQVelaBase")));
        kQVelaCmd = reinterpret_cast<CmdFn>(wrapper.symbol("kQVelaCmd"));
        QkQVelaCmd = reinterpret_cast<CmdFn>(engine.symbol("QkQVelaCmd"));
    }
};

Libraries& libs() {
    static Libraries l;
    return l;
}

void report(benchmark::State& state, const bench::Interleaved& r) {
    state.counters["engine_us"] = r.engineUs;
    state.counters["floor_us"] = r.floorUs;
    state.counters["engine/floor"] = r.ratio();
    state.counters["per_s"] = 1e6 / r.engineUs;
}

// The wrapper's command against the engine's, interleaved.
void wrapperAgainstEngine(benchmark::State& state, const char* command) {
    const Libraries& l = libs();
    if (!l.kQVelaCmd || !l.QkQVelaCmd) {
        state.SkipWithError("library not loaded");
        return;
    }
    for (auto _ : state) {
        report(state, bench::interleave(
                          9, 2000, [&] { benchmark::DoNotOptimize(l.kQVelaCmd(command)); },
                          [&] { benchmark::DoNotOptimize(l.QkQVelaCmd(command)); }));
    }
}

void BM_WrapperVersion(benchmark::State& state) { wrapperAgainstEngine(state, "-VERSION"); }
// "-LASTERR" is not one of the wrapper's own rows: DMS-mode query + command.
void BM_WrapperForwarded(benchmark::State& state) { wrapperAgainstEngine(state, "-LASTERR"); }

constexpr double kProcessGoal = 1.5;  // a whole process at most this many times its floor

std::string logPath() { return folder().data() + "/Garrow/VelakQ_Win32/VelaX.Log"; }

// Leaves one line in the log: an empty log would be started anew, with
// its heading, by the next entry.
void emptyLog() { platform::writeFile(logPath(), "bench_console: log emptied\r\n"); }

// The lines and bytes of the emptied log after a run.
std::pair<std::size_t, std::size_t> loggedBy(const std::function<bool()>& run) {
    emptyLog();
    if (!run()) return {0, 0};
    const std::string text = platform::readFile(logPath()).value_or("");
    return {static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), text.size()};
}

void BM_ConsoleProcessVersion(benchmark::State& state) {
    const std::string program = platform::joinPath(VELA_BIN_DIR, "VelakQ");
    const std::string floorProgram = platform::joinPath(platform::programFolder(), "bench_console_floor");
    platform::ChildOptions options;
    options.env = {{"PROGRAMDATA", folder().data()}, {"VELA_DMS_ROOT", folder().dms()}};
    bool failed = false;
    const auto run = [&](const std::string& path, std::vector<std::string> args) {
        args.insert(args.begin(), path);
        const bool ok = platform::runChild(std::move(args), options).exitCode == 0;
        failed = failed || !ok;
        return ok;
    };
    // The first run lists the console in kQVela.def, as every later run
    // finds it; then both sides must log the same.
    run(program, {"-VERSION"});
    const auto console = loggedBy([&] { return run(program, {"-VERSION"}); });
    const auto floor = loggedBy([&] { return run(floorProgram, {}); });
    if (failed || console != floor || console.first == 0) {
        std::fprintf(stderr, "bench_console: the console logged %zu lines of %zu bytes, the floor %zu of %zu\n",
                     console.first, console.second, floor.first, floor.second);
        state.SkipWithError("the floor does not log what the console logs");
        return;
    }
    for (auto _ : state) {
        const bench::Interleaved r = bench::interleave(
            9, 40, [&] { run(program, {"-VERSION"}); }, [&] { run(floorProgram, {}); }, emptyLog);
        report(state, r);
        char label[160];
        std::snprintf(label, sizeof label, "ratio %.2f (goal <= %.2f)%s; after the rounds %s", r.ratio(), kProcessGoal,
                      r.ratio() <= kProcessGoal ? "" : " ABOVE GOAL", bench::loadAverage().c_str());
        state.SetLabel(label);
    }
    if (failed) state.SkipWithError("a process failed");
}

BENCHMARK(BM_WrapperVersion)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapperForwarded)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleProcessVersion)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
