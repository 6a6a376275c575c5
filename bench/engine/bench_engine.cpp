// Commands per second of "-VERSION" through QkQVelaCmd (data folder set-up,
// program registration, two log entries and the option chain), and log
// entries per second of FmWriteLog alone. Everything happens in a temporary
// data folder of the bench's own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/kqvelabase.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "toolslib/zntools.h"

namespace {

namespace fs = std::filesystem;

class BenchFolder {
public:
    BenchFolder() {
        std::random_device random;
        for (;;) {
            m_path = fs::temp_directory_path() / ("vela-bench-" + std::to_string(random()));
            if (fs::create_directory(m_path)) break;
        }
        const std::string data = (m_path / "ProgramData").string();
        fs::create_directories(data + "/Garrow/VelakQ_Win32");
        platform::setEnv("PROGRAMDATA", data);
        // A first start would end the process: give the engine its file.
        platform::writeFile(data + "/Garrow/VelakQ_Win32/kQVela.ini",
                            "[general]\r\nip_offset=127.0.0.1\r\n[debug]\r\nlog_level=1\r\n");
        fs::create_directories(m_path / "log");
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    std::string logFolder() const { return (m_path / "log").string(); }

private:
    fs::path m_path;
};

BenchFolder& folder() {
    static BenchFolder f;
    return f;
}

void BM_VersionCommand(benchmark::State& state) {
    folder();
    for (auto _ : state) benchmark::DoNotOptimize(QkQVelaCmd("-VERSION"));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("commands");
}
BENCHMARK(BM_VersionCommand)->MinTime(0.5);

void BM_FmWriteLog(benchmark::State& state) {
    const std::string log = folder().logFolder();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FmWriteLog(10000, "kq_vlsbase", "xESendCmd 0:0", log.c_str()));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("entries");
}
BENCHMARK(BM_FmWriteLog)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
