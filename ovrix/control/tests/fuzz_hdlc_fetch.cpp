// Fuzz target: a whole HDLC fetch ("/cmdH" on link kind 2 over a loopback
// socket) against the simulated HDLC scale, whose bytes the fuzzer steers:
// the scale keeps the link procedure (set-up, acknowledgements, resends)
// and serves a table of six records, and in each sleep of the program one
// step of the script puts the fuzzer's bytes in: an answer of the scale
// replaced, raw bytes on the line, a block or an I-frame of the fuzzer's,
// a fault of the scale switched on, a disconnection, a closed connection.
// The command must end within the budget of fuzz_command.h and leave a
// table file whose count is that of its whole records.
//
// Variant byte: bit 0 the connection is set up (program-information file),
// bit 1 the table file is there, bit 2 the modifier x, bits 3-4 the retry
// count (0 to 2), bit 5 a scale of version 4.44 that packs its blocks and
// cuts them into packets, bit 6 the execution time-out 255 (puts wait
// without budget).
//
// Script steps: a byte whose value modulo 8 says what: 0 nothing; 1 the
// scale's next answer is the piece that follows (a 16-bit length, then the
// bytes); 2 the piece goes on the line as it is; 3 the piece is sent as a
// block; 4 the piece is the information of one I-frame; 5 the next byte
// switches faults on (bit 0 a bad check, 1 silence, 2 REJ, 3 RNR, 4 a
// frame taken without being kept, 5 FRMR, 6 DM, 7 DISC in answer to the
// next I-frame); 6 the scale disconnects; 7 the connection is closed.
#include <deque>

#include "fuzz_command.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "ovrixsim_hdlc/telegrams.h"

namespace {

using ovrixsim::hdlc::Bytes;

// The line of the scale: a loopback listener, its newest connection.
class FuzzWire : public ovrixsim::hdlc::Wire {
public:
    FuzzWire() : m_listener(platform::TcpSocket::listen({platform::makeIpv4(127, 0, 0, 1), 0}, 4)) {}
    bool listening() const { return m_listener.valid(); }
    std::uint16_t port() const { return m_listener.localEndpoint().port; }
    void drop() { m_connection.close(); }
    std::size_t take(std::span<std::uint8_t> buffer) override {
        ovrix_fuzz::takeConnections(m_listener, m_connection);
        if (!m_connection.valid()) return 0;
        const platform::IoResult r = m_connection.read(buffer, platform::Deadline::now());
        if (r.status == platform::IoStatus::Closed || r.status == platform::IoStatus::Error) m_connection.close();
        return r.ok() ? r.bytes : 0;
    }
    bool send(std::span<const std::uint8_t> data) override {
        if (!m_connection.valid()) return false;
        return m_connection.write(data, platform::Deadline::in(2000, platform::systemClock())).ok();
    }
    void waitReadable(int) override {}

private:
    platform::TcpSocket m_listener;
    platform::TcpSocket m_connection;
};

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static ovrix_fuzz::CommandClock clock;
    static platform::ScopedClock guard(clock);
    static FuzzWire wire;
    static const std::string served = [] {
        const std::string path = vela_fuzz::scratch().file("served.qt");
        tables_testing::writeTable(path, ovrix_fuzz::articles(6));
        return path;
    }();
    if (!wire.listening()) return 0;
    const std::uint8_t variant = data[0];
    const bool packed = (variant & 0x20) != 0;
    ovrix_fuzz::Script script(std::span(data + 1, size - 1));

    ovrixsim::hdlc::ScaleOptions options;
    options.inmo = 1;
    ovrixsim::hdlc::TelegramOptions program;
    if (packed) {
        options.kennung = 3;
        options.compressAbove = 100;
        options.packetSize = 256;
        program.VERS = 4;
        program.REV = 44;
    }
    wire.drop();
    ovrixsim::hdlc::HdlcScale scale(wire, options);
    ovrixsim::hdlc::ScaleTelegrams telegrams(program);
    std::string error;
    if (!telegrams.addTableFile(served, "PLST", error)) return 0;
    std::deque<Bytes> replaced;
    scale.setResponder([&](const Bytes& block) {
        if (replaced.empty()) return telegrams.answer(block);
        std::vector<Bytes> answer{std::move(replaced.front())};
        replaced.pop_front();
        return answer;
    });

    ovrix_fuzz::folder();
    ovrix_fuzz::emptyFolder();
    ovrix_fuzz::writeDevice([&](ovrix::DevfRec& d) {
        d.PROT = 2;
        d.MOST = 2;
        d.DEVI = "127.0.0.1";
        d.TELN = "127.0.0.1";
        d.BASE = wire.port();
        d.FLOW = 0;
        d.RCMD = static_cast<std::int16_t>(((variant >> 3) & 3) % 3);
        if ((variant & 0x40) != 0) d.TOUT = 255;
        if (packed) {
            d.KENN = 3;
            d.COMP = 100;
            d.PACK = 256;
            d.BLCK = 1800;
        }
    });
    if ((variant & 1) != 0) ovrix_fuzz::writeProgramInformation();
    if ((variant & 2) != 0) tables_testing::writeTable("plst.qt", ovrix_fuzz::articles(3));

    clock.onSleep = [&] {
        scale.pump();
        if (script.done()) return;
        const std::uint8_t op = script.byte();
        switch (op % 8) {
            case 1: replaced.push_back(bytesOf(script.piece())); break;
            case 2: {
                const std::string raw = script.piece();
                wire.send(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
                break;
            }
            case 3: scale.sendBlock(bytesOf(script.piece())); break;
            case 4: scale.sendAsIs(bytesOf(script.piece())); break;
            case 5: {
                const std::uint8_t bits = script.byte();
                ovrixsim::hdlc::ScaleFaults f = scale.faults();
                f.badCheck += bits & 1;
                f.silent = (bits & 2) != 0;
                f.rejectNext += (bits >> 2) & 1;
                f.busyNext += (bits >> 3) & 1;
                f.dropNext += (bits >> 4) & 1;
                f.frameRejectNext = (bits & 0x20) != 0;
                f.disconnectModeNext = (bits & 0x40) != 0;
                f.disconnectNext = (bits & 0x80) != 0;
                scale.setFaults(f);
                break;
            }
            case 6: scale.disconnect(); break;
            case 7: wire.drop(); break;
            default: break;
        }
    };
    ovrix_fuzz::runCommand(
        clock, {"/devfdev.dat", (variant & 4) != 0 ? "/cmdHx" : "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"});
    clock.onSleep = nullptr;
    wire.drop();
    ovrix_fuzz::checkTableFile("plst.qt");
    return 0;
}
