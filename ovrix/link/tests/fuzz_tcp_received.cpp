// Fuzz target: arbitrary bytes as what a scale sends on a TCP link. The
// first byte picks the telegram kind and the letter of the request; the
// rest is read, split as an answer or a fetch's first block, and then
// walked as the conversion and the request layer walk it: attribute rows,
// the blocks one after the other with a field lookup in each, keep-alive
// frames, and the acknowledgement written back.
#include <cstdint>
#include <memory>
#include <span>

#include "ovrix_link/tcp_telegram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static ovrix::Run run;
    static ovrix::link::Port port(run);
    static ovrix::link::TcpTelegrams tcp(run, port);
    run.tel = ovrix::Tel{};
    auto msg = std::make_unique<ovrix::link::TelMsg>();
    const std::uint8_t pick = data[0];
    msg->msg_kind = static_cast<std::uint16_t>(pick % 11);
    run.tel._AktIdent = (pick & 0x80) != 0 ? 'h' : 'n';
    run.tel.tableName = "WARE  ";
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    tcp.TCPCheckGetBytes(*msg, bytes);
    tcp.TCPReadAtt(*msg);

    tables::TBF tbf;
    tbf.TBF_anz = 3;
    tbf.entries[0].symbol = {'A', 'R', 'N', 'U'};
    tbf.entries[1].symbol = {'N', 'A', 'M', 'E'};
    tbf.entries[2].symbol = {'B', 'L', 'K', ' '};
    for (int block = 0; block < 64 && msg->TCPMSG.r_bstat != ovrix::TCP_BUF_DATMI; ++block) {
        tcp.TCPReadData(*msg, tbf);
        tcp.TCPReadBlock(*msg);
        if (msg->TCPMSG.receidx >= msg->TCPMSG.deidx) break;
    }
    tcp.TPCReadDummy(*msg);
    tcp.TCPRecvQuit(*msg);
    return 0;
}
