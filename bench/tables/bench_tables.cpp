// Appends and sequential reads of 100,000 records of 50 bytes through the
// table-file library, each against a floor that does the same work straight
// on the system: it codes the same values, writes and reads the same bytes
// with write(2) and read(2) in 64 KiB blocks, and keeps the same promises.
//
//   append  library: write the header-only file; tbl_open (reads the
//                    header, creates the index file with its first entry);
//                    per record tbl_append and four puts by symbol (a
//                    32-bit number, a text, a 64-bit pair, variable data);
//                    tbl_close (writes the rest and the count, removes the
//                    index file).
//           floor:   write the header-only file the same way; open it, read
//                    its header back, create the index file with its first
//                    entry; per record code the same four values, in line,
//                    into a 64 KiB block buffer; whenever a block of the file
//                    is full write it whole and then the count of the
//                    records it completes (the header on disk never counts a
//                    record that is not on disk, the library's promise); at
//                    the end write the rest and the count, close, remove the
//                    index file.
//   read    library: tbl_open; per record tbl_get_long of ARTN and
//                    tbl_skip; tbl_close.
//           floor:   open, read the header, create the index file with its
//                    first entry; read(2) the records 64 KiB at a time and
//                    walk their length words, checking each as the library
//                    does (at least 2, within the file), and take ARTN of
//                    each; close, remove the index file.
//
// Before the rounds both sides must write the same file bytes and read the
// same sum of ARTN, or the bench stops. Then each operation runs library
// and floor in interleaved rounds of one run (each round begins with no
// file of that operation's writing left over); the figures are medians of
// the rounds in wall time, and the ratio is the library's rate over the
// floor's, printed beside its goal.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/interleaved.h"
#include "bench/load_average.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "tables/table_file.h"
#include "tables/table_format.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace tables;
using namespace tables_testing;

constexpr int kRecords = 100'000;
constexpr int kRounds = 9;
constexpr double kGoal = 0.7;  // the library's rate at least this share of the floor's
constexpr std::size_t kRecordSize = 50;
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::uint8_t kData[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::string_view kName = "Article name";

// ARTN INTEGER 6 (4 bytes), NAME STRING 20, PRIC GELD 12 (8 bytes, a pair),
// DATA VARDATA 16: 48 bytes of values behind the length word.
GenTable layout() {
    GenTable t;
    t.fields = {{"ARTN", INTEGER, 6}, {"NAME", STRING, 20}, {"PRIC", GELD, 12}, {"DATA", VARDATA, 16}};
    return t;
}

struct Files {
    std::filesystem::path dir;
    std::string library;       // written by the library
    std::string libraryIndex;  // its index file while open
    std::string floor;         // written by the floor
    std::string floorIndex;
    Bytes header;
};

Files g_files;

Files makeFiles() {
    Files out;
    out.dir = std::filesystem::temp_directory_path() / ("bench_tables_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(out.dir);
    out.library = (out.dir / "BENCH.W01").string();
    out.libraryIndex = (out.dir / "BENCH.I01").string();
    out.floor = (out.dir / "FLOOR.W01").string();
    out.floorIndex = (out.dir / "FLOOR.I01").string();
    out.header = headerBytes(layout());
    return out;
}

// The header-only table that both sides of the append start from.
void writeHeaderFile(const std::string& path) {
    platform::File f = platform::File::open(path, "wb");
    f.write(std::span<const std::uint8_t>(g_files.header));
}

void libraryAppend() {
    writeHeaderFile(g_files.library);
    tbl_handle* h = tbl_open(g_files.library);
    for (int i = 0; i < kRecords; ++i) {
        tbl_append(h);
        tbl_put_long(h, "ARTN", i);
        tbl_put_text(h, "NAME", kName);
        tbl_put_i64(h, "PRIC", 0, static_cast<std::uint32_t>(i) * 7);
        tbl_put_vardata(h, "DATA", kData);
    }
    tbl_close(h);
}

// What both floors do around their records: the header read back, and an
// index file holding the first record's offset for as long as the table is
// open, as the library keeps one.
struct FloorTable {
    int fd = -1;
    int index = -1;
    std::uint16_t headerLength = 0;
    std::uint32_t countAt = 0;
    std::uint32_t count = 0;

    FloorTable(const std::string& path, const std::string& indexPath, int flags) {
        fd = ::open(path.c_str(), flags);
        std::vector<std::uint8_t> header(0x10000);
        if (fd < 0 || ::read(fd, header.data(), 2) != 2) return;
        headerLength = platform::loadU16le(std::span<const std::uint8_t>(header).first<2>());
        const auto layout = layoutFor(headerLength);
        if (!layout || ::pread(fd, header.data(), headerLength, 0) != headerLength) return;
        countAt = static_cast<std::uint32_t>(layout->countAt);
        count = platform::loadU32le(std::span<const std::uint8_t>(header).subspan(countAt).first<4>());
        index = ::open(indexPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        std::uint8_t first[4];
        platform::storeU32le(first, headerLength);
        (void)!::write(index, first, sizeof first);
    }
    ~FloorTable() { ::close(fd); }
    void close(const std::string& indexPath) {
        ::close(index);
        ::unlink(indexPath.c_str());
    }
    void writeCount(std::uint32_t n) const {
        std::uint8_t b[4];
        platform::storeU32le(b, n);
        (void)!::pwrite(fd, b, sizeof b, countAt);
    }
};

void floorAppend() {
    writeHeaderFile(g_files.floor);
    FloorTable t(g_files.floor, g_files.floorIndex, O_RDWR);
    // The bytes from `at` on, where `at` is the header's end at first and a
    // multiple of the block size after the first write.
    std::vector<std::uint8_t> block(kBlock + 0x10000);
    std::uint64_t at = t.headerLength;
    std::size_t used = 0;
    for (int i = 0; i < kRecords; ++i) {
        std::uint8_t* r = block.data() + used;
        const auto artn = static_cast<std::uint32_t>(i);
        platform::storeU16le(std::span<std::uint8_t, 2>(r, 2), kRecordSize);
        platform::storeU32le(std::span<std::uint8_t, 4>(r + 2, 4), artn);  // ARTN
        std::memcpy(r + 6, kName.data(), kName.size());                    // NAME
        std::memset(r + 6 + kName.size(), 0, 20 - kName.size());
        platform::storeU32le(std::span<std::uint8_t, 4>(r + 26, 4), 0);             // PRIC, high word
        platform::storeU32le(std::span<std::uint8_t, 4>(r + 30, 4), artn * 7);      // PRIC, low word
        platform::storeU16be(std::span<std::uint8_t, 2>(r + 34, 2), sizeof kData);  // DATA
        std::memcpy(r + 36, kData, sizeof kData);
        std::memset(r + 36 + sizeof kData, 0, 14 - sizeof kData);
        used += kRecordSize;
        if (at + used >= (at / kBlock + 1) * kBlock) {
            const std::size_t whole = (at + used) / kBlock * kBlock - at;
            (void)!::pwrite(t.fd, block.data(), whole, static_cast<off_t>(at));
            const std::size_t rest = used - whole;
            t.writeCount(static_cast<std::uint32_t>(i + (rest > 0 ? 0 : 1)));
            std::memmove(block.data(), block.data() + whole, rest);
            at += whole;
            used = rest;
        }
    }
    (void)!::pwrite(t.fd, block.data(), used, static_cast<off_t>(at));
    t.writeCount(kRecords);
    t.close(g_files.floorIndex);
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

long long floorRead() {
    long long sum = 0;
    FloorTable t(g_files.floor, g_files.floorIndex, O_RDONLY);
    // The file's bytes from `at` on, `have` of them; a record that reaches
    // past them moves to the front and the block is filled up behind it.
    std::vector<std::uint8_t> block(kBlock + 0x10000);
    std::uint64_t at = t.headerLength;
    std::size_t have = 0, pos = 0;
    bool ended = false;
    for (std::uint32_t n = 0; n < t.count && !ended; ++n) {
        // The length word and then the whole record in the block; a length
        // word below 2 or a record cut short by the file's end stops the walk.
        std::size_t need = 2;
        for (;;) {
            if (pos + need <= have) {
                if (need > 2) break;
                need = platform::loadU16le(std::span<const std::uint8_t, 2>(block.data() + pos, 2));
                if (need >= 2) continue;
                ended = true;
                break;
            }
            if (ended) break;
            std::memmove(block.data(), block.data() + pos, have - pos);
            at += pos;
            have -= pos;
            pos = 0;
            const ssize_t got = ::pread(t.fd, block.data() + have, kBlock, static_cast<off_t>(at + have));
            if (got <= 0)
                ended = true;
            else
                have += static_cast<std::size_t>(got);
        }
        if (ended) break;
        const std::uint8_t* r = block.data() + pos;
        sum += static_cast<std::int32_t>(platform::loadU32le(std::span<const std::uint8_t, 4>(r + 2, 4)));
        pos += platform::loadU16le(std::span<const std::uint8_t, 2>(r, 2));
    }
    t.close(g_files.floorIndex);
    return sum;
}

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
    if (libraryRead() != expected || floorRead() != expected) {
        std::fprintf(stderr, "bench_tables: the library and the floor read different records\n");
        return false;
    }
    return true;
}

void print(const char* operation, const bench::Interleaved& r) {
    const double ratio = r.engineUs > 0 ? r.floorUs / r.engineUs : 0;
    std::printf("%-7s library %10.0f records/s   floor %10.0f records/s   ratio %.2f (goal >= %.2f)%s\n", operation,
                kRecords * 1e6 / r.engineUs, kRecords * 1e6 / r.floorUs, ratio, kGoal,
                ratio >= kGoal ? "" : "   BELOW GOAL");
}

}  // namespace

int main() {
    g_files = makeFiles();
    int rc = 1;
    if (sameWork()) {
        std::printf("%d records of %zu bytes, median of %d interleaved rounds, wall time; %s\n", kRecords, kRecordSize,
                    kRounds, bench::loadAverage().c_str());
        // Every append round writes a new file: one truncated and written
        // again is flushed by the file system when it is closed, a wait that
        // would fall on one side only.
        const auto removeWritten = [] {
            std::filesystem::remove(g_files.library);
            std::filesystem::remove(g_files.floor);
        };
        print("append", bench::interleave(kRounds, 1, libraryAppend, floorAppend, removeWritten));
        // The last round's clean-up took the library's file: both are
        // written again for the reads.
        removeWritten();
        libraryAppend();
        floorAppend();
        print("read", bench::interleave(
                          kRounds, 1, [] { (void)libraryRead(); }, [] { (void)floorRead(); }));
        std::printf("after the rounds: %s\n", bench::loadAverage().c_str());
        rc = 0;
    }
    std::filesystem::remove_all(g_files.dir);
    return rc;
}
