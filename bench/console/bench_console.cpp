// Console commands per second for "-VERSION": the whole console program
// (start, wrapper load, start-up check, command, end) and the same command
// through the wrapper and through the engine alone. An unmatched command
// shows what the wrapper adds to every forwarded call: it asks the engine
// for the DMS mode first, so each such call passes the engine's data-folder
// set-up twice. Everything runs in a temporary data folder of the bench's own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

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

void run(benchmark::State& state, CmdFn fn, const char* command) {
    if (!fn) {
        state.SkipWithError("library not loaded");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(fn(command));
    state.SetItemsProcessed(state.iterations());
}

void BM_WrapperVersion(benchmark::State& state) { run(state, libs().kQVelaCmd, "-VERSION"); }
void BM_EngineVersion(benchmark::State& state) { run(state, libs().QkQVelaCmd, "-VERSION"); }
// "-LASTERR" is not one of the wrapper's own rows: DMS-mode query + command.
void BM_WrapperForwarded(benchmark::State& state) { run(state, libs().kQVelaCmd, "-LASTERR"); }
void BM_EngineForwarded(benchmark::State& state) { run(state, libs().QkQVelaCmd, "-LASTERR"); }

void BM_ConsoleProcessVersion(benchmark::State& state) {
    const std::string program = platform::joinPath(platform::programFolder(), "VelakQ");
    platform::ChildOptions options;
    options.env = {{"PROGRAMDATA", folder().data()}, {"VELA_DMS_ROOT", folder().dms()}};
    for (auto _ : state) {
        auto r = platform::runChild({program, "-VERSION"}, options);
        if (r.exitCode != 0) {
            state.SkipWithError("console failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WrapperVersion)->UseRealTime();
BENCHMARK(BM_EngineVersion)->UseRealTime();
BENCHMARK(BM_WrapperForwarded)->UseRealTime();
BENCHMARK(BM_EngineForwarded)->UseRealTime();
BENCHMARK(BM_ConsoleProcessVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
