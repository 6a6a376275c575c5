// A fetch of 100,000 records over the HDLC link, on a pseudo-terminal and
// on a loopback socket, from the simulated HDLC scale on a thread of its
// own: Ovrix as a user runs it (one command, from the device file to the
// closed link), interleaved with a floor that does the same exchange with
// the program's own link layers (packing front and link procedure) and
// keeps nothing. Wall time. Beside the rates: the bytes on the wire per
// payload byte (framing, stuffing, headers, acknowledgements), the scale's
// I-frames per block, and from these the rate a 115,200-baud line would
// allow; a pseudo-terminal does not pace bytes, so that rate is computed.
//
// Then a send of the demo table to a scale of version 4.44, blocks of 50
// records (BLCK 1800) unpacked, each record but a block's last confirmed by
// a dummy frame: Ovrix against the link layers alone putting the same
// binary blocks and collecting the same confirmations. Records per second;
// fewer records on the socket, where every confirmation is a round trip in
// real time.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_folder.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_link/link_open.h"
#include "ovrixsim/demo_table.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "ovrixsim_hdlc/telegrams.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/serial.h"
#include "tables_testing/table_gen.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
constexpr int kRecords = 100'000;
constexpr int kRounds = 2;
constexpr double kLineBytesPerSecond = 115'200 / 10.0;  // 8N1: ten bits a byte
constexpr int kSendRecordsPty = 10'000;
constexpr int kSendRecordsSocket = 1'000;
constexpr std::uint16_t kSendBlockBytes = 1800;  // BLCK: 50 records of 36 bytes

double seconds(SteadyClock::time_point since) { return std::chrono::duration<double>(SteadyClock::now() - since).count(); }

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
    platform::writeFile(folder + "/dev.dat", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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

// The floor: the connection telegram, the fetch request, every block
// taken from the packing front, the end acknowledgement; nothing kept.
int linkFetch(const Line& line, const std::string& device, std::uint16_t port) {
    BenchLinks l(line, device, port);
    if (!l.open) return 0;
    Bytes answer;
    int records = 0;
    if (l.put(requestTelegram('P', "PASSW ", 8)) && l.get(answer) && l.put(requestTelegram('H', "PLST  ", 0)) &&
        l.get(answer)) {
        for (;;) {
            if (!l.get(answer) || answer.size() < 6) break;
            records += static_cast<int>((answer.size() - 6) / 36);
            if (answer[5] == 0) {
                Bytes ack = requestTelegram('H', "PLST  ", 2);
                std::copy_n(answer.begin(), 4, ack.begin());
                l.put(ack);
                break;
            }
        }
    }
    return records;
}

// The floor of the send: the connection telegram, the send request, every
// block of the file's binary records with its header, its confirmations
// and after the last the scale's closing answer. The records the scale
// confirmed.
int linkSend(const Line& line, const std::string& device, std::uint16_t port, const std::vector<Bytes>& records) {
    BenchLinks l(line, device, port);
    if (!l.open) return 0;
    Bytes answer;
    if (!l.put(requestTelegram('P', "PASSW ", 8)) || !l.get(answer) || !l.put(requestTelegram('S', "PLST  ", 0)) ||
        !l.get(answer) || answer.size() < 6)
        return 0;
    const std::array<std::uint8_t, 2> handle{answer[2], answer[3]};
    const std::size_t perBlock = kSendBlockBytes / 36;
    int confirmed = 0;
    std::uint16_t number = 0;
    for (std::size_t first = 0; first < records.size(); first += perBlock) {
        const std::size_t end = std::min(records.size(), first + perBlock);
        const bool last = end == records.size();
        ++number;
        Bytes block{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number), handle[0], handle[1], 'S',
                    static_cast<std::uint8_t>(last ? 0 : 1)};
        for (std::size_t r = first; r < end; ++r) block.insert(block.end(), records[r].begin(), records[r].end());
        if (!l.put(std::move(block))) return confirmed;
        for (std::size_t r = first + 1; r < end; ++r)
            if (!l.get(answer)) return confirmed;
        if (last && !l.get(answer)) return confirmed;
        confirmed += static_cast<int>(end - first);
    }
    return confirmed;
}

struct Best {
    double program = 0;
    double floor = 0;
};

// Ovrix and the floor in turns, their order changing from round to round,
// each returning the records it moved: the best rate of each.
template <class Program, class Floor>
Best interleaved(const char* line, const char* what, Program&& program, Floor&& floor) {
    Best best;
    for (int round = 0; round < kRounds; ++round) {
        int moved = 0, floorRecords = 0;
        double took = 0, floorTook = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = SteadyClock::now();
            if ((turn + round) % 2 == 0) {
                floorRecords = floor();
                floorTook = seconds(start);
            } else {
                moved = program();
                took = seconds(start);
            }
        }
        std::printf("%s %s round %d: Ovrix %d records, %.0f/s (%.2f s); link layers alone %d records, %.0f/s\n", line,
                    what, round + 1, moved, moved / took, took, floorRecords, floorRecords / floorTook);
        best.program = std::max(best.program, moved / took);
        best.floor = std::max(best.floor, floorRecords / floorTook);
    }
    return best;
}

// Ovrix's send against the link layers alone, interleaved, best of the
// rounds.
void benchSend(const std::string& folder, const Line& line, ovrixsim::hdlc::Wire& wire, const std::string& device,
               std::uint16_t port) {
    const int count = line.socket ? kSendRecordsSocket : kSendRecordsPty;
    tables_testing::writeTable(folder + "/plst.qt", ovrixsim::demoTable(count));
    tables_testing::writeTable(folder + "/fields.qt", ovrixsim::demoTable(0));
    ovrixsim::hdlc::TelegramOptions program;
    program.VERS = 4;
    program.REV = 44;
    ovrixsim::hdlc::ScaleTelegrams telegrams(program);
    ovrixsim::hdlc::ServedRecords binary;
    std::string error;
    if (!telegrams.addTableFile(folder + "/fields.qt", "PLST", error) ||
        !ovrixsim::hdlc::loadBinaryTable(folder + "/plst.qt", 1, binary, error)) {
        std::fprintf(stderr, "bench_ovrix_hdlc: %s\n", error.c_str());
        return;
    }
    ovrixsim::hdlc::HdlcScale scale(wire);
    scale.setResponder([&](const Bytes& block) { return telegrams.answer(block); });
    ovrixsim::hdlc::PumpThread thread(scale, wire);
    thread.start();
    writeDevice(folder, line, device, port, kSendBlockBytes);

    const Best best = interleaved(
        line.name, "send",
        [&] {
            // From scratch: the program information comes from this scale,
            // not from the fetch's, so the send knows it may fill its blocks.
            const int before = telegrams.counters().recordsTaken;
            ovrixBenchCommand(folder, "bench_ovrix_hdlc", "S", "plst.qt", [](ovrix::control::Frame&) {});
            return telegrams.counters().recordsTaken - before;
        },
        [&] { return linkSend(line, device, port, binary.records); });
    thread.stop();
    std::printf("%s: send of %d records in blocks of %zu: Ovrix %.0f records/s, link layers alone %.0f/s "
                "(Ovrix/floor %.2f)\n",
                line.name, count, static_cast<std::size_t>(kSendBlockBytes / 36), best.program, best.floor,
                best.program / best.floor);
}

}  // namespace

int main() {
    const std::string folder = ovrixBenchFolder("bench-ovrix-hdlc", kRecords);
    if (folder.empty()) return 1;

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

        std::uint64_t wireBytes = 0;
        int iFrames = 0, blocks = 0;
        const Best best = interleaved(
            line.name, "fetch",
            [&] {
                const std::uint64_t bytesBefore = wire.fromProgram + wire.toProgram;
                const int framesBefore = scale.counters().iFramesSent;
                const int blocksBefore = telegrams.counters().blocks;
                const int fetched = ovrixBenchFetch(folder, "bench_ovrix_hdlc");
                wireBytes = wire.fromProgram + wire.toProgram - bytesBefore;
                iFrames = scale.counters().iFramesSent - framesBefore;
                blocks = telegrams.counters().blocks - blocksBefore;
                return fetched;
            },
            [&] { return linkFetch(line, device, port); });
        thread.stop();

        const double payload = 36.0 * kRecords;  // the binary records of the demo table
        const double perPayload = wireBytes / payload;
        const double lineRecords = kLineBytesPerSecond / (wireBytes / static_cast<double>(kRecords));
        std::printf("%s: fetch of %d records: Ovrix %.0f records/s, link layers alone %.0f/s (Ovrix/floor %.2f)\n",
                    line.name, kRecords, best.program, best.floor, best.program / best.floor);
        std::printf("%s: %.3f wire bytes per payload byte, %.2f scale I-frames per block (%d blocks); "
                    "at 115,200 baud %.0f records/s, the line's bare payload rate %.0f records/s\n",
                    line.name, perPayload, blocks > 0 ? static_cast<double>(iFrames) / blocks : 0.0, blocks,
                    lineRecords, kLineBytesPerSecond / 36.0);
        benchSend(folder, line, wire, device, port);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
