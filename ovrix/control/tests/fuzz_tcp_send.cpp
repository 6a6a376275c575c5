// Fuzz target: a whole TCP send ("/cmdS" or "/cmdR") of a table of four
// records against a scale whose bytes come from the fuzzer
// (fuzz_tcp_peer.h): it must end within the budget of fuzz_command.h.
//
// Variant byte: bit 0 the connection is set up (program-information file),
// bit 1 the letter R, bit 2 the parameter DELALL (the list dialogue),
// bits 3-4 the retry count (0 to 2), bit 5 the scale closes the connection
// when the script ends (else it stays silent), bit 6 a status file.
#include "fuzz_tcp_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovrix_fuzz::tcpCommand(std::span(data, size), [](const ovrix_fuzz::TcpVariant& v) {
        tables_testing::writeTable("plst.qt", ovrix_fuzz::articles(4));
        std::vector<std::string> words{"/devfdev.dat", (v.bits & 2) != 0 ? "/cmdR" : "/cmdS", "/tabPLST", "/tid1",
                                       "/datfplst.qt"};
        if ((v.bits & 4) != 0) words.push_back("/pextDELALL");
        if ((v.bits & 0x40) != 0) words.push_back("/stafplst.sta");
        return words;
    });
    return 0;
}
