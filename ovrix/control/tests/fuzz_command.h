#pragma once
// Whole Ovrix commands for the fuzz targets that reach the loops of the
// transfer roads. The program runs from its command line down (frame, init
// phase, transmission control, transfer, request layer, transport) in a
// scratch folder that is its current folder, QTR_INIT and QTR_LOG, against a
// peer that acts in the program's sleeps, on a fake clock.
//
// The clock counts every look at it and every fake millisecond: a command
// that has not ended within a budget far beyond the longest road (every
// silence of every try and reconnection waited out) does not end, and the
// target aborts, which the fuzzer takes as a crash. A loop that neither
// reads nor looks at the clock is caught by the fuzzer's own time-out.
//
// The first byte of every input picks the command's variant; the rest is
// the peer's script (each target reads it in its own way).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_link/ftp_client.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/signals.h"
#include "tables_testing/table_gen.h"
#include "vela_fuzz/ovrix.h"

namespace ovrix_fuzz {

inline constexpr std::uint64_t kBudgetMs = 24ull * 3600 * 1000;
inline constexpr std::uint64_t kBudgetLooks = 20'000'000;

class CommandClock : public platform::FakeClock {
public:
    std::uint64_t millis() override {
        look();
        return FakeClock::millis();
    }
    std::int64_t seconds() override {
        look();
        return FakeClock::seconds();
    }
    platform::LocalTime localNow() override {
        look();
        return FakeClock::localNow();
    }
    void sleepMs(std::uint32_t ms) override {
        FakeClock::sleepMs(ms);
        look();
        if (onSleep) onSleep();
    }
    // The next command starts with a whole budget.
    void restart() {
        m_looks = 0;
        m_start = FakeClock::millis();
    }
    std::function<void()> onSleep;

private:
    void look() {
        if (++m_looks <= kBudgetLooks && FakeClock::millis() - m_start <= kBudgetMs) return;
        std::fprintf(stderr, "ovrix fuzz: the command did not end within %llu looks and %llu ms of its clock\n",
                     static_cast<unsigned long long>(m_looks),
                     static_cast<unsigned long long>(FakeClock::millis() - m_start));
        std::abort();
    }
    std::uint64_t m_looks = 0;
    std::uint64_t m_start = 0;
};

// Takes every connection waiting at a peer's listener: the newest is the
// line, and the peer's pieces on it go out as they are written.
inline void takeConnections(platform::TcpSocket& listener, platform::TcpSocket& connection) {
    for (;;) {
        platform::TcpSocket next = listener.accept();
        if (!next.valid()) return;
        const int on = 1;
        ::setsockopt(next.systemNumber(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connection = std::move(next);
    }
}

// The script of a peer: the input bytes behind the variant byte, taken
// piece by piece.
class Script {
public:
    explicit Script(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool done() const { return m_at >= m_bytes.size(); }
    std::uint8_t byte() { return done() ? 0 : m_bytes[m_at++]; }
    std::string take(std::size_t n) {
        n = std::min(n, m_bytes.size() - std::min(m_at, m_bytes.size()));
        std::string out(reinterpret_cast<const char*>(m_bytes.data()) + m_at, n);
        m_at += n;
        return out;
    }
    // A piece with a 16-bit length in front (low byte first).
    std::string piece() {
        const std::size_t n = byte() | static_cast<std::size_t>(byte()) << 8;
        return take(n);
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// A folder of the scratch folder as the program's folder (its QTR_INIT and
// QTR_LOG too), emptied for each command.
inline const std::string& folder() {
    static const std::string path = [] {
        vela_fuzz::ovrixProcessSetUp();
        const std::string p = vela_fuzz::scratch().file("run");
        std::filesystem::create_directories(p);
        std::filesystem::current_path(p);
        platform::setEnv("QTR_INIT", p);
        platform::setEnv("QTR_LOG", p);
        return p;
    }();
    return path;
}

inline void emptyFolder() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec)) std::filesystem::remove_all(e.path(), ec);
}

inline void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    platform::writeFile(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A device file with the defaults and what the road sets.
inline void writeDevice(const std::function<void(ovrix::DevfRec&)>& adjust) {
    vela_fuzz::QuietOutput out;
    ovrix::Run run(out);
    ovrix::DevfRec d;
    ovrix::control::deviceDefaults(d);
    d.LOZE = 0;
    adjust(d);
    writeBytes("dev.dat", ovrix::control::deviceFileBytes(run, d));
}

// The program-information file of a connection set up (device 0) with a
// scale of version 2.50 that closes its requests with "BLK ".
inline void writeProgramInformation() {
    std::vector<std::uint8_t> header(2946, 0);
    header[0] = 2946 & 0xFF;
    header[1] = 2946 >> 8;
    header[16] = 2;   // VERS
    header[18] = 50;  // REV
    header[256] = 0x40;
    writeBytes("qtrinit.0", header);
}

// The table of the fetches and sends: a key, a text, a number and a date.
inline tables_testing::GenTable articles(int count) {
    tables_testing::GenTable t;
    t.kind = tables::HeaderKind::HE93;
    t.name = "PLST  ";
    t.fields = {{"ARNU", tables::INTEGER, 6, true, true, false, tables::fromInt64(1), tables::fromInt64(999999)},
                {"NAME", tables::STRING, 11},
                {"PREI", tables::GELD, 7, true, false, false, tables::fromInt64(-9999999), tables::fromInt64(9999999)},
                {"DATU", tables::DATUM, 0}};
    for (int n = 1; n <= count; ++n)
        t.records.push_back(
            {{std::int64_t{n}, "Art " + std::to_string(n), std::int64_t{n * 13}, std::int64_t{1'600'000'000 + n}}});
    return t;
}

// A table file the command left: when it has a header, the header's record
// count is the number of whole records behind it.
inline void checkTableFile(const std::string& name) {
    const std::optional<std::string> bytes = platform::readFile(name);
    if (!bytes || bytes->size() < 2) return;
    const std::string& b = *bytes;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
    };
    const std::size_t header = u16(0);
    const std::size_t countAt = header == 2946 ? 2942 : header == 1346 ? 1342 : 0;
    if (countAt == 0 || b.size() < header) return;
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = count << 8 | static_cast<std::uint8_t>(b[countAt + static_cast<std::size_t>(i)]);
    std::uint32_t whole = 0;
    for (std::size_t at = header; at + 2 <= b.size();) {
        const std::size_t length = u16(at);
        if (length < 2 || at + length > b.size()) break;
        at += length;
        ++whole;
    }
    if (count == whole) return;
    std::fprintf(stderr, "ovrix fuzz: %s counts %u records and holds %u whole ones\n", name.c_str(), count, whole);
    std::abort();
}

// Runs one command: the exit code.
inline int runCommand(CommandClock& clock, std::vector<std::string> words,
                      ovrix::link::FtpClient& ftp = ovrix::link::ftpLibrary()) {
    words.insert(words.begin(), "/opt/ovrix/Ovrix");
    vela_fuzz::QuietOutput out;
    ovrix::Run run(out);
    run.pendingBreak = [] { return platform::BreakSignal::None; };
    clock.restart();
    ovrix::control::Frame frame(run, ftp);
    const int code = frame.main(words);
    // A look at what a replayed input did.
    if (std::getenv("OVRIX_FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "exit %d after %llu ms\n%s\n", code,
                     static_cast<unsigned long long>(clock.FakeClock::millis()),
                     platform::readFile("qtr_bat.log").value_or("").c_str());
    }
    return code;
}

}  // namespace ovrix_fuzz
