// Conversions per second over a mix of record IDs: VL2 line -> Telegram,
// Telegram -> VL2 line -> CSV row, and the MB/s of a CSV list file written.
// Every figure is wall time on one thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"
#include "records/field_routines.h"
#include "records/record_dict.h"
#include "records/vl2_codec.h"

namespace {

std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// A line of the ID's write layout with zeros and blanks, then the given head.
std::string fullLine(int ken, const std::string& head) {
    std::string list = records::RecordDefText(0, 0, ken);
    list.erase(0, 12);
    std::string line = records::Vl2HeaderLine(ken, list);
    return line.replace(0, 16, head);
}

// Departments, vendors, tares, VAT, scheduler, a variable text, a label
// layout and the longest line: short and long, text and number heavy.
std::vector<std::string> mixOfLines() {
    return {
        "0002060000000000"
        "0007" +
            pad("Fleisch", 20) +
            "0003"
            "01",
        "0002040000000000"
        "0SB" +
            pad("Anna", 20),
        "0002150000000100"
        "07"
        "00012345",
        "0002180000000000"
        "15"
        "1600",
        "0003130000000000"
        "0100"
        "DEADBEEF" +
            pad("Scheduler", 20),
        "0002090000000100"
        "000042"
        "3"
        "Hallo Welt, ein l\xE4ngerer Zusatztext",
        fullLine(230, "0002300000000000"),
        fullLine(315, "0003150000000000"),
    };
}

std::vector<records::Telegram> answers() {
    std::vector<records::Telegram> out;
    for (std::string line : mixOfLines()) {
        records::Telegram t;
        records::StmVl2ToBin(line, t);
        t.Flag = 1;
        t.Steu = 3;
        out.push_back(t);
    }
    return out;
}

void BM_Vl2ToTelegram(benchmark::State& state) {
    const auto lines = mixOfLines();
    std::string line;
    records::Telegram t;
    std::size_t i = 0;
    for (auto _ : state) {
        line = lines[i++ % lines.size()];
        benchmark::DoNotOptimize(records::StmVl2ToBin(line, t));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Vl2ToTelegram)->UseRealTime();

void BM_TelegramToCsv(benchmark::State& state) {
    const auto telegrams = answers();
    std::vector<std::string> lists;
    for (const auto& t : telegrams) lists.push_back(records::RecordDefText(0, 0, t.Ken));
    std::string line;
    std::int64_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % telegrams.size();
        records::StmBinToVl2(line, telegrams[k]);
        const std::string row = records::Vl2ToCsvRow(line, lists[k]);
        bytes += static_cast<std::int64_t>(row.size()) + 1;
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TelegramToCsv)->UseRealTime();

// A list file of 10000 rows made and written in text mode, as the list
// commands write Rsp<id>out.csv.
void BM_CsvListFile(benchmark::State& state) {
    const auto telegrams = answers();
    std::vector<std::string> lists;
    for (const auto& t : telegrams) lists.push_back(records::RecordDefText(0, 0, t.Ken));
    const std::string path = std::string(P_tmpdir) + "/bench_records_list.csv";
    constexpr int kRows = 10000;
    std::int64_t bytes = 0;
    std::string line;
    for (auto _ : state) {
        std::string csv;
        for (int r = 0; r < kRows; ++r) {
            const std::size_t k = static_cast<std::size_t>(r) % telegrams.size();
            records::StmBinToVl2(line, telegrams[k]);
            csv += records::Vl2ToCsvRow(line, lists[k]);
            csv += '\n';
        }
        platform::writeFile(path, csv, true);
        bytes += static_cast<std::int64_t>(csv.size());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CsvListFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
