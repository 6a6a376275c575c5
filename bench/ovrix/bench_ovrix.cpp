// Ovrix over TCP on loopback against ovrixsim, in interleaved rounds with a
// raw client written apart from the program (bench_ovrix [records], 20,000
// by default). Wall time, the median of each side's rounds; the ratio is
// the floor's time over Ovrix's (1.0: as fast as the floor), printed beside
// its goal.
//
// Fetch. Ovrix: one command as a user runs it (device file, connection
// sequence: program and clock requests, attribute request, the fetch,
// every block converted into a record of the table file, the record
// written and then the header's count in place, the block acknowledged,
// the link closed; its logs). Floor: the same telegram exchange on a raw
// socket (program, clock and attribute requests, the fetch, every block
// acknowledged, the socket closed and then the 100 ms pause that the
// program keeps after closing a line), and per block the same file work: the block's fields
// coded into the table record by the layout the attribute answer gave,
// the record written with write(2) and the count with pwrite(2) after it;
// the table's header is written first, as Ovrix writes it. The floor's
// table must come out byte for byte as Ovrix's (checked).
//
// Send. Ovrix: one command sending the fetched table back (connection
// sequence, attribute request, per record one block and the scale's
// answer, its status written into the status file, then the status file's
// count). Floor: the same exchange on a raw socket and the same pause, the table read with
// read(2) in 64 KiB blocks, each record coded into its block's fields, and
// per answer the status record written, then the count in place.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"
#include "bench_folder.h"
#include "floor_table.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrixsim/demo_table.h"
#include "ovrixsim/ovrixsim.h"
#include "platform/bytes.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/net.h"
#include "tables_testing/table_gen.h"

namespace {

constexpr int kDefaultRecords = 20'000;
constexpr int kRounds = 5;
constexpr double kGoal = 0.9;
constexpr std::uint64_t kWaitMs = 5000;
constexpr int kClosePauseMs = 100;  // the program's pause after closing a line

platform::Deadline waitEnd() { return platform::Deadline::in(kWaitMs); }

std::string telegram(std::initializer_list<std::string_view> fields) {
    std::string s;
    for (std::string_view f : fields) {
        s += f;
        s += benchfloor::kEsc;
    }
    return s;
}

// A raw client of the scale: its socket and the bytes read ahead.
struct RawClient {
    platform::TcpSocket s = platform::TcpSocket::create({.noDelay = true});
    std::string pending;
    std::array<std::uint8_t, 16384> buffer{};

    // The next block: its fields up to and with the "BLK n" field; false
    // when the line failed.
    bool block(std::string& fields, std::uint32_t& number) {
        for (std::size_t from = 0;;) {
            for (std::size_t at = pending.find("BLK ", from); at != std::string::npos;
                 at = pending.find("BLK ", at + 1)) {
                if (at != 0 && pending[at - 1] != benchfloor::kEsc) continue;
                const std::size_t end = pending.find(benchfloor::kEsc, at);
                if (end == std::string::npos) break;
                number = static_cast<std::uint32_t>(std::strtoul(pending.c_str() + at + 4, nullptr, 10));
                fields.assign(pending, 0, end + 1);
                pending.erase(0, end + 1);
                return true;
            }
            from = pending.size() >= 4 ? pending.size() - 4 : 0;
            const platform::IoResult r = s.read(buffer, waitEnd());
            if (!r.ok()) return false;
            pending.append(reinterpret_cast<const char*>(buffer.data()), r.bytes);
        }
    }
    void send(const std::string& t) { s.write(platform::asBytes(t), waitEnd()); }
    void ack(const std::string& table, const char* letter, std::uint32_t n) {
        send(telegram({table, letter, "ACK " + std::to_string(n), "BLK "}));
    }
    // A request and its one-block answer, acknowledged: the answer's fields.
    std::string ask(const std::string& request, const std::string& table, const char* letter) {
        send(request);
        std::string fields;
        std::uint32_t n = 0;
        if (!block(fields, n)) return {};
        ack(table, letter, n);
        return fields;
    }
    // Connects and makes the requests that open a fetch and a send alike:
    // program, clock, attributes.
    ~RawClient() {
        s.shutdownSend();
        s.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(kClosePauseMs));
    }
    bool open(std::uint16_t port) {
        if (s.connect({platform::makeIpv4(127, 0, 0, 1), port}, waitEnd()) != 0) return false;
        ask(telegram({"PROG  ", "N00", "HOVE9", "HORE62", "HODA0", "BLKI1", "BLK "}), "PROG  ", "N00");
        ask(telegram({"UHR   ", "N00", "UUHR1700000000", "BLK "}), "UHR   ", "N00");
        return !ask(telegram({"PLST  ", "K01", "BLK "}), "PLST  ", "K01").empty();
    }
};

struct FloorSetup {
    benchfloor::Layout layout;
    std::vector<std::uint8_t> header;  // the header Ovrix writes, count 0
};

// The floor's fetch into `path`: the records written.
std::uint32_t floorFetch(std::uint16_t port, const FloorSetup& setup, const std::string& path) {
    RawClient c;
    if (!c.open(port)) return 0;
    benchfloor::TableWriter table;
    if (!table.open(path, setup.header)) return 0;
    c.send(telegram({"PLST  ", "H01", "BLK "}));
    std::string fields;
    std::vector<std::uint8_t> record;
    for (std::uint32_t n = 0; c.block(fields, n);) {
        benchfloor::codeRecord(setup.layout, fields, record);
        if (!table.appendBlock(record.data(), record.size(), 1)) return 0;
        c.ack("PLST  ", "H01", n);
        if (fields.find("\x1bQUIT") != std::string::npos) break;
    }
    return table.count();
}

// The floor's send of the table at `path`: the records the scale answered.
std::uint32_t floorSend(std::uint16_t port, const FloorSetup& setup, const std::string& path,
                        const std::string& statusPath) {
    RawClient c;
    if (!c.open(port)) return 0;
    benchfloor::TableReader table;
    benchfloor::StatusWriter status;
    if (!table.open(path) || !status.open(statusPath, setup.header)) return 0;
    std::vector<std::uint8_t> record;
    std::string block;
    std::uint32_t answered = 0;
    while (table.next(record)) {
        block = telegram({"PLST  ", "S01"});
        benchfloor::recordFields(setup.layout, record.data(), block);
        block += telegram({"BLK "});
        if (c.ask(block, "PLST  ", "S01").empty()) break;
        if (!status.add(record, 0, 0)) break;
        ++answered;
    }
    return answered;
}

int programFetch(const std::string& folder) {
    ovrixBenchCommand(folder, "bench_ovrix", "H", "plst.qt", [](ovrix::control::Frame&) {});
    return benchTableRecords(folder + "/plst.qt");
}

// Ovrix sends the fetched table back: the records the scale received.
int programSend(const std::string& folder, ovrixsim::Scale& scale) {
    const int before = scale.counters().recordsReceived;
    ovrixBenchCommand(folder, "bench_ovrix", "S", "plst.qt", [](ovrix::control::Frame&) {});
    return scale.counters().recordsReceived - before;
}

void printRatio(const char* what, int records, const bench::Interleaved& t) {
    const double ratio = t.engineUs > 0 ? t.floorUs / t.engineUs : 0;
    std::printf(
        "%s of %d records: Ovrix %.0f records/s (%.3f s), floor %.0f/s (%.3f s): ratio %.2f (goal >= %.1f) %s\n", what,
        records, records / (t.engineUs / 1e6), t.engineUs / 1e6, records / (t.floorUs / 1e6), t.floorUs / 1e6, ratio,
        kGoal, ratio >= kGoal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : kDefaultRecords;
    const std::string folder = ovrixBenchFolder("bench-ovrix", records);
    if (folder.empty() || records <= 0) return 1;

    ovrixsim::Scale scale;
    if (!scale.addTableFile(folder + "/served.qt", "PLST") || !scale.start()) {
        std::fprintf(stderr, "bench_ovrix: %s\n", scale.error().c_str());
        return 1;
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

    // One fetch ahead of the rounds gives the floor the header Ovrix writes.
    FloorSetup setup;
    ovrixsim::ServedTable served;
    std::string error;
    ovrixsim::loadTableFile(folder + "/served.qt", "PLST", served, error);
    setup.layout = benchfloor::layoutOf(served.attributes);
    if (programFetch(folder) != records) {
        std::fprintf(stderr, "bench_ovrix: the first fetch did not bring %d records\n", records);
        return 1;
    }
    const std::vector<std::uint8_t> fetched = benchfloor::fileBytes(folder + "/plst.qt");
    setup.header.assign(fetched.begin(), fetched.begin() + benchfloor::kHeaderBytes);
    std::fill(setup.header.begin() + benchfloor::kCountAt, setup.header.begin() + benchfloor::kCountAt + 4, 0);

    int fetchedByOvrix = 0;
    std::uint32_t fetchedByFloor = 0;
    const bench::Interleaved fetch = bench::interleave(
        kRounds, 1, [&] { fetchedByOvrix = programFetch(folder); },
        [&] { fetchedByFloor = floorFetch(scale.port(), setup, folder + "/floor.qt"); });
    const std::vector<std::uint8_t> ours = benchfloor::fileBytes(folder + "/plst.qt");
    const std::vector<std::uint8_t> floors = benchfloor::fileBytes(folder + "/floor.qt");
    const bool same =
        ours.size() == floors.size() &&
        std::equal(ours.begin() + benchfloor::kHeaderBytes, ours.end(), floors.begin() + benchfloor::kHeaderBytes) &&
        std::equal(ours.begin() + benchfloor::kCountAt, ours.begin() + benchfloor::kCountAt + 4,
                   floors.begin() + benchfloor::kCountAt);
    if (fetchedByOvrix != records || fetchedByFloor != static_cast<std::uint32_t>(records) || !same) {
        std::fprintf(stderr, "bench_ovrix: fetched %d by Ovrix, %u by the floor; tables %s\n", fetchedByOvrix,
                     fetchedByFloor, same ? "alike" : "differ");
        return 1;
    }
    printRatio("fetch over TCP", records, fetch);

    int sentByOvrix = 0;
    std::uint32_t sentByFloor = 0;
    const bench::Interleaved send = bench::interleave(
        kRounds, 1, [&] { sentByOvrix = programSend(folder, scale); },
        [&] { sentByFloor = floorSend(scale.port(), setup, folder + "/plst.qt", folder + "/floor.sta"); });
    if (sentByOvrix != records || sentByFloor != static_cast<std::uint32_t>(records)) {
        std::fprintf(stderr, "bench_ovrix: sent %d by Ovrix, %u by the floor\n", sentByOvrix, sentByFloor);
        return 1;
    }
    printRatio("send over TCP", records, send);
    scale.stop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
