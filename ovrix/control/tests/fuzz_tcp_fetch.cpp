// Fuzz target: a whole TCP fetch ("/cmdH") against a scale whose bytes come
// from the fuzzer (fuzz_tcp_peer.h); it must end within the budget of
// fuzz_command.h, and leave a table file whose count is that of its whole
// records.
//
// Variant byte: bit 0 the connection is set up (program-information file),
// bit 1 the table file is there (no attribute request), bit 2 the modifier
// x (a retry appends), bits 3-4 the retry count (0 to 2), bit 5 the scale
// closes the connection when the script ends (else it stays silent).
#include "fuzz_tcp_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovrix_fuzz::tcpCommand(
        std::span(data, size),
        [](const ovrix_fuzz::TcpVariant& v) {
            if ((v.bits & 2) != 0) tables_testing::writeTable("plst.qt", ovrix_fuzz::articles(3));
            return std::vector<std::string>{"/devfdev.dat", (v.bits & 4) != 0 ? "/cmdHx" : "/cmdH", "/tabPLST", "/tid1",
                                            "/datfplst.qt"};
        },
        [] { ovrix_fuzz::checkTableFile("plst.qt"); });
    return 0;
}
