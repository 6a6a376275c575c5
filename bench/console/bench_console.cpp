// What the wrapper and the console add to the engine, each against its
// floor in alternating rounds of the same run (medians, wall time):
// "-VERSION" through the wrapper against the engine alone; a command the
// wrapper forwards (it asks the engine for the DMS mode first, so the call
// passes the engine's data-folder set-up twice) against the same command to
// the engine alone; and a whole `VelakQ -VERSION` process against starting
// and ending a process that does nothing (/bin/true). Everything runs in a
// temporary data folder of the bench's own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "bench/interleaved.h"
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
        const std::string bin = platform::programFolder();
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

void BM_ConsoleProcessVersion(benchmark::State& state) {
    const std::string program = platform::joinPath(platform::programFolder(), "VelakQ");
    platform::ChildOptions options;
    options.env = {{"PROGRAMDATA", folder().data()}, {"VELA_DMS_ROOT", folder().dms()}};
    bool failed = false;
    for (auto _ : state) {
        auto run = [&](std::vector<std::string> args) {
            failed = failed || platform::runChild(std::move(args), options).exitCode != 0;
        };
        report(state, bench::interleave(9, 40, [&] { run({program, "-VERSION"}); }, [&] { run({"/bin/true"}); }));
    }
    if (failed) state.SkipWithError("a process failed");
}

BENCHMARK(BM_WrapperVersion)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapperForwarded)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleProcessVersion)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
