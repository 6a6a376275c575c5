// Appends and sequential reads of 100,000 records through the table-file
// library, beside the rate of writing and reading the same record bytes with
// plain writes and reads of one record each. Prints records per second and
// the ratio library : plain.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tables/table_file.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace tables;
using namespace tables_testing;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 100'000;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

GenTable layout() {
    GenTable t;
    t.fields = {{"ARTN", INTEGER, 6}, {"NAME", STRING, 20}, {"PRIC", GELD, 12}, {"DATA", VARDATA, 16}};
    return t;
}

double libraryAppends(const std::string& path) {
    writeTable(path, layout());
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto start = Clock::now();
    tbl_handle* h = tbl_open(path);
    for (int i = 0; i < kRecords; ++i) {
        tbl_append(h);
        tbl_put_long(h, "ARTN", i);
        tbl_put_text(h, "NAME", "Article name");
        tbl_put_i64(h, "PRIC", 0, static_cast<std::uint32_t>(i) * 7);
        tbl_put_vardata(h, "DATA", data);
    }
    tbl_close(h);
    return seconds(start);
}

double libraryReads(const std::string& path, long long& checksum) {
    const auto start = Clock::now();
    tbl_handle* h = tbl_open(path);
    std::int32_t artn = 0;
    for (; !tbl_eof(h); tbl_skip(h, 1)) {
        tbl_get_long(h, "ARTN", artn);
        checksum += artn;
    }
    tbl_close(h);
    return seconds(start);
}

double plainWrites(const std::string& path, const Bytes& header, const Bytes& record) {
    const auto start = Clock::now();
    platform::File f = platform::File::open(path, "wb");
    f.write(std::span<const std::uint8_t>(header));
    for (int i = 0; i < kRecords; ++i) f.write(std::span<const std::uint8_t>(record));
    f.close();
    return seconds(start);
}

double plainReads(const std::string& path, std::size_t headerLength, long long& checksum) {
    const auto start = Clock::now();
    platform::File f = platform::File::open(path, "rb");
    std::vector<std::uint8_t> buffer(headerLength);
    f.readExact(buffer);
    std::uint8_t word[2];
    while (f.readExact(word)) {
        buffer.resize(static_cast<std::size_t>(word[0] | word[1] << 8) - 2);
        if (!f.readExact(buffer)) break;
        checksum += buffer[0];
    }
    return seconds(start);
}

void report(const char* what, double library, double plain) {
    std::printf("%-8s library %10.0f records/s   plain %10.0f records/s   ratio %.2f\n", what, kRecords / library,
                kRecords / plain, plain / library);
}

}  // namespace

int main() {
    std::random_device rd;
    const auto dir = std::filesystem::temp_directory_path() / ("bench_tables_" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    const std::string table = (dir / "BENCH.W01").string();
    const std::string plain = (dir / "PLAIN.dat").string();

    const double append = libraryAppends(table);
    long long libraryChecksum = 0;
    const double read = libraryReads(table, libraryChecksum);

    GenTable t = layout();
    const Bytes header = headerBytes(t);
    const Bytes record = recordBytes(t, GenRecord{{1, "Article name", 7, Bytes{1, 2, 3, 4, 5, 6, 7, 8}}});
    const double rawWrite = plainWrites(plain, header, record);
    long long plainChecksum = 0;
    const double rawRead = plainReads(plain, header.size(), plainChecksum);

    std::printf("table file of %d records of %zu bytes (%.1f MB)\n", kRecords, record.size(),
                static_cast<double>(std::filesystem::file_size(table)) / 1e6);
    report("append", append, rawWrite);
    report("read", read, rawRead);
    std::filesystem::remove_all(dir);
    return libraryChecksum == 0 ? 1 : 0;
}
