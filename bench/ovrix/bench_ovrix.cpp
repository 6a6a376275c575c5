// A fetch of 100,000 records from ovrixsim over TCP on loopback: Ovrix as a
// user runs it (one command, from the device file to the closed link),
// interleaved with a raw client that does the same telegram exchange with
// the same simulator and keeps nothing; then the share of the fetch that
// goes to converting the received blocks and writing the table file, timed
// over the same blocks fed through the same conversion. Then the send of
// the fetched table back to the simulator, interleaved with a raw client
// that sends the same records as blocks and waits for each answer. Wall
// time throughout.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_control/received_text.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/received_header.h"
#include "ovrix_convert/telegram_to_table.h"
#include "ovrixsim/demo_table.h"
#include "ovrixsim/ovrixsim.h"
#include "platform/bytes.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/net.h"
#include "tables_testing/table_gen.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kRecords = 100'000;
constexpr int kRounds = 2;
constexpr std::uint64_t kWaitMs = 5000;

platform::Deadline waitEnd() { return platform::Deadline::in(kWaitMs); }

double seconds(SteadyClock::time_point since) { return std::chrono::duration<double>(SteadyClock::now() - since).count(); }

std::string telegram(std::initializer_list<std::string_view> fields) { return ovrix::link::escTelegram(fields); }

// Reads until the bytes end with a "BLK n" field; its number, or 0 on a
// failure. `quit` tells whether a "QUIT0" field came.
std::uint32_t readBlock(platform::TcpSocket& s, std::string& pending, bool& quit, int& blocks) {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const std::size_t esc = pending.empty() ? std::string::npos : pending.rfind('\x1b', pending.size() - 2);
        const std::size_t start = esc == std::string::npos ? 0 : esc + 1;
        if (!pending.empty() && pending.back() == '\x1b' && pending.compare(start, 4, "BLK ") == 0) {
            const std::uint32_t number = static_cast<std::uint32_t>(std::strtoul(pending.c_str() + start + 4, nullptr, 10));
            for (std::size_t at = pending.find("\x1b" "BLK "); at != std::string::npos; at = pending.find("\x1b" "BLK ", at + 1))
                ++blocks;
            quit = quit || pending.find("\x1bQUIT0\x1b") != std::string::npos;
            pending.clear();
            return number;
        }
        const platform::IoResult r = s.read(buffer, waitEnd());
        if (!r.ok()) return 0;
        pending.append(reinterpret_cast<const char*>(buffer.data()), r.bytes);
    }
}

// A raw client of the scale: its connection, the bytes read ahead, and
// the exchange that opens a fetch and a send alike (the program request,
// the clock, the attribute request).
struct RawClient {
    platform::TcpSocket s = platform::TcpSocket::create({.noDelay = true});
    std::string pending;
    bool quit = false;
    int blocks = 0;

    bool open(std::uint16_t port) {
        if (s.connect({platform::makeIpv4(127, 0, 0, 1), port}, waitEnd()) != 0) return false;
        ask(telegram({"PROG  ", "N00", "HOVE9", "HORE62", "HODA0", "BLKI1", "BLK "}), "PROG  ", "N00");
        ask(telegram({"UHR   ", "N00", "UUHR1700000000", "BLK "}), "UHR   ", "N00");
        ask(telegram({"PLST  ", "K01", "BLK "}), "PLST  ", "K01");
        return true;
    }
    // Sends a telegram, reads the answer and acknowledges it: the answer's
    // block number, 0 when none came.
    std::uint32_t ask(const std::string& request, const std::string& table, const char* ack) {
        s.write(platform::asBytes(request), waitEnd());
        const std::uint32_t n = readBlock(s, pending, quit, blocks);
        s.write(platform::asBytes(telegram({table, ack, "ACK " + std::to_string(n), "BLK "})), waitEnd());
        return n;
    }
};

// The exchange of the fetch by a raw client: every block acknowledged.
int rawFetch(std::uint16_t port) {
    RawClient c;
    if (!c.open(port)) return 0;
    c.blocks = 0;
    c.quit = false;
    c.s.write(platform::asBytes(telegram({"PLST  ", "H01", "BLK "})), waitEnd());
    while (!c.quit) {
        const std::uint32_t n = readBlock(c.s, c.pending, c.quit, c.blocks);
        if (n == 0) break;
        c.s.write(platform::asBytes(telegram({"PLST  ", "H01", "ACK " + std::to_string(n), "BLK "})), waitEnd());
    }
    return c.blocks;
}

// The exchange of a send by a raw client: every record as one block, each
// answer acknowledged. The records the scale answered.
int rawSend(std::uint16_t port, const ovrixsim::ServedTable& served) {
    RawClient c;
    if (!c.open(port)) return 0;
    int answered = 0;
    for (const std::vector<std::string>& fields : served.records) {
        std::string block = telegram({"PLST  ", "S01"});
        for (const std::string& f : fields) block += f + '\x1b';
        block += telegram({"BLK "});
        if (c.ask(block, "PLST  ", "S01") == 0) break;
        ++answered;
    }
    return answered;
}

// Ovrix sends the fetched table back: the records the scale received.
int programSend(ovrixsim::Scale& scale) {
    QuietOutput quiet;
    ovrix::Run run(quiet);
    ovrix::control::Frame frame(run);
    const int before = scale.counters().recordsReceived;
    const int code = frame.main({"Ovrix", "/devfdev.dat", "/cmdS", "/tabPLST", "/tid1", "/datfplst.qt"});
    if (code != 0) std::fprintf(stderr, "bench_ovrix: Ovrix ended with %d\n", code);
    return scale.counters().recordsReceived - before;
}

int programFetch(const std::string& folder) {
    ovrixBenchCommand(folder, "bench_ovrix", "H", "plst.qt", [](ovrix::control::Frame&) {});
    return benchTableRecords(folder + "/plst.qt");
}

// The conversion of the fetch alone: the same record blocks read by the
// telegram transport from a socket, then converted and appended with the
// record count rewritten after each, as the fetch does. Seconds spent in
// the conversion and the writes.
double writeShare(const std::string& folder, const ovrixsim::ServedTable& served) {
    QuietOutput quiet;
    ovrix::Run run(quiet);
    run.conf._prot = 1;
    run.conf._modart = 2;
    run.conf.scaleType = 'S';
    run.conf.scaleVersion = 250;
    platform::TcpSocket listener = platform::TcpSocket::listen({platform::makeIpv4(127, 0, 0, 1), 0}, 1);
    run.chan.IPAddr = "127.0.0.1";
    run.chan.PortAddr = listener.localEndpoint().port;
    ovrix::link::Port port(run);
    ovrix::link::Links links(run, port);
    links.tcp.TCPInit(run.chan, run.hdlc, run.edvConf, run.conf);
    platform::Waitable* items[] = {&listener};
    bool ready[1] = {false};
    platform::waitReadable(items, ready, waitEnd());
    platform::TcpSocket scale = listener.accept();

    const std::string path = folder + "/share.qt";
    tables_testing::writeTable(path, ovrixsim::demoTable(0));
    ovrix::QtrFile file;
    file.commandLetter = 'H';
    file._fsw = path;
    run.files.data = platform::File::open(path, "r+b");
    ovrix::convert::HeaderBuffer header{};
    std::uint16_t version = 0, headerLength = 0;
    std::int32_t count = 0;
    ovrix::convert::qtr_rdhead(run, header, file, version, headerLength, count, ovrix::convert::kReadFields);
    tables::TBF tbf;
    ovrix::Status status = 0;
    ovrix::convert::PCfbl(run, tbf, std::span<const std::uint8_t>(header).first(headerLength), status);
    std::uint16_t binary = 0;
    ovrix::convert::PCgetlen(run, binary, true);
    const std::uint16_t recordLength = static_cast<std::uint16_t>(header[2940] | header[2941] << 8);
    run.files.data.seekEnd();

    auto msg = std::make_unique<ovrix::link::TelMsg>();
    msg->msg_kind = ovrix::link::kKindFetch;
    ovrix::control::TcpReceivedText text(links, *msg);
    double spent = 0;
    std::uint32_t block = 0;
    for (const std::vector<std::string>& fields : served.records) {
        std::string frame = telegram({"PLST  ", "h01"});
        for (const std::string& f : fields) frame += f + '\x1b';
        frame += "BLK " + std::to_string(++block) + '\x1b';
        scale.write(platform::asBytes(frame), waitEnd());
        run.tel._AktIdent = 'h';
        links.tcp.TCPCheckGet(*msg);
        const auto start = SteadyClock::now();
        ovrix::convert::ReceivedData blocks;
        blocks.text = &text;
        ovrix::convert::PCwrite(run, run.files.data, recordLength, blocks, tbf, 0, version);
        const std::int64_t at = run.files.data.tell();
        platform::ByteWriter w(std::span<std::uint8_t>(header).subspan(2942, 4));
        w.u32le(run.tel.arec);
        ovrix::convert::qtr_mkhead(run, run.files.data, header, file, ovrix::convert::kHeaderCount);
        run.files.data.seek(at);
        spent += seconds(start);
        ovrix::link::resetReceiveState(msg->TCPMSG);
    }
    run.files.data.close();
    return spent;
}

}  // namespace

int main() {
    const std::string folder = ovrixBenchFolder("bench-ovrix", kRecords);
    if (folder.empty()) return 1;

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
    platform::writeFile(folder + "/dev.dat", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    double rawBest = 0, programBest = 0, programSeconds = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each goes first once.
        int raw = 0, fetched = 0;
        double rawTook = 0, took = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = SteadyClock::now();
            if ((turn + round) % 2 == 0) {
                raw = rawFetch(scale.port());
                rawTook = seconds(start);
            } else {
                fetched = programFetch(folder);
                took = seconds(start);
            }
        }
        const double rawRate = raw / rawTook;
        const double programRate = fetched / took;
        std::printf("round %d: raw client %d blocks, %.0f/s; Ovrix %d records, %.0f/s (%.2f s)\n", round + 1, raw, rawRate,
                    fetched, programRate, took);
        if (programRate > programBest) {
            programBest = programRate;
            programSeconds = took;
        }
        rawBest = std::max(rawBest, rawRate);
    }

    // The send of the fetched table, against a raw client that sends the
    // same records as blocks and waits for each answer.
    ovrixsim::ServedTable served;
    std::string error;
    ovrixsim::loadTableFile(folder + "/served.qt", "PLST", served, error);
    double rawSendBest = 0, sendBest = 0;
    for (int round = 0; round < kRounds; ++round) {
        int raw = 0, sent = 0;
        double rawTook = 0, took = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = SteadyClock::now();
            if ((turn + round) % 2 == 0) {
                raw = rawSend(scale.port(), served);
                rawTook = seconds(start);
            } else {
                sent = programSend(scale);
                took = seconds(start);
            }
        }
        std::printf("send round %d: raw client %d records, %.0f/s; Ovrix %d records, %.0f/s (%.2f s)\n", round + 1, raw,
                    raw / rawTook, sent, sent / took, took);
        sendBest = std::max(sendBest, sent / took);
        rawSendBest = std::max(rawSendBest, raw / rawTook);
    }
    scale.stop();

    const double writing = writeShare(folder, served);
    std::printf("fetch of %d records: Ovrix %.0f records/s, raw client %.0f/s (Ovrix/raw %.2f)\n", kRecords, programBest,
                rawBest, programBest / rawBest);
    std::printf("converting and writing the table file: %.2f s of the fetch's %.2f s (%.0f %%)\n", writing,
                programSeconds, 100.0 * writing / programSeconds);
    std::printf("send of %d records: Ovrix %.0f records/s, raw client %.0f/s (Ovrix/raw %.2f)\n", kRecords, sendBest,
                rawSendBest, sendBest / rawSendBest);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
