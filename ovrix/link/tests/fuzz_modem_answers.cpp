// Fuzz target: any bytes as what a modem answers during the dialogue. The
// program dials (initialisation, numeric results, the dial and its
// retries, the hang-up after a time-out) and then hangs up, with the modem
// type and the settings the first bytes choose, on a fake clock. Nothing
// may crash, and the dialogue must end: more reads than the answers can
// feed, or more time on the clock than the longest waits add up to, is a
// dialogue that does not end.
//
// Input: a settings byte (bits 0-2 the modem type 1 to 5, bit 3 a carrier
// still up before the dial, bit 4 the trace formatting on, bit 5 a status
// row), then the answers in pieces of a length byte and that many bytes;
// each read of the program takes bytes from the current piece only, and a
// read that finds the piece used up waits its whole time and finds
// nothing, after which the next piece comes. After the last piece the
// modem is silent.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "ovrix_link/modem.h"
#include "platform/clock.h"
#include "vela_fuzz/ovrix.h"

namespace {

// Reads beyond what any input feeds, and clock time beyond the longest
// waits of a dial and a hang-up (a few 320-second reads, retries within
// the 320-second dial budget, the drains of 100 reads).
constexpr int kMostReads = 20000;
constexpr std::uint64_t kMostMs = 24ull * 3600 * 1000;

class ModemAnswers : public ovrix::link::LineAccess {
public:
    ModemAnswers(std::span<const std::uint8_t> bytes, platform::FakeClock& clock) : m_bytes(bytes), m_clock(clock) {
        nextPiece();
    }
    bool isOpen() override { return true; }
    ovrix::Status openLine(ovrix::EdvChan&) override { return 0; }
    ovrix::Status configureLine() override { return 0; }
    int read(std::span<std::uint8_t>) override { return 0; }
    int write(std::span<const std::uint8_t> data) override { return static_cast<int>(data.size()); }
    void sleepMs(std::uint32_t ms) override { m_clock.advanceMs(ms); }
    ovrix::Status comWrite(std::span<const std::uint8_t>) override { return 0; }
    ovrix::Status comRead(std::span<std::uint8_t> buffer, std::uint16_t& length, std::uint16_t ticks) override {
        if (++m_reads > kMostReads) std::abort();
        const std::size_t want = std::min<std::size_t>(length, buffer.size());
        const std::size_t n = std::min(want, m_pieceLeft);
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at), n, buffer.begin());
        m_at += n;
        m_pieceLeft -= n;
        length = static_cast<std::uint16_t>(n);
        if (n < want) {
            // Nothing more came within the read's time.
            m_clock.advanceMs(static_cast<std::uint64_t>(ticks) * 10);
            if (m_pieceLeft == 0) nextPiece();
        }
        return 0;
    }

private:
    void nextPiece() {
        if (m_at >= m_bytes.size()) return;
        m_pieceLeft = std::min<std::size_t>(m_bytes[m_at], m_bytes.size() - m_at - 1);
        ++m_at;
    }

    std::span<const std::uint8_t> m_bytes;
    platform::FakeClock& m_clock;
    std::size_t m_at = 0;
    std::size_t m_pieceLeft = 0;
    int m_reads = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static platform::FakeClock clock;
    static const bool installed = [] {
        platform::setClock(&clock);
        return true;
    }();
    (void)installed;
    const std::uint8_t settings = data[0];
    const std::uint64_t start = clock.millis();

    static vela_fuzz::QuietOutput quiet;
    ovrix::Run run(quiet);
    run.pendingBreak = [] { return platform::BreakSignal::None; };
    run.conf._modem = static_cast<std::int16_t>(settings % 8 % 5 + 1);
    run.conf._modart = 2;
    run.conf._prot = 2;
    run.conf._modem_tmo = 100;
    run.conf.initFolder = vela_fuzz::scratch().path();  // no modem.ini there
    run.trace.testMode = (settings & 0x10) ? 9 : 0;
    run.conf.statusRow = (settings & 0x20) ? 2 : -1;
    ModemAnswers line(std::span(data + 1, size - 1), clock);
    ovrix::link::LinkHooks hooks;
    const bool carrier = (settings & 0x08) != 0;
    hooks.carrierCheck = [carrier] { return carrier ? ovrix::Status{0} : ovrix::Status{25080}; };
    ovrix::link::ModemDialogue dialogue(run, line, hooks);

    ovrix::QtrFile file;
    std::string answer;
    dialogue.sgm_w(file, "0123 456,789", answer);
    // The result digit, or the type-3 device's number of two nibbles.
    if (file._E_level > 6 || answer.empty() || answer.size() > 3) std::abort();
    dialogue.sgm_t(file);
    if (clock.millis() - start > kMostMs) std::abort();
    return 0;
}
