// Ovrix over the HDLC link, on a pseudo-terminal and on a loopback socket,
// against the simulated HDLC scale on a thread of its own, in interleaved
// rounds with a floor (bench_ovrix_hdlc [records], 50,000 by default). Wall
// time, the median of each side's rounds; the ratio is the floor's time
// over Ovrix's (1.0: as fast as the floor), printed beside its goal.
//
// The floor's exchange goes through the program's own link layers (packing
// front and link procedure: framing, stuffing, check bytes, sequence
// numbers, acknowledgements), which no raw client can leave out; what it
// does apart from the program is everything above them and all the file
// work:
// - Fetch. Ovrix: one command as a user runs it (device file, connection
//   telegram, fetch request, every block's binary records converted into
//   table records, written, and then the header's count in place, the end
//   acknowledgement, the link closed; its logs). Floor: the same telegrams,
//   and per block its records turned into table records by the layout of
//   the table (length word added, numbers from the scale's byte order),
//   the block's records written with one write(2) and the count with
//   pwrite(2) after them. Its table must come out byte for byte as Ovrix's.
// - Send of the demo table to a scale of version 4.44 in blocks of 50
//   records (BLCK 1800, unpacked), each record but a block's last confirmed
//   by a dummy frame. Ovrix: one command (connection telegram, send
//   request, the table read and converted into blocks, their
//   confirmations, the closing answer, the status file). Floor: the same
//   telegrams, the table read with read(2) in 64 KiB blocks, each record
//   turned into the block form, and per confirmed block its status records
//   written and then the count.
// Beside the rates: the bytes on the wire per payload byte, the scale's
// I-frames per block, and from these the rate a 115,200-baud line would
// allow (a pseudo-terminal does not pace bytes, so that rate is computed).
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/interleaved.h"
#include "bench_folder.h"
#include "floor_table.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_link/link_open.h"
#include "ovrixsim/demo_table.h"
#include "ovrixsim/ovrixsim.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "ovrixsim_hdlc/telegrams.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/serial.h"
#include "tables_testing/table_gen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kDefaultRecords = 50'000;
constexpr int kRounds = 5;
constexpr double kGoal = 0.8;
int kRecords = kDefaultRecords;
constexpr double kLineBytesPerSecond = 115'200 / 10.0;  // 8N1: ten bits a byte
constexpr int kSendRecordsPty = 10'000;
constexpr int kSendRecordsSocket = 200;
constexpr std::uint16_t kSendBlockBytes = 1800;  // BLCK: 50 records of 36 bytes

// The scale's wire with the bytes of both ways counted.
class CountingWire : public ovrixsim::hdlc::Wire {
public:
    explicit CountingWire(ovrixsim::hdlc::Wire& inner) : m_inner(inner) {}
    std::size_t take(std::span<std::uint8_t> buffer) override {
        const std::size_t n = m_inner.take(buffer);
        fromProgram += n;
        return n;
    }
    bool send(std::span<const std::uint8_t> data) override {
        toProgram += data.size();
        return m_inner.send(data);
    }
    void waitReadable(int ms) override { m_inner.waitReadable(ms); }
    std::atomic<std::uint64_t> fromProgram{0};
    std::atomic<std::uint64_t> toProgram{0};

private:
    ovrixsim::hdlc::Wire& m_inner;
};

struct Line {
    const char* name;
    bool socket;
};

void writeDevice(const std::string& folder, const Line& line, const std::string& device, std::uint16_t port,
                 std::uint16_t blockBytes = 0) {
    ovrix::Run forDevice;
    ovrix::DevfRec d;
    ovrix::control::deviceDefaults(d);
    d.PROT = 2;
    d.MOST = line.socket ? 2 : 1;
    d.DEVI = device;
    d.TELN = line.socket ? "127.0.0.1" : "";
    d.BASE = port;
    d.BAUD = 115200;
    d.FLOW = 0;
    d.LOZE = 0;
    d.RCMD = 0;
    d.BLCK = blockBytes;
    const auto bytes = ovrix::control::deviceFileBytes(forDevice, d);
    platform::writeFile(folder + "/dev.dat",
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The link layers of a bench run, opened on the line.
struct BenchLinks {
    QuietOutput quiet;
    ovrix::Run run{quiet};
    std::unique_ptr<ovrix::link::Port> port;
    std::unique_ptr<ovrix::link::Links> links;
    bool open = false;

    BenchLinks(const Line& line, const std::string& device, std::uint16_t portNumber) {
        run.conf._prot = 2;
        run.conf._modart = line.socket ? 2 : 1;
        run.conf._tmo_exec = 1252;
        run.conf.inmo = 1;
        run.chan.ddId = device;
        run.chan.IPAddr = line.socket ? "127.0.0.1" : "";
        run.chan.PortAddr = portNumber;
        run.edvConf.baudrate = 115200;
        run.edvConf.blockcheck = 1;
        run.edvConf.retryLimit = 3;
        run.edvConf.pfTimer = 100;
        run.hdlc.destination = 3;
        run.hdlc.source = 1;
        port = std::make_unique<ovrix::link::Port>(run);
        links = std::make_unique<ovrix::link::Links>(run, *port);
        open = links->front.EdvPackInit(run.chan, run.hdlc, run.edvConf, run.conf) == 0;
    }
    ~BenchLinks() {
        if (!open) return;
        links->hdlc.EdvDisc();
        links->front.EdvPackExit();
        port->endehdlc();
    }
    bool put(Bytes t) {
        ovrix::link::Block b{static_cast<std::uint16_t>(t.size()), static_cast<std::uint16_t>(t.size()), t.data()};
        return links->front.EdvPackPut(b, run.conf._tmo_exec, ovrix::link::LOW_PRIO) == 0;
    }
    bool get(Bytes& out) {
        ovrix::link::Block b;
        if (links->front.EdvPackCheckGet(b, run.conf._tmo_exec) != 0) return false;
        out.assign(b.used().begin(), b.used().end());
        links->front.EdvPackFreeBuf(b);
        return true;
    }
};

// A request telegram of the floors: block 1, handle 0, scale 1, the table,
// `data` zero bytes.
Bytes requestTelegram(char letter, const char* table, std::size_t data) {
    Bytes t(14 + data, 0);
    t[1] = 1;
    t[4] = static_cast<std::uint8_t>(letter);
    t[7] = 1;
    std::copy_n(table, 6, t.begin() + 8);
    return t;
}

// What the floors know of the table: its layout and the header Ovrix
// writes (count 0).
struct FloorSetup {
    benchfloor::Layout layout;
    std::size_t blockRecordBytes = 0;  // a record in the block form
    std::vector<std::uint8_t> header;
    std::string tablePath;
};

// A field's bytes between the block form and the table record: numbers
// change their byte order (the scale's is most significant byte first),
// texts are copied.
void turnField(const benchfloor::Field& f, const std::uint8_t* from, std::uint8_t* to) {
    if (benchfloor::textKind(f.type)) {
        std::memcpy(to, from, f.width);
        return;
    }
    for (std::size_t i = 0; i < f.width; ++i) to[i] = from[f.width - 1 - i];
}

// The width of a field in the block form: a text of odd width has a pad byte.
std::size_t blockWidth(const benchfloor::Field& f) {
    return f.width + (benchfloor::textKind(f.type) && (f.width & 1) != 0 ? 1 : 0);
}

// The floor: the connection telegram, the fetch request, every block
// taken from the packing front and its records written into the table,
// the end acknowledgement.
int linkFetch(const Line& line, const std::string& device, std::uint16_t port, const FloorSetup& setup) {
    BenchLinks l(line, device, port);
    if (!l.open) return 0;
    benchfloor::TableWriter table;
    if (!table.open(setup.tablePath, setup.header)) return 0;
    Bytes answer, records;
    int count = 0;
    if (l.put(requestTelegram('P', "PASSW ", 8)) && l.get(answer) && l.put(requestTelegram('H', "PLST  ", 0)) &&
        l.get(answer)) {
        for (;;) {
            if (!l.get(answer) || answer.size() < 6) break;
            const std::size_t n = (answer.size() - 6) / setup.blockRecordBytes;
            records.resize(n * setup.layout.recordBytes);
            for (std::size_t r = 0; r < n; ++r) {
                const std::uint8_t* from = answer.data() + 6 + r * setup.blockRecordBytes;
                std::uint8_t* to = records.data() + r * setup.layout.recordBytes;
                benchfloor::putLe(to, setup.layout.recordBytes, 2);
                for (const benchfloor::Field& f : setup.layout.fields) {
                    turnField(f, from, to + 2 + f.offset);
                    from += blockWidth(f);
                }
            }
            if (n > 0 && !table.appendBlock(records.data(), records.size(), static_cast<std::uint32_t>(n))) break;
            count += static_cast<int>(n);
            if (answer[5] == 0) {
                Bytes ack = requestTelegram('H', "PLST  ", 2);
                std::copy_n(answer.begin(), 4, ack.begin());
                l.put(ack);
                break;
            }
        }
    }
    return count;
}

// The floor of the send: the connection telegram, the send request, every
// block of the file's binary records with its header, its confirmations
// and after the last the scale's closing answer; the table read from its
// file, and per confirmed block its status records and the count. The
// records the scale confirmed.
int linkSend(const Line& line, const std::string& device, std::uint16_t port, const FloorSetup& setup,
             const std::string& tablePath, const std::string& statusPath) {
    BenchLinks l(line, device, port);
    if (!l.open) return 0;
    benchfloor::TableReader table;
    benchfloor::StatusWriter status;
    if (!table.open(tablePath) || !status.open(statusPath, setup.header)) return 0;
    Bytes answer;
    if (!l.put(requestTelegram('P', "PASSW ", 8)) || !l.get(answer) || !l.put(requestTelegram('S', "PLST  ", 0)) ||
        !l.get(answer) || answer.size() < 6)
        return 0;
    const std::array<std::uint8_t, 2> handle{answer[2], answer[3]};
    const std::size_t perBlock = kSendBlockBytes / setup.blockRecordBytes;
    int confirmed = 0;
    std::uint16_t number = 0;
    std::vector<Bytes> records;
    Bytes next;
    // One record read ahead tells whether a block is the last.
    bool haveNext = table.next(next);
    while (haveNext) {
        records.clear();
        while (haveNext && records.size() < perBlock) {
            records.push_back(std::move(next));
            haveNext = table.next(next);
        }
        const bool last = !haveNext;
        ++number;
        Bytes block{
            static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number), handle[0], handle[1], 'S',
            static_cast<std::uint8_t>(last ? 0 : 1)};
        for (const Bytes& r : records) {
            const std::uint8_t* from = r.data() + 2;
            for (const benchfloor::Field& f : setup.layout.fields) {
                const std::size_t at = block.size();
                block.resize(at + blockWidth(f), 0);
                turnField(f, from + f.offset, block.data() + at);
            }
        }
        if (!l.put(std::move(block))) return confirmed;
        for (std::size_t r = 1; r < records.size(); ++r)
            if (!l.get(answer)) return confirmed;
        if (last && !l.get(answer)) return confirmed;
        for (const Bytes& r : records)
            if (!status.add(r, 0, 0)) return confirmed;
        confirmed += static_cast<int>(records.size());
    }
    return confirmed;
}

void printRatio(const char* line, const char* what, int records, const bench::Interleaved& t) {
    const double ratio = t.engineUs > 0 ? t.floorUs / t.engineUs : 0;
    std::printf(
        "%s: %s of %d records: Ovrix %.0f records/s (%.3f s), floor %.0f/s (%.3f s): ratio %.2f (goal >= %.1f) %s\n",
        line, what, records, records / (t.engineUs / 1e6), t.engineUs / 1e6, records / (t.floorUs / 1e6),
        t.floorUs / 1e6, ratio, kGoal, ratio >= kGoal ? "met" : "NOT met");
}

// The floors' layout, and the header Ovrix wrote into `fetched`.
FloorSetup floorSetup(const std::string& folder, const std::string& fetched) {
    FloorSetup setup;
    ovrixsim::ServedTable served;
    std::string error;
    ovrixsim::loadTableFile(folder + "/served.qt", "PLST", served, error);
    setup.layout = benchfloor::layoutOf(served.attributes);
    for (const benchfloor::Field& f : setup.layout.fields) setup.blockRecordBytes += blockWidth(f);
    const std::vector<std::uint8_t> bytes = benchfloor::fileBytes(fetched);
    if (bytes.size() >= benchfloor::kHeaderBytes) {
        setup.header.assign(bytes.begin(), bytes.begin() + benchfloor::kHeaderBytes);
        std::fill(setup.header.begin() + benchfloor::kCountAt, setup.header.begin() + benchfloor::kCountAt + 4, 0);
    }
    setup.tablePath = folder + "/floor.qt";
    return setup;
}

// Ovrix's send against the floor, interleaved.
bool benchSend(const std::string& folder, const Line& line, ovrixsim::hdlc::Wire& wire, const std::string& device,
               std::uint16_t port, const FloorSetup& setup) {
    const int count = line.socket ? kSendRecordsSocket : kSendRecordsPty;
    tables_testing::writeTable(folder + "/send.qt", ovrixsim::demoTable(count));
    tables_testing::writeTable(folder + "/fields.qt", ovrixsim::demoTable(0));
    ovrixsim::hdlc::TelegramOptions program;
    program.VERS = 4;
    program.REV = 44;
    ovrixsim::hdlc::ScaleTelegrams telegrams(program);
    std::string error;
    if (!telegrams.addTableFile(folder + "/fields.qt", "PLST", error)) {
        std::fprintf(stderr, "bench_ovrix_hdlc: %s\n", error.c_str());
        return false;
    }
    ovrixsim::hdlc::HdlcScale scale(wire);
    scale.setResponder([&](const Bytes& block) { return telegrams.answer(block); });
    ovrixsim::hdlc::PumpThread thread(scale, wire);
    thread.start();
    writeDevice(folder, line, device, port, kSendBlockBytes);

    int byOvrix = 0, byFloor = 0;
    const bench::Interleaved t = bench::interleave(
        kRounds, 1,
        [&] {
            // From scratch: the program information comes from this scale,
            // not from the fetch's, so the send knows it may fill its blocks.
            const int before = telegrams.counters().recordsTaken;
            ovrixBenchCommand(folder, "bench_ovrix_hdlc", "S", "send.qt", [](ovrix::control::Frame&) {});
            byOvrix = telegrams.counters().recordsTaken - before;
        },
        [&] { byFloor = linkSend(line, device, port, setup, folder + "/send.qt", folder + "/floor.sta"); });
    thread.stop();
    if (byOvrix != count || byFloor != count) {
        std::fprintf(stderr, "bench_ovrix_hdlc: sent %d by Ovrix, %d by the floor\n", byOvrix, byFloor);
        return false;
    }
    printRatio(line.name, "send in blocks of 50", count, t);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) kRecords = std::atoi(argv[1]);
    const std::string folder = ovrixBenchFolder("bench-ovrix-hdlc", kRecords);
    if (folder.empty() || kRecords <= 0) return 1;

    for (const Line line : {Line{"pseudo-terminal", false}, Line{"socket", true}}) {
        platform::PseudoTerminal pty;
        std::unique_ptr<ovrixsim::hdlc::Wire> inner;
        std::string device;
        std::uint16_t port = 0;
        if (line.socket) {
            auto socket = std::make_unique<ovrixsim::hdlc::SocketWire>();
            port = socket->port();
            device = "127.0.0.1";
            inner = std::move(socket);
        } else {
            pty = platform::PseudoTerminal::open();
            device = pty.devicePath();
            inner = std::make_unique<ovrixsim::hdlc::StreamWire>(pty);
        }
        CountingWire wire(*inner);
        ovrixsim::hdlc::ScaleTelegrams telegrams;
        std::string error;
        if (!telegrams.addTableFile(folder + "/served.qt", "PLST", error)) {
            std::fprintf(stderr, "bench_ovrix_hdlc: %s\n", error.c_str());
            return 1;
        }
        ovrixsim::hdlc::HdlcScale scale(wire);
        scale.setResponder([&](const Bytes& block) { return telegrams.answer(block); });
        ovrixsim::hdlc::PumpThread thread(scale, wire);
        thread.start();
        writeDevice(folder, line, device, port);

        // One fetch ahead of the rounds gives the floor the header Ovrix writes.
        if (ovrixBenchFetch(folder, "bench_ovrix_hdlc") != kRecords) {
            std::fprintf(stderr, "bench_ovrix_hdlc: the first fetch failed\n");
            return 1;
        }
        const FloorSetup setup = floorSetup(folder, folder + "/plst.qt");

        std::uint64_t wireBytes = 0;
        int iFrames = 0, blocks = 0, byOvrix = 0, byFloor = 0;
        const bench::Interleaved t = bench::interleave(
            kRounds, 1,
            [&] {
                const std::uint64_t bytesBefore = wire.fromProgram + wire.toProgram;
                const int framesBefore = scale.counters().iFramesSent;
                const int blocksBefore = telegrams.counters().blocks;
                byOvrix = ovrixBenchFetch(folder, "bench_ovrix_hdlc");
                wireBytes = wire.fromProgram + wire.toProgram - bytesBefore;
                iFrames = scale.counters().iFramesSent - framesBefore;
                blocks = telegrams.counters().blocks - blocksBefore;
            },
            [&] { byFloor = linkFetch(line, device, port, setup); });
        thread.stop();
        const std::vector<std::uint8_t> ours = benchfloor::fileBytes(folder + "/plst.qt");
        const std::vector<std::uint8_t> floors = benchfloor::fileBytes(setup.tablePath);
        const bool same = ours.size() == floors.size() && std::equal(ours.begin() + benchfloor::kCountAt, ours.end(),
                                                                     floors.begin() + benchfloor::kCountAt);
        if (byOvrix != kRecords || byFloor != kRecords || !same) {
            std::fprintf(stderr, "bench_ovrix_hdlc: fetched %d by Ovrix, %d by the floor; tables %s\n", byOvrix,
                         byFloor, same ? "alike" : "differ");
            return 1;
        }
        printRatio(line.name, "fetch", kRecords, t);

        const double payload = static_cast<double>(setup.blockRecordBytes) * kRecords;
        const double perPayload = wireBytes / payload;
        const double lineRecords = kLineBytesPerSecond / (wireBytes / static_cast<double>(kRecords));
        std::printf(
            "%s: %.3f wire bytes per payload byte, %.2f scale I-frames per block (%d blocks); "
            "at 115,200 baud %.0f records/s, the line's bare payload rate %.0f records/s\n",
            line.name, perPayload, blocks > 0 ? static_cast<double>(iFrames) / blocks : 0.0, blocks, lineRecords,
            kLineBytesPerSecond / static_cast<double>(setup.blockRecordBytes));
        if (!benchSend(folder, line, wire, device, port, setup)) return 1;
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
