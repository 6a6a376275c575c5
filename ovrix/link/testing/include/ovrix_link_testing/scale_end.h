#pragma once
// The scale's end of a loopback TCP line, for tests that hold it
// themselves: a listener the program's port connects to, the accepted
// connection, and bytes written and read with bounded waits.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ovrix_link/tcp_telegram.h"
#include "platform/net.h"

namespace ovrix_link_testing {

// A telegram of these fields, each closed by ESC.
inline std::string tel(std::initializer_list<std::string_view> fields) { return ovrix::link::escTelegram(fields); }

class ScaleEnd {
public:
    // Listens on 127.0.0.1 at a free port.
    ScaleEnd();
    std::uint16_t port() const { return m_listener.localEndpoint().port; }
    // Opens the run's TCP telegram link to this end (link kind 1 over a
    // socket) and takes the connection; false when either failed.
    bool open(ovrix::Run& run, ovrix::link::TcpTelegrams& tcp);
    // Takes the program's connection, waiting up to waitMs.
    bool accept(int waitMs = 2000);
    // Writes bytes to the program; false when they did not all go out.
    bool sends(const std::string& bytes);
    // Everything the program sent so far: waits up to firstWaitMs for the
    // first bytes, then takes what follows without a pause.
    std::string reads(int firstWaitMs = 500);
    platform::TcpSocket& connection() { return m_peer; }
    // Closes the connection and stops listening.
    void close();

private:
    platform::TcpSocket m_listener;
    platform::TcpSocket m_peer;
};

}  // namespace ovrix_link_testing
