#include "ovrix_link_testing/ftp_test_server.h"

#include <cstdio>

namespace ovrix_link_testing {

namespace {
constexpr std::uint32_t kStartWaitMs = 15'000;
constexpr std::uint32_t kStopWaitMs = 5'000;
}  // namespace

bool FtpTestServer::start(bool resetPort) {
    std::vector<std::string> argv = {"/usr/bin/python3", OVRIX_FTP_TEST_SERVER, "--root", m_root.path(),
                                     "--user", kFtpUser, "--password", kFtpPassword};
    if (resetPort) argv.push_back("--reset");
    if (!m_child.start(argv)) {
        m_error = "the FTP test server did not start";
        return false;
    }
    // Its one line, whole: "PORT <n> RESET <n>" and the line end.
    auto listening = [this] {
        const std::size_t at = m_child.output().find("PORT ");
        return at != std::string::npos && m_child.output().find('\n', at) != std::string::npos;
    };
    // Waits in slices for output that never comes, reading what does.
    constexpr std::uint32_t kSlice = 100;
    for (std::uint32_t waited = 0; !listening() && waited < kStartWaitMs; waited += kSlice)
        m_child.waitForOutput("\x01", kSlice);
    if (!listening()) {
        m_error = "the FTP test server did not listen: " + m_child.output();
        stop();
        return false;
    }
    unsigned port = 0, reset = 0;
    const std::string& out = m_child.output();
    const std::size_t at = out.find("PORT ");
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "PORT %u RESET %u", &port, &reset) != 2) {
        m_error = "the FTP test server said: " + out;
        stop();
        return false;
    }
    m_port = static_cast<std::uint16_t>(port);
    m_resetPort = static_cast<std::uint16_t>(reset);
    return true;
}

void FtpTestServer::stop() {
    if (m_child.running()) {
        m_child.sendBreak(platform::BreakSignal::Terminate);
        m_child.wait(kStopWaitMs);
    }
}

std::string FtpTestServer::host() const { return "127.0.0.1:" + std::to_string(m_port); }

}  // namespace ovrix_link_testing
