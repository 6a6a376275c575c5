// Fuzz target: any bytes as the datagrams that answer the DMS service's
// version query, over loopback UDP: from the service's own port, and from
// another port of its address, which the query must not take. Nothing may
// crash; the answer is the text of the service's datagrams (each as much
// as the query's buffer takes) up to the first CR LF, without its control
// characters, and nothing of another port's datagrams.
//
// Input: datagrams, each a 16-bit length (little-endian; bit 15: from the
// other port; bits 0-11: the length) and its bytes. The service sends them
// once the request has come, one at each reading of the clock, and then a
// CR LF of its own, so that every query ends with a line and never waits
// on the clock, which stands still.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "vela_fuzz/loopback_udp.h"
#include "wrapper_core.h"

namespace {

constexpr std::size_t kQueryBuffer = 2048;  // what the query takes of a datagram

struct Datagram {
    bool otherPort;
    std::string bytes;
};

class ScriptedService {
public:
    bool start() { return m_peer.open(); }
    platform::Endpoint endpoint() const { return m_peer.own.localEndpoint(); }

    void arm(std::vector<Datagram> answer) {
        m_answer = std::move(answer);
        m_answer.push_back(Datagram{false, "\r\n"});
        m_next = 0;
        m_asked = false;
    }
    // Once the request has come, one datagram of the answer at each call:
    // the query takes them as they come, and none is lost for want of room
    // in its socket.
    void serve() {
        if (!m_asked) {
            std::uint8_t buffer[256];
            const platform::IoResult got = m_peer.own.receiveFrom(buffer, &m_query, platform::Deadline::now());
            if (!got.ok()) return;
            if (std::string(reinterpret_cast<const char*>(buffer), got.bytes) != "9;kQVela\r\n") std::abort();
            m_asked = true;
        }
        if (m_next >= m_answer.size()) return;
        const Datagram& d = m_answer[m_next++];
        (d.otherPort ? m_peer.other : m_peer.own).sendTo(platform::asBytes(d.bytes), m_query);
    }

private:
    vela_fuzz::LoopbackUdpPeer m_peer;
    std::vector<Datagram> m_answer;
    std::size_t m_next = 0;
    bool m_asked = false;
    platform::Endpoint m_query;
};

// The clock stands still, and the service acts at every reading of it.
struct Rig {
    ScriptedService service;
    vela_fuzz::ServingClock clock{0, [this] { service.serve(); }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig* rig = [] {
        auto* r = new Rig;
        if (!r->service.start()) std::abort();
        platform::setClock(&r->clock);
        return r;
    }();
    std::vector<Datagram> answer;
    std::string own;  // what the query may take: the service's own datagrams
    for (std::size_t at = 0; at + 2 <= size;) {
        const unsigned head = data[at] | data[at + 1] << 8;
        const std::size_t length = std::min<std::size_t>(head & 0x0FFF, size - at - 2);
        Datagram d{(head & 0x8000) != 0, std::string(reinterpret_cast<const char*>(data + at + 2), length)};
        if (!d.otherPort) own += d.bytes.substr(0, kQueryBuffer);
        answer.push_back(std::move(d));
        at += 2 + length;
    }
    own += "\r\n";
    rig->service.arm(std::move(answer));
    const std::string shown = wrapper::dmsVersionLine(rig->service.endpoint(), 1000);

    std::string expected = own.substr(0, own.find("\r\n"));
    std::erase_if(expected, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (shown != expected) std::abort();
    return 0;
}
