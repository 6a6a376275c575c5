// Fuzz target: any bytes as what the scale sends on the line. The link
// receives and evaluates frames from them (answering into nowhere) until
// they are used up; the information fields also go through the run-length
// decoder and the packet header readers. Nothing may crash, and the
// queues never hold more than their entries.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "ovrix_link/hdlc_link.h"
#include "ovrix_link/packet.h"
#include "ovrix_link/rle.h"

namespace {

class FuzzLine : public ovrix::link::LineAccess {
public:
    explicit FuzzLine(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool isOpen() override { return true; }
    ovrix::Status openLine(ovrix::EdvChan&) override { return 0; }
    ovrix::Status configureLine() override { return 0; }
    int read(std::span<std::uint8_t> buffer) override {
        // Reads of varying size, so frames split anywhere.
        const std::size_t n = std::min({buffer.size(), m_bytes.size() - m_pos, std::size_t{1} + m_pos % 97});
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), n, buffer.begin());
        m_pos += n;
        return static_cast<int>(n);
    }
    int write(std::span<const std::uint8_t> data) override { return static_cast<int>(data.size()); }
    void sleepMs(std::uint32_t) override {}
    ovrix::Status comWrite(std::span<const std::uint8_t>) override { return 0; }
    ovrix::Status comRead(std::span<std::uint8_t>, std::uint16_t& length, std::uint16_t) override {
        length = 0;
        return 0;
    }
    bool done() const { return m_pos >= m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovrix::Run run;
    run.conf._tmo_exec = 100;
    run.edvConf.blockcheck = size > 0 ? data[0] & 1 : 1;
    FuzzLine line(std::span(data, size));
    ovrix::link::HdlcLink link(run, line);
    link.EdvClear();
    std::vector<std::uint8_t> out(1900);
    for (int i = 0; i < 10000 && !line.done(); ++i) {
        link.lesen_waage(1);
        const ovrix::link::HdlcMsg& msg = link.msg();
        const std::span<const std::uint8_t> info(msg.info.data(),
                                                 static_cast<std::size_t>(std::max<int>(msg.length, 0)));
        std::size_t used = 0;
        ovrix::link::rleUnpack(info, out, used);
        if (used > out.size()) std::abort();
        if (info.size() >= ovrix::link::kFrameHeaderBytes) {
            ovrix::link::readPacketHeader(
                info.subspan(ovrix::link::kBlockHeaderBytes, ovrix::link::kPacketHeaderBytes));
            if (ovrix::link::readAcknowledgement(info.subspan(ovrix::link::kFrameHeaderBytes)).size() > 100)
                std::abort();
        }
        if (link.queued(ovrix::link::LOW_PRIO) > 10 || link.queued(ovrix::link::HIGH_PRIO) > 3) std::abort();
    }
    return 0;
}
