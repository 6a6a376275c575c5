// Fuzz target: any bytes as the answers of a scale's download port. The
// engine sends a small software file block by block over loopback UDP to
// a scripted scale, which answers each block it receives with the
// datagrams the input gives (acknowledgements, refusals, numbers of other
// blocks, short and long datagrams, silence, and datagrams from another
// port that the engine must not take). Nothing may crash; the download
// ends within its tries; a block is sent again or followed by the next
// one, never by one further on or by an earlier one; and a download that
// reports success sent every block.
//
// Input: a byte whose low two bits give the number of blocks (1 to 4),
// then one answer per block the scale receives: a count (0 to 3, the rest
// of the byte ignored), then that many datagrams, each a length byte (bit
// 7: sent from another port; bits 0-6: the length) and its bytes.
//
// The clock moves four seconds at every reading of the milliseconds, and
// each reading lets the scale answer what it received: so an answer is in
// place before the engine waits, and a wait for nothing ends at once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/soft_download.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/net.h"
#include "records/download_block.h"
#include "vela_fuzz/loopback_udp.h"
#include "vela_fuzz/scratch.h"

namespace {

class ScriptedScale {
public:
    bool start() { return m_peer.open(); }
    std::uint16_t port() const { return m_peer.own.localEndpoint().port; }

    void reset(std::span<const std::uint8_t> answers) {
        m_answers = answers;
        m_at = 0;
        blocks.clear();
        std::uint8_t buffer[2048];
        while (m_peer.own.receiveFrom(buffer, nullptr, platform::Deadline::now()).ok()) {
        }
    }

    // Takes what the engine sent and answers each block with the next
    // answer of the input.
    void serve() {
        std::uint8_t buffer[2048];
        for (;;) {
            platform::Endpoint from;
            const platform::IoResult got = m_peer.own.receiveFrom(buffer, &from, platform::Deadline::now());
            if (!got.ok()) return;
            const auto block = records::readDownloadBlock(std::span(buffer, got.bytes));
            if (!block) std::abort();  // the engine sends nothing else
            blocks.push_back(block->number);
            answer(from);
        }
    }

    std::vector<std::int16_t> blocks;

private:
    void answer(const platform::Endpoint& engine) {
        if (m_at >= m_answers.size()) return;
        const int count = m_answers[m_at++] & 3;
        for (int i = 0; i < count && m_at < m_answers.size(); ++i) {
            const std::uint8_t head = m_answers[m_at++];
            const std::size_t length = std::min<std::size_t>(head & 0x7F, m_answers.size() - m_at);
            const std::span<const std::uint8_t> datagram = m_answers.subspan(m_at, length);
            m_at += length;
            ((head & 0x80) ? m_peer.other : m_peer.own).sendTo(datagram, engine);
        }
    }

    vela_fuzz::LoopbackUdpPeer m_peer;
    std::span<const std::uint8_t> m_answers;
    std::size_t m_at = 0;
};

struct Rig {
    ScriptedScale scale;
    vela_fuzz::ServingClock clock{4000, [this] { scale.serve(); }};
    std::string file = vela_fuzz::scratch().file("scale.app");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static Rig* rig = [] {
        auto* r = new Rig;
        if (!r->scale.start()) std::abort();
        platform::setEnv("VELA_KQ_DLPORT", std::to_string(r->scale.port()));
        platform::setClock(&r->clock);
        return r;
    }();
    const int blocks = (data[0] & 3) + 1;
    // The last block short, every byte different from its neighbours.
    std::string software(static_cast<std::size_t>(blocks) * records::kDownloadBlockData - 100, '\0');
    for (std::size_t i = 0; i < software.size(); ++i) software[i] = static_cast<char>(i * 7 + 1);
    platform::writeFile(rig->file, software);
    rig->scale.reset(std::span(data + 1, size - 1));

    engine::Engine e;
    e.config.data_folder = vela_fuzz::scratch().path();
    e.config.log_level = 0;
    const int result = engine::FlashDownload(e, rig->file, "127.0.0.1");
    rig->scale.serve();

    const std::vector<std::int16_t>& sent = rig->scale.blocks;
    if (sent.empty() || sent.front() != 0) std::abort();
    if (sent.size() > static_cast<std::size_t>(blocks) * engine::kDownloadTries) std::abort();
    for (std::size_t i = 1; i < sent.size(); ++i)
        if (sent[i] != sent[i - 1] && sent[i] != sent[i - 1] + 1) std::abort();
    if (result == engine::kFlashOk) {
        if (sent.back() != blocks - 1) std::abort();
    } else if (result != engine::kFlashBlockFailed) {
        std::abort();
    }
    return 0;
}
