// How the cost of an Ovrix fetch grows with the table: the program itself
// (the Ovrix executable, started as a user starts it) fetching 1,000,
// 10,000, 100,000 and 1,000,000 records from ovrixsim over TCP on loopback,
// the whole command each time (connection sequence, attribute request,
// fetch, table file written, link closed). Wall time of the process from
// its start to its end, the median of 5 rounds (3 for 100,000, one for
// 1,000,000), as time per record; beside it the program's peak resident
// memory, read from the system's account of its memory (VmHWM) while it
// runs: that of the program alone, not the bench's, whose copy a fork
// makes and whose peak the exit status would report. The goal: time per record flat within 20 % from 10,000 records
// up (bench_ovrix_growth [largest], 1,000,000 by default).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "bench_folder.h"
#include "ovrix_control/device_file.h"
#include "ovrixsim/demo_table.h"
#include "ovrixsim/ovrixsim.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/spawned_child.h"

namespace {

// The peak resident memory of a running process in KiB (VmHWM); -1 once
// it has ended (a process that has ended has no memory account left).
std::int64_t peakKbOf(int pid) {
    const std::string status = platform::readFile("/proc/" + std::to_string(pid) + "/status").value_or("");
    const std::size_t at = status.find("VmHWM:");
    if (at == std::string::npos) return -1;
    // Until the child has become the program, its account is the bench's.
    if (status.find("Name:\tOvrix") == std::string::npos) return 0;
    return std::strtoll(status.c_str() + at + 6, nullptr, 10);
}

constexpr double kFlatWithin = 0.20;

struct Size {
    int records;
    int rounds;
};

struct Figure {
    double secondsPerRecord = 0;
    std::int64_t peakKb = 0;
};

// The fetches of one size: the median time per record and the largest peak
// memory of the rounds; records 0 on a failure.
bool measure(const std::string& folder, const Size& size, Figure& out) {
    tables_testing::writeTable(folder + "/served.qt", ovrixsim::demoTable(size.records));
    ovrixsim::Scale scale;
    if (!scale.addTableFile(folder + "/served.qt", "PLST") || !scale.start()) {
        std::fprintf(stderr, "bench_ovrix_growth: %s\n", scale.error().c_str());
        return false;
    }
    ovrix::Run forDevice;
    ovrix::DevfRec d;
    ovrix::control::deviceDefaults(d);
    d.PROT = 1;
    d.MOST = 2;
    d.TELN = "127.0.0.1";
    d.BASE = scale.port();
    d.LOZE = 0;
    d.RCMD = 0;
    const auto bytes = ovrix::control::deviceFileBytes(forDevice, d);
    platform::writeFile(folder + "/dev.dat",
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    platform::ChildOptions options;
    options.workingFolder = folder;
    options.env = {{"QTR_INIT", folder}, {"QTR_LOG", folder}};
    options.timeoutMs = 600'000;
    std::vector<double> perRecord;
    for (int round = 0; round < size.rounds; ++round) {
        std::filesystem::remove(folder + "/plst.qt");
        std::filesystem::remove(folder + "/qtrinit.0");
        const auto start = std::chrono::steady_clock::now();
        platform::SpawnedChild child;
        child.start({OVRIX_PROGRAM, "/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}, options);
        // Looks at the program's memory account every 10 ms until it ends
        // (the wait for output is the pause, and takes the output too).
        std::int64_t peakKb = 0;
        for (const auto end = start + std::chrono::milliseconds(options.timeoutMs);
             std::chrono::steady_clock::now() < end;) {
            const std::int64_t kb = peakKbOf(child.pid());
            if (kb < 0) break;
            peakKb = std::max(peakKb, kb);
            child.waitForOutput("\x01", 10);
        }
        const platform::ChildResult r = child.wait(options.timeoutMs);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int fetched = benchTableRecords(folder + "/plst.qt");
        if (r.exitCode != 0 || fetched != size.records) {
            std::fprintf(stderr, "bench_ovrix_growth: Ovrix ended with %d, %d records fetched\n%s\n", r.exitCode,
                         fetched, r.output.c_str());
            scale.stop();
            return false;
        }
        perRecord.push_back(seconds / size.records);
        out.peakKb = std::max(out.peakKb, peakKb);
    }
    scale.stop();
    out.secondsPerRecord = bench::medianOf(perRecord);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const std::string folder = ovrixBenchFolder("bench-ovrix-growth", 0);
    if (folder.empty()) return 1;
    std::vector<Size> sizes;
    for (const Size s : {Size{1'000, 5}, Size{10'000, 5}, Size{100'000, 3}, Size{1'000'000, 1}})
        if (s.records <= largest) sizes.push_back(s);

    double low = 0, high = 0;
    for (const Size& size : sizes) {
        Figure f;
        if (!measure(folder, size, f)) return 1;
        std::printf(
            "fetch of %7d records over TCP: %.2f us per record (%.0f records/s, %.2f s), peak memory of Ovrix "
            "%.1f MiB (median of %d)\n",
            size.records, f.secondsPerRecord * 1e6, 1.0 / f.secondsPerRecord, f.secondsPerRecord * size.records,
            static_cast<double>(f.peakKb) / 1024.0, size.rounds);
        std::fflush(stdout);
        if (size.records >= 10'000) {
            low = low == 0 ? f.secondsPerRecord : std::min(low, f.secondsPerRecord);
            high = std::max(high, f.secondsPerRecord);
        }
    }
    if (low > 0) {
        const double spread = high / low - 1;
        std::printf(
            "time per record from 10,000 records up: the largest %.0f %% above the smallest (goal: within %.0f %%) "
            "%s\n",
            100 * spread, 100 * kFlatWithin, spread <= kFlatWithin ? "met" : "NOT met");
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
