#pragma once
// The scale of the TCP fuzz targets: a loopback listener whose connection
// gets the fuzzer's bytes, one step of the script in each sleep of the
// program, and whose reads of what the program sent are thrown away. What
// the program sends does not steer it: its bytes come from the script
// alone, so the fuzzer can answer anything at any moment.
//
// A step: a byte n of 0 to 247 sends the next n bytes (0: nothing in this
// sleep); 248 to 251 a piece with a 16-bit length in front (telegrams
// longer than the receive buffer); 252 closes the connection; 253 to 255
// send nothing. When the script has ended the scale either stays silent or
// closes the connection and stops listening, as the command's variant says.
#include "fuzz_command.h"

namespace ovrix_fuzz {

class TcpPeer {
public:
    // Listens afresh for each command, so that no connection of the last
    // one is taken for this one's: false when it cannot.
    bool start(Script& script, bool closeAtEnd) {
        m_listener = platform::TcpSocket::listen({platform::makeIpv4(127, 0, 0, 1), 0}, 4);
        m_script = &script;
        m_closeAtEnd = closeAtEnd;
        m_ended = false;
        return m_listener.valid();
    }
    std::uint16_t port() const { return m_listener.localEndpoint().port; }
    void stop() {
        m_connection.close();
        m_listener.close();
        m_script = nullptr;
    }

    // One step: take a new connection, drop what came, send the next piece.
    void step() {
        if (m_ended) return;
        takeConnections(m_listener, m_connection);
        if (!m_connection.valid() || m_script == nullptr) return;
        std::array<std::uint8_t, 4096> drain;
        for (;;) {
            const platform::IoResult r = m_connection.read(drain, platform::Deadline::now());
            if (r.status == platform::IoStatus::Ok && r.bytes > 0) continue;
            if (r.status == platform::IoStatus::Closed || r.status == platform::IoStatus::Error) {
                m_connection.close();
                return;
            }
            break;
        }
        if (m_script->done()) {
            // The scale stays silent, taking nothing more (a connection
            // still comes about in the listener's queue), or it is gone:
            // nobody listens any more.
            if (m_closeAtEnd) {
                m_connection.close();
                m_listener.close();
            }
            m_ended = true;
            return;
        }
        const std::uint8_t op = m_script->byte();
        std::string bytes;
        if (op <= 247)
            bytes = m_script->take(op);
        else if (op <= 251)
            bytes = m_script->piece();
        else if (op == 252)
            m_connection.close();
        if (!bytes.empty())
            m_connection.write(platform::asBytes(bytes), platform::Deadline::in(2000, platform::systemClock()));
    }

private:
    platform::TcpSocket m_listener;
    platform::TcpSocket m_connection;
    Script* m_script = nullptr;
    bool m_closeAtEnd = false;
    bool m_ended = false;
};

// The variant byte of the TCP targets.
struct TcpVariant {
    bool programInformation;  // the connection is set up: no program request
    bool closeAtEnd;
    std::int16_t retries;
    std::uint8_t bits;  // the target's own
    explicit TcpVariant(std::uint8_t b)
        : programInformation((b & 1) != 0),
          closeAtEnd((b & 0x20) != 0),
          retries(static_cast<std::int16_t>(((b >> 3) & 3) % 3)),
          bits(b) {}
};

// The folder and the device file of a TCP command against the peer (which
// has started).
inline void prepareTcp(const TcpPeer& peer, const TcpVariant& v) {
    folder();
    emptyFolder();
    writeDevice([&](ovrix::DevfRec& d) {
        d.PROT = 1;
        d.MOST = 2;
        d.TELN = "127.0.0.1";
        d.BASE = peer.port();
        d.RCMD = v.retries;
    });
    if (v.programInformation) writeProgramInformation();
}

// One command of a TCP target: the folder and device file by the variant
// byte, what the target adds (`prepare` returns the command's words), the
// command against the peer, and what the target checks afterwards.
inline void tcpCommand(std::span<const std::uint8_t> input,
                       const std::function<std::vector<std::string>(const TcpVariant&)>& prepare,
                       const std::function<void()>& check = {}) {
    static CommandClock clock;
    static platform::ScopedClock guard(clock);
    static TcpPeer peer;
    if (input.empty()) return;
    const TcpVariant v(input[0]);
    Script script(input.subspan(1));
    if (!peer.start(script, v.closeAtEnd)) return;
    prepareTcp(peer, v);
    const std::vector<std::string> words = prepare(v);
    clock.onSleep = [] { peer.step(); };
    runCommand(clock, words);
    clock.onSleep = nullptr;
    peer.stop();
    if (check) check();
}

}  // namespace ovrix_fuzz
