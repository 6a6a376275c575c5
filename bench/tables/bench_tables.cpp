// Appends and sequential reads of 100,000 records through the table-file
// library, each beside its floor: the same bytes written or read through a
// buffered stdio stream with no library in between.
//
//   append  library: open a header-only table, per record tbl_append and
//                    four puts by symbol, close.
//           floor:   write the header, per record code the same four values
//                    into a 50-byte record and fwrite it, rewrite the
//                    count, close.
//   read    library: open, per record tbl_get_long of ARTN and tbl_skip,
//                    close.
//           floor:   per record fread the length word and the rest, take
//                    ARTN, close.
//
// A floor's stream buffer is as large as the library's unit of I/O, so both
// make the same system calls: 64 KiB, the blocks in which the library writes
// its appends and the window in which it reads a walk.
//
// All sides run in alternating rounds in one process (the order turned
// every round), in wall time; the summary gives the median of the rounds
// and each floor beside the library with the ratio library : floor. Before
// the rounds every side must produce the same file bytes and the same sum
// of ARTN, or the bench stops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/file.h"
#include "tables/table_file.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace tables;
using namespace tables_testing;

constexpr int kRecords = 100'000;
constexpr int kRounds = 9;
constexpr std::size_t kRecordSize = 50;
constexpr std::size_t kWriteUnit = 64 * 1024;   // the blocks the library writes its appends in
constexpr std::size_t kReadUnit = 64 * 1024;    // the window the library reads a walk through
constexpr std::uint8_t kData[] = {1, 2, 3, 4, 5, 6, 7, 8};

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8u | p[2] << 16u | std::uint32_t{p[3]} << 24u; }

GenTable layout() {
    GenTable t;
    t.fields = {{"ARTN", INTEGER, 6}, {"NAME", STRING, 20}, {"PRIC", GELD, 12}, {"DATA", VARDATA, 16}};
    return t;
}

struct Files {
    std::filesystem::path dir;
    std::string library;   // written by the library
    std::string floor;     // written by the floor
    Bytes header;
};

// Set up in main, before any round.
Files g_files;

Files makeFiles() {
    std::random_device rd;
    Files out;
    out.dir = std::filesystem::temp_directory_path() / ("bench_tables_" + std::to_string(rd()));
    std::filesystem::create_directories(out.dir);
    out.library = (out.dir / "BENCH.W01").string();
    out.floor = (out.dir / "FLOOR.W01").string();
    out.header = headerBytes(layout());
    return out;
}

// Each round writes a new file rather than emptying the last one: the file
// system flushes a file that was truncated and written again when it is
// closed, a wait that would fall on one side only.
void libraryAppend() {
    std::filesystem::remove(g_files.library);
    {
        // Written in place, as the floor writes its header (a whole-file
        // replacement would also wait for the disk).
        platform::File header = platform::File::open(g_files.library, "wb");
        header.write(std::span<const std::uint8_t>(g_files.header));
    }
    tbl_handle* h = tbl_open(g_files.library);
    for (int i = 0; i < kRecords; ++i) {
        tbl_append(h);
        tbl_put_long(h, "ARTN", i);
        tbl_put_text(h, "NAME", "Article name");
        tbl_put_i64(h, "PRIC", 0, static_cast<std::uint32_t>(i) * 7);
        tbl_put_vardata(h, "DATA", kData);
    }
    tbl_close(h);
}

void floorAppend() {
    std::filesystem::remove(g_files.floor);
    std::FILE* f = std::fopen(g_files.floor.c_str(), "wb");
    // Given a buffer of its own, stdio takes its size (without one, the
    // block size of the file system).
    std::vector<char> buffer(kWriteUnit);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    std::fwrite(g_files.header.data(), 1, g_files.header.size(), f);
    // Per record every value is coded into the record, as the library's
    // four puts do, and the record handed to the stream: the same work that
    // writes the same bytes, without the table library in between.
    std::array<std::uint8_t, kRecordSize> record{};
    for (int i = 0; i < kRecords; ++i) {
        platform::ByteWriter w(record);
        w.u16le(kRecordSize);
        w.u32le(static_cast<std::uint32_t>(i));             // ARTN
        w.text("Article name", 20);                         // NAME
        w.u32le(0);                                         // PRIC, high word
        w.u32le(static_cast<std::uint32_t>(i) * 7);         // PRIC, low word
        w.u16be(sizeof kData);                              // DATA
        w.bytes(kData);
        std::fwrite(record.data(), 1, record.size(), f);
    }
    std::array<std::uint8_t, 4> count{};
    platform::ByteWriter(count).u32le(kRecords);
    std::fseek(f, static_cast<long>(kHE922Layout.countAt), SEEK_SET);
    std::fwrite(count.data(), 1, count.size(), f);
    std::fclose(f);
}

long long libraryRead() {
    long long sum = 0;
    tbl_handle* h = tbl_open(g_files.library);
    std::int32_t artn = 0;
    for (; !tbl_eof(h); tbl_skip(h, 1)) {
        tbl_get_long(h, "ARTN", artn);
        sum += artn;
    }
    tbl_close(h);
    return sum;
}

long long floorRead(std::size_t bufferSize) {
    long long sum = 0;
    std::FILE* f = std::fopen(g_files.floor.c_str(), "rb");
    std::vector<char> buffer(bufferSize);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    std::vector<std::uint8_t> header(g_files.header.size());
    std::fread(header.data(), 1, header.size(), f);
    const std::uint32_t count = le32(header.data() + kHE922Layout.countAt);
    std::array<std::uint8_t, 0x10000> record{};
    for (std::uint32_t n = 0; n < count; ++n) {
        if (std::fread(record.data(), 1, 2, f) != 2) break;
        const unsigned length = record[0] | record[1] << 8u;
        if (length < 6 || std::fread(record.data() + 2, 1, length - 2u, f) != length - 2u) break;
        sum += static_cast<std::int32_t>(le32(record.data() + 2));
    }
    std::fclose(f);
    return sum;
}

struct Side {
    const char* operation;
    const char* name;   // "library", or the floor's name
    std::function<void()> run;
};

std::vector<Side> sides() {
    return {
        {"append", "library", [] { libraryAppend(); }},
        {"append", "floor", [] { floorAppend(); }},
        {"read", "library", [] { benchmark::DoNotOptimize(libraryRead()); }},
        {"read", "floor", [] { benchmark::DoNotOptimize(floorRead(kReadUnit)); }},
    };
}

// Shows every round as the console reporter does and adds the medians and
// ratios per operation at the end.
class RoundsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.real_accumulated_time <= 0) continue;
            // Names are "<operation>/<side>/round:<n>".
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            const auto second = name.find('/', slash + 1);
            if (slash == std::string::npos || second == std::string::npos) continue;
            const double rate = static_cast<double>(run.iterations) * kRecords / run.real_accumulated_time;
            m_rates[name.substr(0, slash)][name.substr(slash + 1, second - slash - 1)].push_back(rate);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nmedian of %d rounds, records of %zu bytes, records/s (wall time)\n", kRounds, kRecordSize);
        for (auto& [operation, bySide] : m_rates) {
            auto library = bySide.find("library");
            if (library == bySide.end()) continue;
            const double rate = median(library->second);
            for (auto& [side, rates] : bySide) {
                if (side == "library") continue;
                const double floor = median(rates);
                std::printf("%-8s library %12.0f   %-12s %12.0f   ratio %.2f\n", operation.c_str(), rate, side.c_str(),
                            floor, rate / floor);
            }
        }
    }

private:
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, std::map<std::string, std::vector<double>>> m_rates;
};

// Every side must do the same work: the same file bytes, the same sum.
bool sameWork() {
    libraryAppend();
    floorAppend();
    const Bytes library = readBytes(g_files.library);
    if (library != readBytes(g_files.floor) || library.size() != g_files.header.size() + kRecords * kRecordSize) {
        std::fprintf(stderr, "bench_tables: the library and the floor wrote different bytes\n");
        return false;
    }
    const long long expected = static_cast<long long>(kRecords) * (kRecords - 1) / 2;
    if (libraryRead() != expected || floorRead(kReadUnit) != expected) {
        std::fprintf(stderr, "bench_tables: the library and the floor read different records\n");
        return false;
    }
    return true;
}

void registerRounds() {
    const std::vector<Side> all = sides();
    for (int round = 0; round < kRounds; ++round) {
        // Which side runs first turns every round, so that none always runs
        // on the warmest cache.
        std::vector<Side> order = all;
        std::rotate(order.begin(), order.begin() + round % static_cast<int>(order.size()), order.end());
        for (const Side& side : order) {
            const std::string name =
                std::string(side.operation) + "/" + side.name + "/round:" + std::to_string(round);
            benchmark::RegisterBenchmark(name.c_str(),
                                         [run = side.run](benchmark::State& state) {
                                             for (auto _ : state) run();
                                             state.SetItemsProcessed(state.iterations() * kRecords);
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    g_files = makeFiles();
    int rc = 0;
    if (sameWork()) {
        registerRounds();
        RoundsReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        rc = 1;
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(g_files.dir);
    return rc;
}
