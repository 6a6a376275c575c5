// Fuzz target: arbitrary bytes as the answer file of an FTP request, read
// as the FTP transport reads it: the header, then the telegrams of its
// records through the telegram reader and the split, as an answer or as a
// fetch's blocks one read after the other until the answer ends. The first
// byte picks the telegram kind; nothing may crash, pass a buffer or read
// without end.
#include <cstdint>
#include <memory>
#include <string>

#include "ovrix_link/ftp_transport.h"
#include "platform/file.h"
#include "vela_fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string path = vela_fuzz::scratch().file("ware__03.e00");
    static ovrix::Run run;
    static ovrix::link::Port port(run);
    static ovrix::link::TcpTelegrams tcp(run, port);
    static ovrix::link::FtpTransport ftp(run, port, tcp);
    platform::writeFile(path, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    run.tel = ovrix::Tel{};
    run.tel.tableName = "WARE  ";
    auto msg = std::make_unique<ovrix::link::TelMsg>();
    msg->msg_kind = (data[0] & 1) != 0 ? ovrix::link::kKindFetch : ovrix::link::kKindAnswer;
    msg->XML.request.tableName = "WARE  ";
    if (ftp.takeAnswerFile(*msg, path) != 0) return 0;
    // A record holds at least one byte, so a file of n bytes gives fewer
    // than n reads with something in them.
    for (std::size_t reads = 0; reads <= size; ++reads) {
        ftp.FTPCheckGet(*msg);
        if (run.tel._E_level != 0 || msg->XML.answerEnded || run.tel._FolgKenn == 0) break;
        tcp.TCPReadBlock(*msg);
        ovrix::link::resetReceiveState(msg->TCPMSG);
    }
    msg->XML.answer.close();
    return 0;
}
